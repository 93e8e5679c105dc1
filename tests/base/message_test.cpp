// The message sink: replaced by a caller, restored, and the default line on stderr.
#include "varo/base/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MessageSink, ReplacedSinkReceivesTheExactTextAndCanBeRestored) {
    std::vector<std::string> shown;
    NBase::MessageSink previous =
        NBase::SetMessageSink([&shown](const std::string& text) { shown.push_back(text); });
    NBase::ShowMessage("Open file failed!");
    NBase::ShowMessage("");

    std::vector<std::string> second;
    NBase::MessageSink first =
        NBase::SetMessageSink([&second](const std::string& text) { second.push_back(text); });
    NBase::ShowMessage("two");
    // The returned sink is the one that was installed: putting it back works.
    NBase::SetMessageSink(first);
    NBase::ShowMessage("three");
    NBase::SetMessageSink(previous);

    EXPECT_EQ(shown, (std::vector<std::string>{"Open file failed!", "", "three"}));
    EXPECT_EQ(second, std::vector<std::string>{"two"});
}

TEST(MessageSink, DefaultSinkWritesOneLineOnStderr) {
    NBase::MessageSink previous = NBase::SetMessageSink({});
    testing::internal::CaptureStderr();
    NBase::ShowMessage("Too many samples");
    const std::string err = testing::internal::GetCapturedStderr();
    NBase::SetMessageSink(previous);
    EXPECT_EQ(err, "Too many samples\n");
}

}  // namespace
