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
    /// Reads and checks the whole file; false with `error` ("FILE: entry N ...") when anything in it is
    /// not as described, so a session never plays half a script.
    bool Load(const std::string& file, std::string& error);
    bool LoadText(const std::string& text, const std::string& name, std::string& error);
    /// Pushes the events due by `frame` (the frame about to run) onto SDL's queue.
    void Push(long long frame);
    /// Appends the events due by `frame` to `out` instead (no SDL needed); returns how many.
    std::size_t TakeDue(long long frame, std::vector<SDL_Event>& out);

private:
    struct Entry {
        long long frame = 0;
        SDL_Event event{};
    };
    std::vector<Entry> m_entries;
    std::size_t m_next = 0;
    std::vector<SDL_Event> m_due;
};

} // namespace window
