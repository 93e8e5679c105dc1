/*
 * Builds the prefixed stderr lines and holds two process-wide strings, the command name and the
 * last library message. Once CaptureLibraryMessages has installed the sink, each new message
 * replaces the stored one until TakeLibraryMessage empties it.
 */
#include "messages.h"

#include <cstdio>
#include <mutex>

#include "varo/base/message.h"

namespace varo_cli {
namespace {

std::string& commandName() {
    static std::string name;
    return name;
}

std::mutex& messageMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& lastLibraryMessage() {
    static std::string message;
    return message;
}

}  // namespace

void SetCommandName(const std::string& name) {
    commandName() = name;
}
const std::string& CommandName() {
    return commandName();
}
std::string MessagePrefix() {
    return commandName().empty() ? std::string("varo") : "varo " + commandName();
}

void PrintWarning(const std::string& text) {
    std::fprintf(stderr, "%s: warning: %s\n", MessagePrefix().c_str(), text.c_str());
}

void PrintError(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", MessagePrefix().c_str(), text.c_str());
}

void CaptureLibraryMessages() {
    NBase::SetMessageSink([](const std::string& text) {
        // Same mutex as in TakeLibraryMessage, so a message arriving on another thread is never
        // taken half written.
        const std::lock_guard lock(messageMutex());
        lastLibraryMessage() = text;
    });
}

std::string TakeLibraryMessage() {
    const std::lock_guard lock(messageMutex());
    std::string text;
    // The swap leaves the stored message empty, so a second call returns empty text.
    text.swap(lastLibraryMessage());
    return text;
}

}  // namespace varo_cli
