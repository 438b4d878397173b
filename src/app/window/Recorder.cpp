/*
 * Collects steps and frame times in memory during a session and writes them as one JSON object at
 * the end.
 */
#include "app/window/Recorder.h"

#include "engine/core/Files.h"

#include <cstdio>
#include <sstream>

namespace window {

// The fields go in unescaped and must already be valid JSON: frame 12 with "do": "close_ad" gives
// {"frame": 12, "do": "close_ad"}.
void Recorder::Add(long long frame, const std::string& stepFields) {
    m_steps.push_back("{\"frame\": " + std::to_string(frame) + ", " + stepFields + "}");
}

bool Recorder::Write(std::string& error) const {
    std::ostringstream out;
    out << "{\"steps\": [\n";
    for (std::size_t i = 0; i < m_steps.size(); ++i)
        out << "  " << m_steps[i] << (i + 1 < m_steps.size() ? ",\n" : "\n");
    out << "],\n\"frame_times\": [";
    char buffer[40];
    for (std::size_t i = 0; i < m_frameTimes.size(); ++i) {
        // Seventeen digits give back the very same double.
        std::snprintf(buffer, sizeof buffer, "%.17g", m_frameTimes[i]);
        out << (i ? "," : "") << (i % 8 == 0 ? "\n  " : " ") << buffer;
    }
    out << "\n]}\n";
    if (engine::WriteWholeFile(m_file, out.str(), error)) return true;
    error = "the recording: " + error;
    return false;
}

} // namespace window
