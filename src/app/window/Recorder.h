#pragma once

#include <string>
#include <vector>

namespace window {

/// Writes a window session as a busline-sim script: every player input as a step on the frame it reached
/// the game, and each frame's real time step, so the headless runner replays the session exactly.
class Recorder {
public:
    bool Active() const { return !m_file.empty(); }
    void Start(std::string file) { m_file = std::move(file); }
    /// `stepFields` is the step's JSON object text without braces and without its trigger.
    void Add(long long frame, const std::string& stepFields);
    void FrameTime(double dt) { m_frameTimes.push_back(dt); }
    bool Write(std::string& error) const;

private:
    std::string m_file;
    std::vector<std::string> m_steps;
    std::vector<double> m_frameTimes;
};

} // namespace window
