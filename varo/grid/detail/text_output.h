// Buffered printf-style output into a framework text file, for the grid and mesh text writers.
// Text is gathered in memory and handed to CStdioFile::WriteString in large pieces, which stores
// every "\n" as CR LF.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "varo/base/file.h"

namespace NVaro::detail {

class TextOutput {
  public:
    explicit TextOutput(CStdioFile& file) : file_(file) { pending_.reserve(kChunk + 1024); }
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;
    ~TextOutput() { Flush(); }

    void Text(const char* text) {
        pending_ += text;
        FlushIfFull();
    }

    [[gnu::format(printf, 2, 3)]] void Format(const char* format, ...) {
        // Most records fit the stack buffer; a longer one (a %lf of a huge value) is measured
        // and formatted again at its full length.
        char line[256];
        va_list args;
        va_start(args, format);
        va_list copy;
        va_copy(copy, args);
        const int needed = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (needed >= 0 && static_cast<std::size_t>(needed) < sizeof line) {
            pending_.append(line, static_cast<std::size_t>(needed));
        } else if (needed >= 0) {
            const std::size_t start = pending_.size();
            pending_.resize(start + static_cast<std::size_t>(needed) + 1);
            std::vsnprintf(pending_.data() + start, static_cast<std::size_t>(needed) + 1, format,
                           copy);
            pending_.resize(start + static_cast<std::size_t>(needed));
        }
        va_end(copy);
        FlushIfFull();
    }

    // Hands the gathered text to the file; false when a write failed (now or earlier).
    bool Flush() {
        if (!pending_.empty()) {
            ok_ = file_.WriteString(pending_.c_str()) && ok_;
            pending_.clear();
        }
        return ok_;
    }

  private:
    static constexpr std::size_t kChunk = 64 * 1024;

    void FlushIfFull() {
        if (pending_.size() >= kChunk) {
            Flush();
        }
    }

    CStdioFile& file_;
    std::string pending_;
    bool ok_ = true;
};

}  // namespace NVaro::detail
