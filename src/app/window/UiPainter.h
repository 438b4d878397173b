#pragma once

#include "app/window/Gl.h"

#include <cstddef>
#include <string>

namespace window {

class UiRenderer;

/// Sends what a UiRenderer queued to the screen: its atlas as one texture, its quads in one draw call.
class UiPainter {
public:
    UiPainter() = default;
    UiPainter(const UiPainter&) = delete;
    UiPainter& operator=(const UiPainter&) = delete;
    ~UiPainter();
    /// Uploads the atlas of an initialised renderer.
    bool Init(const UiRenderer& ui, std::string& error);
    /// Draws everything queued and clears it; returns the draw calls made.
    int Flush(UiRenderer& ui, int width, int height);

private:
    GLuint m_program = 0, m_vao = 0, m_vbo = 0, m_texture = 0;
    GLint m_projection = -1;
    std::size_t m_capacity = 0;
};

} // namespace window
