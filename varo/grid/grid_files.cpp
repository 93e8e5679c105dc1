// The grid files of CVaroSurface: the binary DFG file (read and written) and the Surfer ASCII
// grid "DSAA" (written, with a choice of the blank value behind WriteGrd).
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "varo/base/cancellation.h"
#include "varo/base/detail/crlf_text_writer.h"
#include "varo/base/detail/printf_numbers.h"
#include "varo/base/detail/text_blocks.h"
#include "varo/base/file.h"
#include "varo/base/message.h"
#include "varo/grid/surface.h"
#include "varo/grid/surfer_grid.h"

namespace NVaro {
namespace {

// DFG header: labels and little-endian fields at fixed offsets, the type byte last.
constexpr std::size_t kHeaderSize = 99;
constexpr std::size_t kTypeOffset = 98;

struct Label {
    std::size_t offset;
    std::string_view text;
};
constexpr std::array<Label, 8> kLabels{{{0, "m=\n"},
                                        {7, "n=\n"},
                                        {14, "xmin=\n"},
                                        {28, "ymin=\n"},
                                        {42, "  dx=\n"},
                                        {56, "  dy=\n"},
                                        {70, "zmin=\n"},
                                        {84, "zmax=\n"}}};
constexpr std::size_t kXnumOffset = 3;
constexpr std::size_t kYnumOffset = 10;
constexpr std::size_t kXminOffset = 20;
constexpr std::size_t kYminOffset = 34;
constexpr std::size_t kDxOffset = 48;
constexpr std::size_t kDyOffset = 62;
constexpr std::size_t kZminOffset = 76;
constexpr std::size_t kZmaxOffset = 90;

// The only value type written: doubles stored unchanged.
constexpr unsigned char kTypeDouble = 8;

using Header = std::array<unsigned char, kHeaderSize>;

std::uint64_t loadLittle(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) {
        v = (v << 8) | p[k];
    }
    return v;
}

void storeLittle(unsigned char* p, std::uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) {
        p[k] = static_cast<unsigned char>(v >> (8 * k));
    }
}

std::int32_t loadInt32(const unsigned char* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(loadLittle(p, 4)));
}
double loadDouble(const unsigned char* p) {
    return std::bit_cast<double>(loadLittle(p, 8));
}
void storeInt32(unsigned char* p, std::int32_t v) {
    storeLittle(p, static_cast<std::uint32_t>(v), 4);
}
void storeDouble(unsigned char* p, double v) {
    storeLittle(p, std::bit_cast<std::uint64_t>(v), 8);
}

// Bytes per stored value for a type byte: 2 and 4 are scaled codes, every other byte means
// doubles.
std::size_t valueSize(unsigned char type) {
    return type == 2 ? 2 : (type == 4 ? 4 : 8);
}

bool labelsMatch(const Header& header) {
    return std::all_of(kLabels.begin(), kLabels.end(), [&](const Label& label) {
        return std::memcmp(header.data() + label.offset, label.text.data(), label.text.size()) == 0;
    });
}

// The DFG values are read in blocks of this many bytes, with the cancellation check asked between
// blocks: a few milliseconds apart from the disk cache, well under 0.1 s from a slow disk.
constexpr std::size_t kReadBlockBytes = std::size_t{8} << 20;

// Reads values.size() stored values of `size` bytes each (see valueSize) into values, scaled codes
// turned into z between zmin and zmax. Doubles of a little-endian host are read in place; the
// other types pass through one block buffer. False when the file ends early, the buffer cannot be
// had or the cancellation check asks to stop.
bool readValues(CFile& file, std::size_t size, double zmin, double zmax, std::span<double> values) {
    if (size == 8 && std::endian::native == std::endian::little) {
        auto* bytes = reinterpret_cast<unsigned char*>(values.data());
        const std::size_t total = values.size_bytes();
        for (std::size_t done = 0; done < total;) {
            const std::size_t m = std::min(kReadBlockBytes, total - done);
            if (NProgress::CancellationRequested() || file.Read(bytes + done, m) != m) {
                return false;
            }
            done += m;
        }
        return true;
    }
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[kReadBlockBytes]);
    if (!block) {
        return false;
    }
    const double span = zmax - zmin;
    const std::size_t perBlock = kReadBlockBytes / size;
    for (std::size_t k = 0; k < values.size();) {
        const std::size_t m = std::min(perBlock, values.size() - k);
        if (NProgress::CancellationRequested() || file.Read(block.get(), m * size) != m * size) {
            return false;
        }
        const unsigned char* p = block.get();
        double* out = values.data() + k;
        switch (size) {
            case 2:
                // The factor is code / 65536, so the largest code stays just below zmax.
                for (std::size_t q = 0; q < m; ++q, p += 2) {
                    out[q] = zmin + span * (static_cast<double>(loadLittle(p, 2)) / 65536.0);
                }
                break;
            case 4:
                for (std::size_t q = 0; q < m; ++q, p += 4) {
                    out[q] = zmin + span * (static_cast<double>(loadLittle(p, 4)) / 4294967295.0);
                }
                break;
            default:
                for (std::size_t q = 0; q < m; ++q, p += 8) {
                    out[q] = loadDouble(p);
                }
                break;
        }
        k += m;
    }
    return true;
}

// Starting values for GetZRange: a grid without defined nodes reports its range as the
// undefined value for both ends, which is what every one of its nodes holds.
void zRangeForWriting(CVaroSurface& surface, double& zmin, double& zmax) {
    zmin = kUndefinedValue;
    zmax = kUndefinedValue;
    surface.GetZRange(zmin, zmax);
}

// The values of a Surfer grid as text: "%E " or "%lf " each, a row broken after every 10 values
// and ended by a line end; undefined nodes written as the blank's text.
class SurferValues {
  public:
    SurferValues(bool exponent, double blankValue, double zmin, double zmax) : exponent_(exponent) {
        // The blank's own text, unless it is the undefined value, which keeps the values' format.
        char* end = IsUndefinedValue(blankValue)
                        ? format(blank_, kUndefinedValue)
                        : std::to_chars(blank_, blank_ + kRoom, blankValue).ptr;
        *end++ = ' ';
        blankSize_ = static_cast<std::size_t>(end - blank_);
        // The longest value text lies at an end of the range (its sign and most integer
        // digits); a longer one, should the range be stale, only grows the block.
        char text[kRoom];
        longest_ = blankSize_;
        for (const double z : {zmin, zmax}) {
            longest_ = std::max(longest_, static_cast<std::size_t>(format(text, z) + 1 - text));
        }
    }

    // The expected bytes of a row of nx values.
    std::size_t RowBytes(int nx) const {
        const auto n = static_cast<std::size_t>(nx);
        return n * longest_ + 2 * ((n + 9) / 10);
    }

    void Row(const double* row, int nx, NBase::detail::TextBlock& out) const {
        for (int i = 0, onLine = 0; i < nx; ++i) {
            char* at = out.Room(kRoom + 2);
            if (onLine == 10) {
                *at++ = '\r';
                *at++ = '\n';
                onLine = 0;
            }
            ++onLine;
            const double v = row[i];
            if (!IsUndefinedValue(v)) {
                at = format(at, v);
                *at++ = ' ';
            } else {
                std::memcpy(at, blank_, blankSize_);
                at += blankSize_;
            }
            out.Advance(at);
        }
        out.Append("\r\n");
    }

  private:
    // Room for any value's text and its blank.
    static constexpr std::size_t kRoom = NBase::detail::kMaxFixedChars + 2;

    char* format(char* at, double v) const {
        return exponent_ ? NBase::detail::FormatExponent(at, at + kRoom - 1, v, 6, true)
                         : NBase::detail::FormatFixed(at, at + kRoom - 1, v, 6);
    }

    bool exponent_;
    char blank_[kRoom];
    std::size_t blankSize_ = 0;
    std::size_t longest_ = 0;
};

}  // namespace

// Refuses (0, surface unchanged) before allocating anything the file cannot back: the file must
// hold the eight labels, node counts of at least 1, and at least the bytes that xnum * ynum
// values of the type need. Bytes after the values are ignored. A read that the cancellation check
// stops returns 0 as well, with the surface unchanged.
int CVaroSurface::ReadDfg(const char* path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) {
        return 0;
    }
    const std::int64_t length = file.GetLength();
    Header header{};
    if (length < static_cast<std::int64_t>(kHeaderSize) ||
        file.Read(header.data(), header.size()) != header.size() || !labelsMatch(header)) {
        return 0;
    }
    const std::int32_t nx = loadInt32(header.data() + kXnumOffset);
    const std::int32_t ny = loadInt32(header.data() + kYnumOffset);
    if (nx <= 0 || ny <= 0) {
        return 0;
    }
    const unsigned char type = header[kTypeOffset];
    const std::size_t size = valueSize(type);
    // Both counts are below 2^31, so their product fits 64 bits; it is compared with what the
    // file holds divided by the value size, which cannot overflow.
    const std::uint64_t count = static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny);
    const std::uint64_t available = static_cast<std::uint64_t>(length) - kHeaderSize;
    if (count > available / size || count > static_cast<std::uint64_t>(kMaxGridNodes)) {
        return 0;
    }

    // The values are read completely before the surface is touched, so that a read that ends
    // early leaves it as it was. They go straight into the new value array: the grid is in
    // memory once, never twice.
    const auto n = static_cast<std::size_t>(count);
    std::unique_ptr<double[]> values(new (std::nothrow) double[n]);
    const double zmin = loadDouble(header.data() + kZminOffset);
    const double zmax = loadDouble(header.data() + kZmaxOffset);
    if (!values || !readValues(file, size, zmin, zmax, std::span<double>(values.get(), n))) {
        return 0;
    }
    file.Close();
    adopt(nx, ny, loadDouble(header.data() + kXminOffset), loadDouble(header.data() + kYminOffset),
          loadDouble(header.data() + kDxOffset), loadDouble(header.data() + kDyOffset),
          std::move(values), n);
    SetRange(zmin, zmax);
    return 1;
}

// The spacing stored is the difference of the first two node coordinates; a grid of a single
// column (or row) has no second node, and its own step is stored instead. Returns 0 also when
// a write or the close fails or a large write is cancelled (errno says why).
int CVaroSurface::WriteDfg(const char* path) {
    CFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) {
        const int reason = errno;
        NBase::ShowMessage(std::string(path ? path : "") + "!,file open error");
        errno = reason;
        return 0;
    }
    const int nx = xnum();
    const int ny = ynum();
    const double stepX = nx >= 2 ? x(1) - x(0) : dx();
    const double stepY = ny >= 2 ? y(1) - y(0) : dy();
    double zmin = 0.0;
    double zmax = 0.0;
    zRangeForWriting(*this, zmin, zmax);

    Header header{};
    for (const Label& label : kLabels) {
        std::memcpy(header.data() + label.offset, label.text.data(), label.text.size());
    }
    storeInt32(header.data() + kXnumOffset, nx);
    storeInt32(header.data() + kYnumOffset, ny);
    storeDouble(header.data() + kXminOffset, x(0));
    storeDouble(header.data() + kYminOffset, y(0));
    storeDouble(header.data() + kDxOffset, stepX);
    storeDouble(header.data() + kDyOffset, stepY);
    storeDouble(header.data() + kZminOffset, zmin);
    storeDouble(header.data() + kZmaxOffset, zmax);
    header[kTypeOffset] = kTypeDouble;
    int error = NBase::detail::WriteBytes(
        file, std::string_view(reinterpret_cast<const char*>(header.data()), header.size()));

    // The values in pieces, so that a large grid's write hears the observer between them.
    constexpr std::size_t kPieceValues = std::size_t{1} << 20;
    const std::size_t n = data() != nullptr ? nodeCount() : 0;
    NBase::detail::WriteProgress progress("Write Grid...", static_cast<std::int64_t>(n * 8));
    std::array<unsigned char, 8 * 1024> block{};
    for (std::size_t k = 0; k < n && error == 0;) {
        const std::size_t m = std::min(n - k, kPieceValues);
        if constexpr (std::endian::native == std::endian::little) {
            error = NBase::detail::WriteBytes(
                file, std::string_view(reinterpret_cast<const char*>(data() + k), m * 8));
        } else {
            for (std::size_t q = 0; q < m && error == 0;) {
                const std::size_t part = std::min(m - q, block.size() / 8);
                for (std::size_t b = 0; b < part; ++b) {
                    storeDouble(block.data() + 8 * b, data()[k + q + b]);
                }
                error = NBase::detail::WriteBytes(
                    file, std::string_view(reinterpret_cast<const char*>(block.data()), 8 * part));
                q += part;
            }
        }
        k += m;
        if (error == 0 &&
            !progress.Report(static_cast<std::int64_t>(k), static_cast<std::int64_t>(n))) {
            error = ECANCELED;
        }
    }
    return NBase::detail::CloseWritten(file, error) ? 1 : 0;
}

// Values are written with "%E" when |zmin| > 1e10, otherwise "%lf", each followed by a blank;
// a row starts on a new line and is broken after every 10 values. An undefined node is written
// as the undefined value itself. A grid without defined nodes gives -999999 for zmin and zmax.
void CVaroSurface::WriteGrd(const char* path) {
    WriteSurferGrid(*this, path);
}

bool WriteSurferGrid(CVaroSurface& surface, const char* path, const SurferGridOptions& options) {
    CStdioFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText)) {
        return false;
    }
    const int nx = surface.xnum();
    const int ny = surface.ynum();
    double zmin = 0.0;
    double zmax = 0.0;
    zRangeForWriting(surface, zmin, zmax);

    int error = 0;
    {
        NBase::detail::CrlfTextWriter out(file);
        out.Text("DSAA\n");
        out.Text(std::to_string(nx) + " " + std::to_string(ny) + "\n");
        const auto pair = [&out](double first, double second) {
            out.Fixed(first, 6);
            out.Text(" ");
            out.Fixed(second, 6);
            out.EndLine();
        };
        pair(surface.x(0), surface.x(std::max(nx - 1, 0)));
        pair(surface.y(0), surface.y(std::max(ny - 1, 0)));
        pair(zmin, zmax);
        error = out.Flush() ? 0 : out.Error();
    }
    const double* values = surface.data();
    if (error == 0 && values != nullptr && nx > 0 && ny > 0) {
        const SurferValues text(std::fabs(zmin) > 1e10, options.blankValue, zmin, zmax);
        const std::size_t rowBytes = text.RowBytes(nx);
        const int rowsPerBlock = static_cast<int>(std::clamp<std::size_t>(
            NBase::detail::kTextBlockBytes / rowBytes, 1, static_cast<std::size_t>(ny)));
        const std::int64_t blocks = (ny + rowsPerBlock - 1) / rowsPerBlock;
        NBase::detail::WriteProgress progress(
            "Write Grid...", static_cast<std::int64_t>(rowBytes) * ny, options.observer);
        error = NBase::detail::WriteTextBlocks(
            blocks, options.threads, rowBytes * static_cast<std::size_t>(rowsPerBlock),
            [&](std::int64_t block, NBase::detail::TextBlock& out) {
                const int first = static_cast<int>(block) * rowsPerBlock;
                const int last = std::min(ny, first + rowsPerBlock);
                for (int j = first; j < last; ++j) {
                    text.Row(values + static_cast<std::size_t>(j) * static_cast<std::size_t>(nx),
                             nx, out);
                }
            },
            [&file](std::string_view bytes) { return NBase::detail::WriteBytes(file, bytes); },
            &progress);
    }
    return NBase::detail::CloseWritten(file, error);
}

}  // namespace NVaro
