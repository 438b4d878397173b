#pragma once

#include <SDL2/SDL.h>
#include <string>
#include <vector>

namespace window {

/// The SDL window with its OpenGL 3.3 core context.
class SdlWindow {
public:
    ~SdlWindow();
    /// False and `error` set (one line) when there is no display or no OpenGL 3.3.
    bool Open(int width, int height, bool resizable, std::string& error);
    SDL_Window* Handle() const { return m_window; }
    /// Drawable size in pixels.
    void Size(int& width, int& height) const;
    void Swap();
    /// Reads the back buffer as top-down RGB rows and writes a PNG.
    bool WritePng(const std::string& file, std::string& error) const;

private:
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
};

} // namespace window
