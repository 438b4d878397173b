#pragma once

#include <string_view>

namespace engine {

class Trace;

/// Info and error lines, to stderr and to the trace (kind "log").
class Log {
public:
    explicit Log(Trace* trace = nullptr) : m_trace(trace) {}

    void SetTrace(Trace* trace) { m_trace = trace; }
    /// Whether lines are echoed to stderr (off in tests and with --quiet).
    void SetEcho(bool echo) { m_echo = echo; }

    void Info(std::string_view message);
    void Error(std::string_view message);

private:
    void Write(std::string_view level, std::string_view message);

    Trace* m_trace = nullptr;
    bool m_echo = true;
};

} // namespace engine
