// The tool's own lines on stderr: "varo COMMAND: warning: ..." and "varo COMMAND: ..." for
// errors, and the message sink that turns the library's message boxes into such lines.
#pragma once

#include <string>

namespace varo_cli {

// The command name shown in every message ("grid"); empty before a command is chosen.
void SetCommandName(const std::string& name);
const std::string& CommandName();
// "varo" or "varo grid": the prefix of every message.
std::string MessagePrefix();

void PrintWarning(const std::string& text);
void PrintError(const std::string& text);

// Replaces the library's message box by a collector: the text of the last message is kept for
// the command to put into its own error line (instead of a line of its own).
void CaptureLibraryMessages();
// The last message the library showed since the previous call, or empty; clears it.
std::string TakeLibraryMessage();

}  // namespace varo_cli
