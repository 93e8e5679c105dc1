/*
 * Writes text through a binary C stream and turns numbers into text. The first failure is kept as
 * one errno value, after which writes do nothing. Only Close() throws for it, so a caller that
 * leaves Close() out gets the file closed by the destructor and no report.
 */
#include "text_output.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "cli_error.h"
#include "interrupt.h"
#include "varo/base/detail/printf_numbers.h"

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

void TextOutput::noteFailure() {
    if (error_ == 0) {
        // A stored 0 would read as success, so EIO stands in when the C library gave no reason.
        error_ = errno != 0 ? errno : EIO;
    }
}

void TextOutput::Write(std::string_view text) {
    if (text.empty() || error_ != 0 || file_ == nullptr) {
        return;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        noteFailure();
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
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0) {
        noteFailure();
    }
    errno = 0;
    if (std::fclose(file_) != 0) {
        noteFailure();
    }
    // Cleared before the throw, so the destructor does not close the stream again.
    file_ = nullptr;
    if (error_ != 0) {
        throw CliError(shownName_ + ": write failed: " + std::strerror(error_));
    }
}

void ThrowWriteFailed(const std::string& shownName, const char* what) {
    // Saved before the next call, which may overwrite errno.
    const int reason = errno != 0 ? errno : EIO;
    ThrowIfInterrupted();
    throw CliError(shownName + ": cannot write " + what + ": " + std::strerror(reason));
}

std::string FormatNumber(double value) {
    // The longest shortest-form double, such as -1.7976931348623157e+308, has 24 characters.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatFixed(double value, int decimals) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // Fixed notation can outgrow the buffer: 1e+80 alone needs 81 digits. The shortest form is
    // returned then.
    if (result.ec != std::errc()) {
        return FormatNumber(value);
    }
    return std::string(buffer, result.ptr);
}

std::string FormatSignificant(double value, int digits) {
    char buffer[64];
    return std::string(buffer, NBase::detail::FormatGeneral(buffer, buffer + sizeof buffer, value,
                                                            std::clamp(digits, 0, 17)));
}

}  // namespace varo_cli
