#include "varo/base/detail/text_blocks.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "varo/base/detail/thread_runner.h"
#include "varo/base/file.h"

namespace NBase::detail {

void TextBlock::Reserve(std::size_t count) {
    if (capacity_ < count) {
        grow(count - size_);
    }
}

void TextBlock::grow(std::size_t count) {
    const std::size_t capacity = std::max(size_ + count, 2 * capacity_);
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ > 0) {
        std::memcpy(data.get(), data_.get(), size_);
    }
    data_ = std::move(data);
    capacity_ = capacity;
}

WriteProgress::WriteProgress(const char* caption, std::int64_t expectedBytes,
                             NProgress::ProgressObserver* observer) {
    if (expectedBytes < kReportedBytes) {
        return;
    }
    observer_ = observer != nullptr ? observer : NProgress::GetDefaultProgressObserver();
    if (observer_ != nullptr) {
        observer_->OnStart(caption);
    }
}

WriteProgress::~WriteProgress() {
    if (observer_ != nullptr) {
        observer_->OnFinish(cancelled_);
    }
}

bool WriteProgress::Report(std::int64_t position, std::int64_t total) {
    if (!cancelled_ && observer_ != nullptr && !observer_->OnProgress(position, total)) {
        cancelled_ = true;
    }
    return !cancelled_;
}

int WriteTextBlocks(std::int64_t count, int threads, std::size_t blockBytes,
                    const std::function<void(std::int64_t, TextBlock&)>& format,
                    const std::function<int(std::string_view)>& write, WriteProgress* progress) {
    if (count <= 0) {
        return 0;
    }
    // The calling thread writes while the workers format: one worker fewer than the threads
    // asked for, so that the run takes the cores it was given (two keep two workers: one alone
    // would format and write in turn on the calling thread).
    const int resolved = ResolveThreadCount(threads);
    const int workers =
        static_cast<int>(std::min<std::int64_t>(resolved > 2 ? resolved - 1 : resolved, count));
    // Block k is formatted into slot k % window, which the writes free in block order; two
    // slots per worker keep every worker busy while the calling thread writes.
    const std::int64_t window = std::min<std::int64_t>(count, workers > 1 ? 2 * workers : 1);
    // Each block on cache lines of its own: formatting moves its end at every record, and
    // neighbours sharing a line would make the workers wait for each other.
    struct alignas(64) Slot {
        TextBlock text;
    };
    int error = 0;
    try {
        std::vector<Slot> slots(static_cast<std::size_t>(window));
        for (Slot& slot : slots) {
            slot.text.Reserve(blockBytes);
        }
        const auto slotOf = [&](std::int64_t block) -> TextBlock& {
            return slots[static_cast<std::size_t>(block % window)].text;
        };
        RunCommitted(
            count, workers, window,
            [&](std::int64_t block, int) {
                TextBlock& text = slotOf(block);
                text.Clear();
                format(block, text);
            },
            [&](std::int64_t block) {
                error = write(slotOf(block).Text());
                if (error == 0 && progress != nullptr && !progress->Report(block + 1, count)) {
                    error = ECANCELED;
                }
                return error == 0;
            });
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    return error;
}

int WriteBytes(CFile& file, std::string_view bytes) {
    if (file.Write(bytes.data(), bytes.size())) {
        return 0;
    }
    return file.WriteError() != 0 ? file.WriteError() : EIO;
}

bool CloseWritten(CFile& file, int error) {
    const bool closed = file.Close();
    if (error != 0) {
        errno = error;
        return false;
    }
    return closed;  // Close has set errno when it failed
}

}  // namespace NBase::detail
