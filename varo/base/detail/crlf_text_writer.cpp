/*
 * Text and formatted records pass through the line-end conversion into one pending string, while
 * numbers are appended to it directly. Once that string reaches kChunk, it goes to the CFile or
 * the stream, whichever the constructor set. The first failure stays in error_, and later text is
 * then dropped instead of written. The writer keeps only a pointer to its target, which must
 * outlive it because the destructor flushes.
 */
#include "varo/base/detail/crlf_text_writer.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ostream>

#include "varo/base/detail/printf_numbers.h"
#include "varo/base/file.h"

namespace NBase::detail {

void AppendWithCrlf(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            out.append(text);
            return;
        }
        out.append(text.data(), end);
        out.append("\r\n");
        text.remove_prefix(end + 1);
    }
}

CrlfTextWriter::CrlfTextWriter(CFile& file) : file_(&file) {
    // The size is tested only after an append, so the string can pass kChunk; the spare 1024 bytes
    // let short records do so without reallocating.
    pending_.reserve(kChunk + 1024);
}

CrlfTextWriter::CrlfTextWriter(std::ostream& stream) : stream_(&stream) {
    pending_.reserve(kChunk + 1024);
}

CrlfTextWriter::~CrlfTextWriter() {
    Flush();
}

void CrlfTextWriter::Text(std::string_view text) {
    AppendWithCrlf(pending_, text);
    FlushIfFull();
}

void CrlfTextWriter::Format(const char* format, ...) {
    // Most records fit the stack buffer; a longer one (a %lf of a huge value) is measured and
    // formatted again at its full length.
    char record[256];
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(record, sizeof record, format, args);
    va_end(args);
    if (needed >= 0 && static_cast<std::size_t>(needed) < sizeof record) {
        Text(std::string_view(record, static_cast<std::size_t>(needed)));
    } else if (needed >= 0) {
        // One extra char holds the terminating null: a 255-character record still fits the stack
        // buffer, a 256-character one comes here.
        longRecord_.resize(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(longRecord_.data(), longRecord_.size(), format, copy);
        Text(std::string_view(longRecord_.data(), static_cast<std::size_t>(needed)));
    }
    va_end(copy);
}

void CrlfTextWriter::Fixed(double value, int decimals) {
    char text[400];  // the longest fixed form of a double: 309 digits, sign, point, decimals
    if (char* end = FormatFixed(text, text + sizeof text, value, decimals)) {
        pending_.append(text, static_cast<std::size_t>(end - text));
    }
    FlushIfFull();
}

void CrlfTextWriter::General(double value) {
    char text[64];
    if (char* end = FormatGeneral(text, text + sizeof text, value)) {
        pending_.append(text, static_cast<std::size_t>(end - text));
    }
    FlushIfFull();
}

bool CrlfTextWriter::Flush() {
    if (!pending_.empty() && error_ == 0) {
        if (file_ != nullptr) {
            if (!file_->Write(pending_.data(), pending_.size())) {
                // EIO stands in for a missing errno, since 0 in error_ means success.
                error_ = file_->WriteError() != 0 ? file_->WriteError() : EIO;
            }
        } else {
            // The stream's buffer writes through the system, which leaves its errno.
            errno = 0;
            stream_->write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
            if (stream_->fail()) {
                error_ = errno != 0 ? errno : EIO;
            }
        }
    }
    // Cleared after a failure too, so memory stays bounded while the caller keeps appending.
    pending_.clear();
    return error_ == 0;
}

}  // namespace NBase::detail
