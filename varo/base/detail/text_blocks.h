// Large text files formatted in parallel: a writer cuts its text into blocks by index (bands of
// grid rows, runs of mesh nodes), workers of the thread runner format the blocks into buffers of
// their own, and the calling thread writes the buffers in block order, so that the bytes are the
// serial loop's whatever the thread count. Long writes report to the progress observer as the
// library's jobs do, and stop when it answers false. Failures are errno values throughout:
// what the system said, ECANCELED for a cancelled write, ENOMEM for memory that was not there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "varo/base/progress.h"

class CFile;

namespace NBase::detail {

// The text of one block. Records are formatted straight into its memory: Room makes space at
// the end, Advance keeps what was written there.
class TextBlock {
  public:
    void Clear() { size_ = 0; }
    // Where the next characters go, with room for at least `count` of them; grows (keeping the
    // text) only when the block is short of room, so a block reused for block after block stops
    // allocating once it has held the largest.
    char* Room(std::size_t count) {
        if (capacity_ - size_ < count) {
            grow(count);
        }
        return data_.get() + size_;
    }
    // Keeps the characters up to `end`, a position within the room Room gave.
    void Advance(char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void Append(std::string_view text) {
        char* at = Room(text.size());
        std::memcpy(at, text.data(), text.size());
        Advance(at + text.size());
    }
    std::string_view Text() const { return {data_.get(), size_}; }
    // Makes room for `count` characters in all, before the first block is formatted.
    void Reserve(std::size_t count);

  private:
    void grow(std::size_t count);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// What a long write tells the progress observer: the caption at the start, its position while
// it runs, the end. A write expected to be smaller than kReportedBytes tells nothing: it is over
// before a progress bar would show or Ctrl-C could be pressed.
class WriteProgress {
  public:
    static constexpr std::int64_t kReportedBytes = 8 << 20;

    // observer null: the default observer (the one the library's jobs report to).
    WriteProgress(const char* caption, std::int64_t expectedBytes,
                  NProgress::ProgressObserver* observer = nullptr);
    WriteProgress(const WriteProgress&) = delete;
    WriteProgress& operator=(const WriteProgress&) = delete;
    // Tells the observer the write has ended (cancelled or not).
    ~WriteProgress();

    // Position in [0, total]; false once the observer has answered "stop" (now or earlier).
    bool Report(std::int64_t position, std::int64_t total);
    bool Cancelled() const { return cancelled_; }

  private:
    NProgress::ProgressObserver* observer_ = nullptr;  // null: nothing to tell
    bool cancelled_ = false;
};

// The size of the blocks writers cut their text into: large enough that handing a block to a
// worker costs nothing next to formatting it, small enough that a block's buffer per worker and
// the position reports stay small.
inline constexpr std::size_t kTextBlockBytes = 1 << 20;

// Formats `count` blocks and writes them in block order. format(block, text) fills the text of
// the block (handed over empty) on one of ResolveThreadCount(threads) workers; write(text) runs
// on the calling thread in block order and returns 0, or the errno of its failure. After each
// block the position (blocks written, of count) goes to `progress` (null: none). `blockBytes`
// is the expected size of one block's text, for the buffers made before the first block.
// Returns 0 when every block was written; otherwise no further block is written and the result
// is the write's errno, ECANCELED when the progress was cancelled, or ENOMEM.
int WriteTextBlocks(std::int64_t count, int threads, std::size_t blockBytes,
                    const std::function<void(std::int64_t, TextBlock&)>& format,
                    const std::function<int(std::string_view)>& write, WriteProgress* progress);

// Writes bytes through the file: 0, or the errno of the failure (EIO when it has none).
int WriteBytes(CFile& file, std::string_view bytes);

// Ends the write of a file the writer opened: closes it and returns true when neither the write
// (`error`: 0, or its errno) nor the close failed; otherwise false, with errno set to the
// first failure's reason.
bool CloseWritten(CFile& file, int error);

}  // namespace NBase::detail
