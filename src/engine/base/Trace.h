#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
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
    /// Called for each event after it is formatted; returns an id for RemoveListener. A listener added while
    /// an event is handed out hears the next one; one removed meanwhile is not called again.
    int AddListener(Listener listener);
    void RemoveListener(int id);

    void Emit(std::string_view kind, std::initializer_list<TraceField> fields);
    /// True when any consumer is attached; callers may skip building costly fields otherwise.
    bool Enabled() const { return m_file || m_recording || !m_listeners.empty(); }

    static void AppendJsonString(std::string& out, std::string_view text);

private:
    friend class TraceText;
    const TraceClock* m_clock = nullptr;
    std::FILE* m_file = nullptr;
    bool m_unflushed = false;
    int m_writeError = 0;
    bool m_recording = false;
    std::vector<std::string> m_lines;
    // Each listener keeps its place while events are handed out: one may add or remove listeners (scripts
    // waiting for events do), and the call in progress must not move.
    struct Entry {
        int id; // 0 once removed during a hand-out
        std::unique_ptr<Listener> listener;
    };
    std::vector<Entry> m_listeners;
    int m_nextListener = 1;
    int m_handingOut = 0; // depth of Emit calls handing an event to listeners
    bool m_removed = false;
    std::string m_buffer;
    std::vector<std::unique_ptr<std::string>> m_texts; // lent by TraceText, innermost last
    std::size_t m_textsLent = 0;
};

/// A text buffer the trace lends for one event's field (an object's path), so building the field costs no
/// heap once the buffers have grown. Leases nest: each holder gets its own buffer until it goes.
class TraceText {
public:
    explicit TraceText(Trace& trace) : m_trace(trace) {
        if (trace.m_textsLent == trace.m_texts.size()) {
            trace.m_texts.push_back(std::make_unique<std::string>());
            trace.m_texts.back()->reserve(256); // deep paths fit from the start
        }
        m_text = trace.m_texts[trace.m_textsLent++].get();
        m_text->clear();
    }
    ~TraceText() { --m_trace.m_textsLent; }
    TraceText(const TraceText&) = delete;
    TraceText& operator=(const TraceText&) = delete;

    std::string& operator*() const { return *m_text; }
    std::string* operator->() const { return m_text; }

private:
    Trace& m_trace;
    std::string* m_text;
};

} // namespace engine
