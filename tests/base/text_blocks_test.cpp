// The parallel text blocks behind the large text writers: blocks of any size arrive in block
// order whatever the thread count, the first failed write or a cancel by the progress observer
// ends the run with its errno, and only large writes talk to the observer. Also the framework
// file's report of a failure that only the close reveals.
#include "varo/base/detail/text_blocks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/cancel_observer.h"
#include "varo/base/file.h"

namespace {

using NBase::detail::TextBlock;
using NBase::detail::WriteProgress;
using NBase::detail::WriteTextBlocks;

// Block k: k + 1 lines "k:j", a few of them far longer than the block size the run expects.
void formatBlock(std::int64_t block, TextBlock& text) {
    const std::string line = std::to_string(block) + ":";
    for (std::int64_t j = 0; j <= block; ++j) {
        text.Append(line + std::to_string(j) + "\r\n");
    }
    if (block % 7 == 3) {
        text.Append(std::string(3000, static_cast<char>('a' + block % 26)));
    }
}

TEST(TextBlocks, BlocksArriveInOrderWhateverTheThreadCount) {
    constexpr std::int64_t kBlocks = 200;
    std::string expected;
    for (std::int64_t block = 0; block < kBlocks; ++block) {
        TextBlock text;
        formatBlock(block, text);
        expected += text.Text();
    }
    for (const int threads : {1, 2, 3, 8, 0}) {
        SCOPED_TRACE(threads);
        std::string written;
        const int error = WriteTextBlocks(
            kBlocks, threads, 64, formatBlock,
            [&written](std::string_view bytes) {
                written += bytes;
                return 0;
            },
            nullptr);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(written == expected) << "the blocks differ from the serial text";
    }
}

TEST(TextBlocks, TheFirstFailureOrCancelEndsTheRun) {
    struct Case {
        const char* name;
        int failingWrite;  // 1-based; 0: no write fails
        int cancelAt;      // the report that answers "stop"; 0: none
        int expectedError;
        int expectedWrites;
    };
    const Case cases[] = {
        {"a failed write", 5, 0, EFBIG, 5},
        {"a cancel", 0, 3, ECANCELED, 3},
        {"neither", 0, 0, 0, 40},
    };
    for (const Case& c : cases) {
        for (const int threads : {1, 6}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            varo_test::CancelAtReport observer(c.cancelAt);
            int writes = 0;
            int error = 0;
            {
                WriteProgress progress("Write Test...", WriteProgress::kReportedBytes, &observer);
                error = WriteTextBlocks(
                    40, threads, 64, formatBlock,
                    [&](std::string_view) { return ++writes == c.failingWrite ? EFBIG : 0; },
                    &progress);
            }
            EXPECT_EQ(error, c.expectedError);
            EXPECT_EQ(writes, c.expectedWrites) << "no block is written after the end";
            EXPECT_EQ(observer.cancelled(), c.cancelAt != 0);
        }
    }
}

TEST(TextBlocks, OnlyLargeWritesTalkToTheObserver) {
    for (const std::int64_t bytes :
         {WriteProgress::kReportedBytes - 1, WriteProgress::kReportedBytes}) {
        varo_test::CancelAtReport observer(1);
        {
            WriteProgress progress("Write Test...", bytes, &observer);
            const bool goOn = progress.Report(1, 2);
            EXPECT_EQ(goOn, bytes < WriteProgress::kReportedBytes);
        }
        EXPECT_EQ(observer.reports(), bytes < WriteProgress::kReportedBytes ? 0 : 1);
    }
}

TEST(FrameworkFile, AFailureTheCloseRevealsIsReportedWithItsReason) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "/dev/full is not available on this system";
    }
    struct Case {
        const char* name;
        bool flushFirst;
    };
    for (const Case& c : {Case{"at the close", false}, Case{"at the flush", true}}) {
        SCOPED_TRACE(c.name);
        CFile file;
        ASSERT_TRUE(file.Open("/dev/full", CFile::modeCreate | CFile::modeWrite));
        // Smaller than the stdio buffer: the write itself succeeds.
        EXPECT_TRUE(file.Write("abc", 3));
        EXPECT_EQ(file.WriteError(), 0);
        if (c.flushFirst) {
            EXPECT_FALSE(file.Flush());
        }
        errno = 0;
        EXPECT_FALSE(file.Close());
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(file.WriteError(), ENOSPC);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_TRUE(file.Close()) << "closing a closed file has nothing to report";
    }
}

}  // namespace
