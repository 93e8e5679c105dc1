// The one writer behind the library's drawing, mesh, grid and fault text files. Text is gathered
// in memory with every "\n" stored as CR LF (the host's text mode), numbers are formatted into
// stack buffers, and the bytes reach the framework file or C++ stream in large pieces.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

class CFile;

namespace NBase::detail {

// Appends text to out with every "\n" stored as CR LF: the line-end rule of every text writer,
// CStdioFile::WriteString included.
void AppendWithCrlf(std::string& out, std::string_view text);

class CrlfTextWriter {
  public:
    // Writes raw bytes through CFile::Write (a CStdioFile's WriteString would convert again).
    explicit CrlfTextWriter(CFile& file);
    // Writes into the stream as it is: open it in binary mode so that no second conversion runs.
    explicit CrlfTextWriter(std::ostream& stream);
    CrlfTextWriter(const CrlfTextWriter&) = delete;
    CrlfTextWriter& operator=(const CrlfTextWriter&) = delete;
    // Hands over what is still gathered; call Flush first to learn whether that succeeded.
    ~CrlfTextWriter();

    // Appends text; every "\n" in it, wherever it came from, is stored as CR LF.
    void Text(std::string_view text);
    void EndLine() { Text("\n"); }
    // printf into the text (C locale rules of the host), then as Text.
    [[gnu::format(printf, 2, 3)]] void Format(const char* format, ...);
    // Fixed notation with `decimals` digits after the point, whatever the locale: "%.*f" of the
    // C locale ("nan", "-inf" for values that are not finite).
    void Fixed(double value, int decimals);
    // Six significant digits in general notation, as "%g" of the C locale.
    void General(double value);

    // Hands the gathered text over; false when a write failed, now or earlier. Nothing more is
    // written after a failure.
    bool Flush();
    // The errno of the first failed write (EIO when the system gave none); 0 while every write
    // succeeded.
    int Error() const { return error_; }

  private:
    static constexpr std::size_t kChunk = 64 * 1024;

    void FlushIfFull() {
        if (pending_.size() >= kChunk) {
            Flush();
        }
    }

    CFile* file_ = nullptr;
    std::ostream* stream_ = nullptr;
    std::string pending_;
    // Formatted records too long for the stack buffer; kept from record to record.
    std::string longRecord_;
    int error_ = 0;
};

}  // namespace NBase::detail
