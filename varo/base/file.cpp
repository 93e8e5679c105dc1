/*
 * Wraps one C stream that the object owns, with a text layer on top that reads lines and writes CR
 * LF. Open must succeed first; without a stream, reads, writes and seeks report failure. Write,
 * Flush and Close share one error slot that keeps the first failure until the next Open, so a
 * caller may check only Close.
 */
#include "varo/base/file.h"

#include <sys/types.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "varo/base/detail/crlf_text_writer.h"

bool CFile::Open(const char* path, unsigned flags) {
    stream_.reset();
    writeError_ = 0;
    if (path == nullptr) {
        return false;
    }
    const char* mode = "rb";
    // Only modeCreate truncates. Without it, writing uses "r+b", which keeps the existing bytes
    // and fails when the file does not exist.
    if (flags & modeCreate) {
        mode = (flags & modeReadWrite) ? "w+b" : "wb";
    } else if (flags & modeReadWrite) {
        mode = "r+b";
    } else if (flags & modeWrite) {
        mode = "r+b";
    }
    stream_.reset(std::fopen(path, mode));
    return stream_ != nullptr;
}

std::size_t CFile::Read(void* buffer, std::size_t count) {
    if (!stream_ || count == 0) {
        return 0;
    }
    return std::fread(buffer, 1, count, stream_.get());
}

void CFile::noteFailure(int error) {
    if (writeError_ == 0) {
        writeError_ = error != 0 ? error : EIO;
    }
}

bool CFile::Close() {
    if (!stream_) {
        return true;
    }
    // Cleared so that a failure that sets no errno is recorded as EIO, not as a stale reason.
    errno = 0;
    // Ownership is given up first because fclose ends the stream even when it fails; the deleter
    // must not close it again.
    if (std::fclose(stream_.release()) != 0) {
        noteFailure(errno);
    }
    if (writeError_ != 0) {
        errno = writeError_;
        return false;
    }
    return true;
}

bool CFile::Write(const void* buffer, std::size_t count) {
    if (!stream_) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    errno = 0;
    if (std::fwrite(buffer, 1, count, stream_.get()) != count) {
        noteFailure(errno);
        return false;
    }
    return true;
}

bool CFile::Seek(std::int64_t offset, SeekPosition from) {
    if (!stream_) {
        return false;
    }
    const int whence = from == begin ? SEEK_SET : (from == current ? SEEK_CUR : SEEK_END);
    return fseeko(stream_.get(), static_cast<off_t>(offset), whence) == 0;
}

std::int64_t CFile::GetPosition() {
    if (!stream_) {
        return -1;
    }
    return static_cast<std::int64_t>(ftello(stream_.get()));
}

std::int64_t CFile::GetLength() {
    if (!stream_) {
        return -1;
    }
    const off_t here = ftello(stream_.get());
    if (here < 0 || fseeko(stream_.get(), 0, SEEK_END) != 0) {
        return -1;
    }
    const off_t length = ftello(stream_.get());
    // Measuring moved the position to the end, so it is put back for the next read or write.
    fseeko(stream_.get(), here, SEEK_SET);
    return static_cast<std::int64_t>(length);
}

bool CFile::Flush() {
    if (!stream_) {
        return false;
    }
    errno = 0;
    if (std::fflush(stream_.get()) != 0) {
        noteFailure(errno);
        return false;
    }
    return true;
}

bool CStdioFile::Open(const char* path, unsigned flags) {
    return CFile::Open(path, flags & ~static_cast<unsigned>(typeText | typeBinary));
}

bool CStdioFile::ReadString(CString& line) {
    if (!stream_) {
        return false;
    }
    // getline may reallocate the buffer, so the pointer is released and taken back before the
    // result is tested, even at end of file.
    char* buffer = line_.release();
    const ssize_t got = ::getline(&buffer, &lineCapacity_, stream_.get());
    line_.reset(buffer);
    if (got < 0) {
        return false;
    }
    auto length = static_cast<std::size_t>(got);
    // "ab\r\n" gives 4 bytes and is cut to 2; a CR without a following LF stays.
    if (length > 0 && buffer[length - 1] == '\n') {
        --length;
        if (length > 0 && buffer[length - 1] == '\r') {
            --length;
        }
    }
    line = CString(std::string(buffer, length));
    return true;
}

bool CStdioFile::WriteString(const char* text) {
    if (!stream_ || text == nullptr) {
        return false;
    }
    const std::string_view view(text);
    std::string out;
    // Room for 16 added CRs; more only make the string grow.
    out.reserve(view.size() + 16);
    NBase::detail::AppendWithCrlf(out, view);
    return Write(out.data(), out.size());
}
