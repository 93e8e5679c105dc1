/*
 * Writes text to a file and holds failures back until the end: Write only sets failed_, and Close
 * turns it into a CliError. A caller that skips Close therefore never learns of a lost write. The
 * number formatters use to_chars, which ignores the locale.
 */
#include "text_output.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "cli_error.h"

namespace varo_cli {

TextOutput::TextOutput(const std::string& path, std::string shownName)
    : shownName_(shownName.empty() ? path : std::move(shownName)) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        throw CliError(shownName_ + ": cannot write: " + std::strerror(errno));
    }
}

TextOutput::~TextOutput() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void TextOutput::Write(std::string_view text) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        failed_ = true;
    }
}

void TextOutput::Line(std::string_view text) {
    Write(text);
    Write("\r\n");
}

void TextOutput::Close() {
    if (file_ == nullptr) {
        return;
    }
    const int flushed = std::fflush(file_);
    const int error = std::ferror(file_);
    const int savedErrno = errno;
    const int closed = std::fclose(file_);
    // Cleared before the throw so that neither the destructor nor a second Close closes the file
    // again.
    file_ = nullptr;
    if (failed_ || flushed != 0 || error != 0 || closed != 0) {
        throw CliError(shownName_ + ": write failed: " + std::strerror(savedErrno));
    }
}

std::string FormatNumber(double value) {
    char buffer[32];
    // The shortest form of a double takes at most 24 characters, so the buffer always suffices.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatFixed(double value, int decimals) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // Large values do not fit: 1e70 with 2 decimals needs 74 characters, so it comes back as
    // "1e+70" instead.
    if (result.ec != std::errc()) {
        return FormatNumber(value);
    }
    return std::string(buffer, result.ptr);
}

}  // namespace varo_cli
