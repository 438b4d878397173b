/*
 * Turns engine events into single-line JSON objects stamped with the frame, game time and real
 * time of the attached clock. Emit builds the line in one shared buffer, then hands it to the
 * file, the recorded lines and the listeners, whichever of them are in use.
 */
#include "engine/core/Trace.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace engine {

namespace {

// JSON has no notation for NaN or infinity, so those are written as null to keep the line
// parseable.
void AppendNumber(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    fmt::format_to(std::back_inserter(out), "{}", v);
}

} // namespace

void Trace::AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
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

// Ids come from a counter and are not reused after a removal, so an old id cannot remove a newer
// listener.
int Trace::AddListener(Listener listener) {
    int id = m_nextListener++;
    m_listeners.emplace_back(id, std::move(listener));
    return id;
}

void Trace::RemoveListener(int id) {
    std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
}

void Trace::Emit(std::string_view kind, std::initializer_list<TraceField> fields) {
    if (!Enabled()) return;
    static const TraceClock kNoClock{};
    const TraceClock& when = m_clock ? *m_clock : kNoClock;

    // Clearing the shared buffer keeps its capacity, which spares an allocation for most events.
    std::string& out = m_buffer;
    out.clear();
    // Doubled braces are fmt's escape for a single one. A quit event in frame 3 could read
    // {"frame":3,"t":0.05,"rt":0.05,"kind":"quit"}.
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
        }
    }
    out += '}';

    if (m_file) {
        std::fwrite(out.data(), 1, out.size(), m_file);
        std::fputc('\n', m_file);
    }
    if (m_recording) m_lines.push_back(out);
    if (!m_listeners.empty()) {
        // A listener may add or remove listeners (scripts waiting for events do).
        auto listeners = m_listeners;
        // The listeners get their own copy of the line, because a listener that emits an event
        // itself refills the shared buffer.
        std::string line = out;
        TraceEvent event{when, kind, fields};
        for (auto& [id, listener] : listeners)
            listener(event, line);
    }
}

} // namespace engine
