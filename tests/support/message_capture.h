// Records the messages the library shows (its message sink) for as long as the object lives,
// then puts the previous sink back.
#pragma once

#include <string>
#include <vector>

#include "varo/base/message.h"

namespace varo_test {

class MessageCapture {
  public:
    MessageCapture()
        : previous_(NBase::SetMessageSink(
              [this](const std::string& text) { messages_.push_back(text); })) {}
    ~MessageCapture() { NBase::SetMessageSink(previous_); }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;
    const std::vector<std::string>& messages() const { return messages_; }

  private:
    std::vector<std::string> messages_;
    NBase::MessageSink previous_;
};

}  // namespace varo_test
