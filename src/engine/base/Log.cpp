/*
 * Sends each message to stderr and, if a trace is attached, to it as a "log" event; neither output
 * depends on the other.
 */
#include "engine/base/Log.h"

#include "engine/base/Trace.h"

#include <cstdio>

namespace engine {

void Log::Info(std::string_view message) {
    Write("info", message);
}
void Log::Error(std::string_view message) {
    Write("error", message);
}

void Log::Write(std::string_view level, std::string_view message) {
    if (m_echo) {
        // The views need not be null-terminated, so their lengths are passed as precisions.
        std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(level.size()), level.data(),
                     static_cast<int>(message.size()), message.data());
    }
    if (m_trace) m_trace->Emit("log", {{"level", level}, {"msg", message}});
}

} // namespace engine
