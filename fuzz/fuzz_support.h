// Helpers shared by the fuzz targets: a file in memory with a path that the library's readers and
// writers open like any other, bit-exact comparison of doubles, and a check that aborts (so that
// libFuzzer keeps the input) with the condition that failed.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

namespace varo_fuzz {

// A memfd reached through /proc/self/fd: opening the path gives a fresh description at offset 0,
// and opening it for writing truncates it, as for a regular file. No disk is touched.
class MemoryFile {
  public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, 0)) {
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const char* path() const { return path_.c_str(); }

    // Replaces the content with the bytes.
    void Assign(const void* data, std::size_t size) {
        FUZZ_CHECK(ftruncate(fd_, 0) == 0);
        const char* p = static_cast<const char*>(data);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, p + done, size - done, static_cast<off_t>(done));
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
    }

    // The current content.
    std::string Content() const {
        std::string out;
        char buffer[1 << 14];
        off_t offset = 0;
        for (;;) {
            const ssize_t n = pread(fd_, buffer, sizeof buffer, offset);
            FUZZ_CHECK(n >= 0);
            if (n == 0) {
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
            offset += n;
        }
        return out;
    }

  private:
    int fd_;
    std::string path_;
};

inline bool SameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace varo_fuzz
