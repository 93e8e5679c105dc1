/*
 * Routes messages to one process-wide sink, guarded by a mutex, or to stderr when none is
 * installed.
 */
#include "varo/base/message.h"

#include <cstdio>
#include <mutex>

namespace NBase {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

MessageSink& installedSink() {
    static MessageSink sink;
    return sink;
}

}  // namespace

void ShowMessage(const std::string& text) {
    // The sink is copied under the lock but called after release, so it may itself call
    // SetMessageSink without deadlocking.
    MessageSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = installedSink();
    }
    if (sink) {
        sink(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

MessageSink SetMessageSink(MessageSink sink) {
    std::lock_guard lock(sinkMutex());
    MessageSink previous = std::move(installedSink());
    installedSink() = std::move(sink);
    return previous;
}

}  // namespace NBase
