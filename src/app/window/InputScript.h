#pragma once

#include <SDL2/SDL.h>
#include <string>
#include <vector>

namespace window {

/// A player played from a file: SDL events (keys held and let go, pointer presses at pixels) pushed on
/// the frames the file names, so a window session can be repeated exactly, as a test does.
/// [{"frame": 30, "key": "W", "down": true}, {"frame": 60, "click": [640, 650]}, {"frame": 90, "quit": true}]
class InputScript {
public:
    bool Load(const std::string& file, std::string& error);
    /// Pushes the events due by `frame` (the frame about to run) onto SDL's queue.
    void Push(long long frame);

private:
    struct Entry {
        long long frame = 0;
        SDL_Event event{};
    };
    std::vector<Entry> m_entries;
    std::size_t m_next = 0;
};

} // namespace window
