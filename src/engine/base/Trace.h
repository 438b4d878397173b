#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// One value of a trace event field.
struct TraceValue {
    enum class Type : std::uint8_t { Int, Float, Bool, Text, Null, Vector };
    Type type = Type::Null;
    std::int64_t i = 0;
    double f = 0;
    std::string_view s;
    float v[3] = {};

    TraceValue() = default;
    TraceValue(std::nullptr_t) {}
    TraceValue(bool v) : type(Type::Bool), i(v) {}
    TraceValue(int v) : type(Type::Int), i(v) {}
    TraceValue(long v) : type(Type::Int), i(v) {}
    TraceValue(long long v) : type(Type::Int), i(v) {}
    TraceValue(unsigned v) : type(Type::Int), i(v) {}
    TraceValue(unsigned long v) : type(Type::Int), i(static_cast<std::int64_t>(v)) {}
    TraceValue(float v) : type(Type::Float), f(v) {}
    TraceValue(double v) : type(Type::Float), f(v) {}
    TraceValue(std::string_view v) : type(Type::Text), s(v) {}
    TraceValue(const char* v) : type(Type::Text), s(v) {}
    TraceValue(const std::string& v) : type(Type::Text), s(v) {}
    /// Written as an array [x, y, z].
    static TraceValue Vector(float x, float y, float z) {
        TraceValue value;
        value.type = Type::Vector;
        value.v[0] = x, value.v[1] = y, value.v[2] = z;
        return value;
    }
};

struct TraceField {
    std::string_view key;
    TraceValue value;
};

/// The moment stamped on every event; owned and advanced by the world.
struct TraceClock {
    std::int64_t frame = 0;
    double gameTime = 0;
    double realTime = 0;
};

/// A decoded event as sinks see it.
struct TraceEvent {
    const TraceClock& when;
    std::string_view kind;
    std::initializer_list<TraceField> fields;
};

/// JSON Lines event stream of everything a tester would watch.
class Trace {
public:
    using Listener = std::function<void(const TraceEvent&, std::string_view jsonLine)>;

    void SetClock(const TraceClock* clock) { m_clock = clock; }
    /// Writes JSON Lines to `file` (not owned); nullptr stops writing.
    void SetFile(std::FILE* file) { m_file = file; }
    /// Pushes buffered lines to the file, so a run that dies later keeps them (the world does so at the end
    /// of every frame). False once any write to the file has failed.
    bool Flush();
    /// The error number of the first failed write, 0 while every write succeeded.
    int WriteError() const { return m_writeError; }
    /// Keeps every line in memory, for tests.
    void SetRecording(bool on) { m_recording = on; }
    const std::vector<std::string>& Lines() const { return m_lines; }
    void ClearLines() { m_lines.clear(); }
    /// Called for each event after it is formatted; returns an id for RemoveListener.
    int AddListener(Listener listener);
    void RemoveListener(int id);

    void Emit(std::string_view kind, std::initializer_list<TraceField> fields);
    /// True when any consumer is attached; callers may skip building costly fields otherwise.
    bool Enabled() const { return m_file || m_recording || !m_listeners.empty(); }

    static void AppendJsonString(std::string& out, std::string_view text);

private:
    const TraceClock* m_clock = nullptr;
    std::FILE* m_file = nullptr;
    bool m_unflushed = false;
    int m_writeError = 0;
    bool m_recording = false;
    std::vector<std::string> m_lines;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_nextListener = 1;
    std::string m_buffer;
};

} // namespace engine
