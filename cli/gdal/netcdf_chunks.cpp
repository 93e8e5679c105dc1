#include "gdal/netcdf_chunks.h"

#include <hdf5.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace varo_gdal {
namespace {

// An HDF5 identifier, closed by its own function.
template <herr_t (*Close)(hid_t)>
class Handle {
  public:
    explicit Handle(hid_t id) : id_(id) {}
    ~Handle() {
        if (id_ >= 0) {
            Close(id_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    hid_t get() const { return id_; }
    bool valid() const { return id_ >= 0; }

  private:
    hid_t id_;
};

// HDF5 prints its error stack to stderr by default; while this runs it prints nothing (the
// failure reaches the user as the tool's one line), and the caller's setting comes back after.
class QuietHdf5 {
  public:
    QuietHdf5() {
        H5Eget_auto2(H5E_DEFAULT, &function_, &data_);
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    }
    ~QuietHdf5() { H5Eset_auto2(H5E_DEFAULT, function_, data_); }
    QuietHdf5(const QuietHdf5&) = delete;
    QuietHdf5& operator=(const QuietHdf5&) = delete;

  private:
    H5E_auto2_t function_ = nullptr;
    void* data_ = nullptr;
};

// The failure, with the system's reason where it is one that a failed write gives (HDF5's error
// stack leaves it out; errno still holds it).
[[noreturn]] void fail(const std::string& what) {
    const int error = errno;
    const bool writing = error == EFBIG || error == ENOSPC || error == EDQUOT || error == EIO;
    throw std::runtime_error("HDF5 failed to " + what + " the netCDF variable z" +
                             (writing ? std::string(" (") + std::strerror(error) + ")" : ""));
}

// What the variable's filters do to the bytes of a chunk, where this writer can do it itself:
// optionally the byte shuffle of elements of the stored size, then deflate at a level.
struct Pipeline {
    bool known = false;
    bool shuffle = false;
    int level = 6;
};

Pipeline pipelineOf(hid_t creation, std::size_t elementSize) {
    Pipeline pipeline;
    bool deflate = false;
    const int count = H5Pget_nfilters(creation);
    for (int k = 0; k < count; ++k) {
        unsigned flags = 0;
        std::size_t values = 4;
        unsigned parameters[4] = {};
        char name[64] = {};
        unsigned configuration = 0;
        const H5Z_filter_t filter =
            H5Pget_filter2(creation, static_cast<unsigned>(k), &flags, &values, parameters,
                           sizeof name, name, &configuration);
        if (filter == H5Z_FILTER_SHUFFLE && k == 0) {
            if (values >= 1 && parameters[0] != elementSize) {
                return {};
            }
            pipeline.shuffle = true;
        } else if (filter == H5Z_FILTER_DEFLATE && !deflate) {
            deflate = true;
            if (values >= 1) {
                pipeline.level = static_cast<int>(parameters[0]);
            }
        } else {
            return {};
        }
    }
    pipeline.known = deflate;
    return pipeline;
}

// One chunk on its way: the values (padded), the stored bytes, and what deflate made of them.
struct Slot {
    std::vector<double> values;
    std::vector<unsigned char> stored;
    std::vector<unsigned char> packed;
    uLongf packedSize = 0;
    int status = Z_OK;
};

// The chunk's values as the file stores them, shuffled or not, then deflated; a failure is left
// in the slot's status.
void pack(Slot& slot, bool float32, const Pipeline& pipeline) noexcept try {
    const std::size_t count = slot.values.size();
    const std::size_t size = float32 ? 4 : 8;
    slot.stored.resize(count * size);
    unsigned char element[8];
    for (std::size_t k = 0; k < count; ++k) {
        if (float32) {
            const auto v = static_cast<float>(slot.values[k]);
            std::memcpy(element, &v, 4);
        } else {
            std::memcpy(element, &slot.values[k], 8);
        }
        for (std::size_t b = 0; b < size; ++b) {
            // Shuffled: byte b of every element together, byte after byte.
            slot.stored[pipeline.shuffle ? b * count + k : k * size + b] = element[b];
        }
    }
    slot.packed.resize(compressBound(static_cast<uLong>(slot.stored.size())));
    slot.packedSize = static_cast<uLongf>(slot.packed.size());
    slot.status = compress2(slot.packed.data(), &slot.packedSize, slot.stored.data(),
                            static_cast<uLong>(slot.stored.size()), pipeline.level);
} catch (...) {
    slot.status = Z_MEM_ERROR;
}

}  // namespace

void WriteNetCdfChunks(const char* path, const NetCdfChunks& chunks) {
    const QuietHdf5 quiet;
    const Handle<H5Pclose> access(H5Pcreate(H5P_FILE_ACCESS));
    if (!access.valid()) {
        fail("open the file of");
    }
    // GDAL has closed the file; a file system that refuses locks need not stop the write.
    H5Pset_file_locking(access.get(), false, true);
    const Handle<H5Fclose> file(H5Fopen(path, H5F_ACC_RDWR, access.get()));
    if (!file.valid()) {
        fail("open the file of");
    }
    const Handle<H5Dclose> z(H5Dopen2(file.get(), "z", H5P_DEFAULT));
    const Handle<H5Pclose> creation(z.valid() ? H5Dget_create_plist(z.get()) : -1);
    const Handle<H5Tclose> type(z.valid() ? H5Dget_type(z.get()) : -1);
    const Handle<H5Sclose> space(z.valid() ? H5Dget_space(z.get()) : -1);
    if (!z.valid() || !creation.valid() || !type.valid() || !space.valid()) {
        fail("open");
    }
    const auto columns = static_cast<std::size_t>(chunks.columns);
    const auto chunkRows = static_cast<std::size_t>(chunks.chunkRows);
    hsize_t chunk[2] = {0, 0};
    const bool chunked = H5Pget_layout(creation.get()) == H5D_CHUNKED &&
                         H5Pget_chunk(creation.get(), 2, chunk) == 2 && chunk[0] == chunkRows &&
                         chunk[1] == columns;
    const Pipeline pipeline = pipelineOf(creation.get(), chunks.float32 ? 4 : 8);
    const hid_t stored = chunks.float32 ? H5T_IEEE_F32LE : H5T_IEEE_F64LE;
    const bool direct = chunked && pipeline.known && std::endian::native == std::endian::little &&
                        H5Tequal(type.get(), stored) > 0;

    const int chunkCount = (chunks.rows + chunks.chunkRows - 1) / chunks.chunkRows;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads =
        direct ? std::clamp(chunks.threads > 0 ? chunks.threads : cores, 1, chunkCount) : 1;
    std::vector<Slot> slots(static_cast<std::size_t>(threads));
    for (int first = 0; first < chunkCount; first += threads) {
        const int batch = std::min(threads, chunkCount - first);
        for (int b = 0; b < batch; ++b) {
            Slot& slot = slots[static_cast<std::size_t>(b)];
            slot.values.resize(chunkRows * columns);
            const int row0 = (first + b) * chunks.chunkRows;
            const int rows = std::min(chunks.chunkRows, chunks.rows - row0);
            for (int r = 0; r < rows; ++r) {
                chunks.fillRow(row0 + r,
                               slot.values.data() + static_cast<std::size_t>(r) * columns);
            }
            // The last chunk's rows beyond the grid.
            std::fill(slot.values.begin() + static_cast<std::ptrdiff_t>(rows * columns),
                      slot.values.end(), chunks.fill);
        }
        if (direct) {
            std::vector<std::thread> helpers;
            helpers.reserve(static_cast<std::size_t>(batch));
            for (int b = 1; b < batch; ++b) {
                helpers.emplace_back(pack, std::ref(slots[static_cast<std::size_t>(b)]),
                                     chunks.float32, std::cref(pipeline));
            }
            pack(slots[0], chunks.float32, pipeline);
            for (std::thread& helper : helpers) {
                helper.join();
            }
        }
        for (int b = 0; b < batch; ++b) {
            Slot& slot = slots[static_cast<std::size_t>(b)];
            const hsize_t offset[2] = {static_cast<hsize_t>(first + b) * chunkRows, 0};
            if (direct) {
                if (slot.status != Z_OK) {
                    fail("compress a chunk of");
                }
                errno = 0;
                if (H5Dwrite_chunk(z.get(), H5P_DEFAULT, 0, offset, slot.packedSize,
                                   slot.packed.data()) < 0) {
                    fail("write a chunk of");
                }
                continue;
            }
            // HDF5's own filters, on the chunk's rows inside the grid.
            const hsize_t count[2] = {
                std::min<hsize_t>(chunkRows, static_cast<hsize_t>(chunks.rows) - offset[0]),
                columns};
            const Handle<H5Sclose> memory(H5Screate_simple(2, count, nullptr));
            errno = 0;
            if (!memory.valid() ||
                H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, offset, nullptr, count, nullptr) <
                    0 ||
                H5Dwrite(z.get(), H5T_NATIVE_DOUBLE, memory.get(), space.get(), H5P_DEFAULT,
                         slot.values.data()) < 0) {
                fail("write");
            }
        }
    }
    errno = 0;
    if (H5Fflush(file.get(), H5F_SCOPE_LOCAL) < 0) {
        fail("finish");
    }
}

}  // namespace varo_gdal
