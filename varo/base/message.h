// The message sink that stands in for the host's modal message box. The library shows its few
// messages through it; the default sink prints one line on stderr. Hosts and tests replace it.
#pragma once

#include <functional>
#include <string>

namespace NBase {

using MessageSink = std::function<void(const std::string& text)>;

// Shows text as a message with an OK button would: through the installed sink.
void ShowMessage(const std::string& text);

// Installs a sink (an empty function restores the default) and returns the previous one.
MessageSink SetMessageSink(MessageSink sink);

}  // namespace NBase
