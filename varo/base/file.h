// CFile (binary) and CStdioFile (text) over the C library's streams. Text files follow the host's
// text mode: every "\n" written is stored as CR LF, and lines read lose their LF or CR LF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "varo/base/string.h"

class CFile {
  public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        typeText = 0x4000,
        typeBinary = 0x8000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    virtual ~CFile() = default;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens for reading (modeRead) or creates/truncates for writing (modeCreate | modeWrite).
    virtual bool Open(const char* path, unsigned flags);
    // Closes the file. False when the close failed (the system reports writes it had delayed
    // there: a full disk, a file size limit) or a write or flush failed since Open; errno then
    // holds the first failure's reason (WriteError). True for a file that was not open.
    bool Close();
    bool IsOpen() const { return stream_ != nullptr; }

    // Reads up to count bytes; returns the number read.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes count bytes; returns false when not all could be written.
    bool Write(const void* buffer, std::size_t count);
    // The errno of the first write, flush or close that failed since Open (EIO when the system
    // gave none); 0 while every one succeeded.
    int WriteError() const { return writeError_; }
    // Moves the position; returns false when that fails.
    bool Seek(std::int64_t offset, SeekPosition from);
    // Skips count bytes forward from the current position.
    bool Skip(std::int64_t count) { return Seek(count, current); }
    // Length of the file in bytes, or -1.
    std::int64_t GetLength();
    std::int64_t GetPosition();
    // Hands the buffered bytes to the system; false when that fails (see WriteError).
    bool Flush();

    std::FILE* stream() { return stream_.get(); }

  protected:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> stream_;

  private:
    // Keeps the reason of the first failure.
    void noteFailure(int error);

    int writeError_ = 0;
};

class CStdioFile : public CFile {
  public:
    CStdioFile() = default;

    // Lines are read raw and written with CR LF; the text/binary flags are accepted and ignored.
    bool Open(const char* path, unsigned flags) override;
    // Reads the next line without its line end (LF, or CR LF). False at end of file.
    bool ReadString(CString& line);
    // Writes text, storing every "\n" as CR LF. False when the write failed.
    bool WriteString(const char* text);

  private:
    struct FreeLine {
        void operator()(char* p) const noexcept { std::free(p); }
    };
    // The line buffer of getline, kept from line to line.
    std::unique_ptr<char, FreeLine> line_;
    std::size_t lineCapacity_ = 0;
};
