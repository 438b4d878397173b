/*
 * Turns events into single JSON lines and delivers each to a file, an in-memory list and
 * listeners, in that order. Emit builds the line with the Append helpers, which keep it valid JSON
 * whatever the input. Listeners may emit, add or remove listeners while they run, so m_handingOut
 * tracks the nesting depth and removal is put off until the outermost delivery ends. The first
 * write error stays in m_writeError and stops further file output.
 */
#include "engine/base/Trace.h"

#include "engine/base/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fmt/format.h>

namespace engine {

namespace {

void AppendNumber(std::string& out, double v) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    fmt::format_to(std::back_inserter(out), "{}", v);
}

// Shortest form of the float itself, so 0.3f reads 0.3 and not as its double widening.
void AppendFloat(std::string& out, float v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    fmt::format_to(std::back_inserter(out), "{}", v);
}

// Bytes that are not UTF-8 become U+FFFD (written as an escape), so every line stays valid JSON and UTF-8.
void AppendValidUtf8(std::string& out, std::string_view text) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            out += text[pos++];
            continue;
        }
        // The loop relies on DecodeUtf8 moving pos past what it consumed; those bytes are then
        // copied or replaced as one unit.
        const char32_t cp = DecodeUtf8(text, pos);
        const std::string_view bytes = text.substr(start, pos - start);
        // A replacement character really present in the text decodes to the same code point, so
        // the bytes are compared too and a genuine one is copied unchanged.
        if (cp == kReplacementChar && bytes != kReplacement) {
            out += "\\ufffd";
        } else {
            out += bytes;
        }
    }
}

} // namespace

void Trace::AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            // A run of non-ASCII bytes is checked as a whole; escapes are all ASCII.
            std::size_t end = i;
            while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80)
                ++end;
            AppendValidUtf8(out, text.substr(i, end - i));
            // Stops on the last byte of the run, because the loop's own increment steps past it.
            i = end - 1;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                fmt::format_to(std::back_inserter(out), "\\u{:04x}", static_cast<unsigned>(c));
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

int Trace::AddListener(Listener listener) {
    int id = m_nextListener++;
    // The function lives on the heap, so growing the vector while that function is running does
    // not move it. Ids start at 1, which leaves 0 free to mark a removed entry.
    m_listeners.push_back({id, std::make_unique<Listener>(std::move(listener))});
    return id;
}

void Trace::RemoveListener(int id) {
    if (m_handingOut > 0) {
        // Freed once the hand-out is over: the listener may be the one running now.
        for (Entry& entry : m_listeners) {
            if (entry.id == id) {
                entry.id = 0;
                m_removed = true;
            }
        }
        return;
    }
    std::erase_if(m_listeners, [id](const Entry& entry) { return entry.id == id; });
}

void Trace::Emit(std::string_view kind, std::initializer_list<TraceField> fields) {
    if (!Enabled()) return;
    // With no clock set, events are stamped with zeros.
    static const TraceClock kNoClock{};
    const TraceClock& when = m_clock ? *m_clock : kNoClock;

    // A listener that emits gets its own line; the outer one is still being handed out.
    std::string nested;
    // Outer listeners still hold a view of m_buffer, so a nested event must not overwrite it. The
    // shared buffer otherwise keeps its capacity from one event to the next.
    std::string& out = m_handingOut > 0 ? nested : m_buffer;
    out.clear();
    fmt::format_to(std::back_inserter(out), "{{\"frame\":{},\"t\":", when.frame);
    AppendNumber(out, when.gameTime);
    out += ",\"rt\":";
    AppendNumber(out, when.realTime);
    out += ",\"kind\":";
    AppendJsonString(out, kind);
    for (const TraceField& field : fields) {
        out += ',';
        AppendJsonString(out, field.key);
        out += ':';
        const TraceValue& v = field.value;
        switch (v.type) {
        case TraceValue::Type::Int:
            fmt::format_to(std::back_inserter(out), "{}", v.i);
            break;
        case TraceValue::Type::Float:
            AppendNumber(out, v.f);
            break;
        case TraceValue::Type::Bool:
            out += v.i ? "true" : "false";
            break;
        case TraceValue::Type::Text:
            AppendJsonString(out, v.s);
            break;
        case TraceValue::Type::Null:
            out += "null";
            break;
        case TraceValue::Type::Vector:
            out += '[';
            AppendFloat(out, v.v[0]);
            out += ',';
            AppendFloat(out, v.v[1]);
            out += ',';
            AppendFloat(out, v.v[2]);
            out += ']';
            break;
        }
    }
    out += '}';

    if (m_file && m_writeError == 0) {
        // The newline is for the file alone; it is popped again so that recorded lines and
        // listeners get the bare JSON.
        out += '\n';
        // errno may be 0 after a short write, so EIO stands in to make sure the failure is
        // recorded.
        if (std::fwrite(out.data(), 1, out.size(), m_file) != out.size()) m_writeError = errno ? errno : EIO;
        out.pop_back();
        m_unflushed = true;
    }
    if (m_recording) m_lines.push_back(out);
    if (!m_listeners.empty()) {
        // The event only borrows the clock, kind and fields, so a listener must copy what it wants
        // to keep.
        const TraceEvent event{when, kind, fields};
        const std::string_view line = out;
        // Those added by a listener hear the next event, not this one.
        const std::size_t count = m_listeners.size();
        // A destructor does the cleanup so that the depth is also restored when a listener throws.
        // Only the outermost level sweeps out removed entries, as erasing earlier would shift the
        // indexes of loops still running.
        struct HandOut {
            Trace& trace;
            explicit HandOut(Trace& t) : trace(t) { ++trace.m_handingOut; }
            ~HandOut() {
                if (--trace.m_handingOut == 0 && trace.m_removed) {
                    trace.m_removed = false;
                    std::erase_if(trace.m_listeners, [](const Entry& entry) { return entry.id == 0; });
                }
            }
        } handOut(*this);
        // Indexes rather than iterators, because a listener that adds another may reallocate the
        // vector.
        for (std::size_t i = 0; i < count; ++i) {
            if (m_listeners[i].id == 0) continue;
            (*m_listeners[i].listener)(event, line);
        }
    }
}

bool Trace::Flush() {
    // Without new output since the last flush, this just reports the stored error state.
    if (m_file && m_unflushed && m_writeError == 0) {
        m_unflushed = false;
        if (std::fflush(m_file) != 0 || std::ferror(m_file)) m_writeError = errno ? errno : EIO;
    }
    return m_writeError == 0;
}

} // namespace engine
