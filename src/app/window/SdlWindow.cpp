/*
 * Opens a window with an OpenGL context, swaps its buffers and saves the back buffer as a PNG.
 * Open must succeed before the other calls, as they use the window it creates and the context it
 * leaves current. Open goes from the video subsystem through the context attributes to the window
 * and then the context, and stops at the first failure with one line in `error`. What it had
 * created by then stays in the members for the destructor.
 */
#include "app/window/SdlWindow.h"

#include "app/window/Gl.h"
#include "engine/core/Files.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8
#include <stb/stb_image_write.h>

namespace window {

// The context goes before the window it was made for, and both before the video subsystem; either
// is null when Open stopped early.
SdlWindow::~SdlWindow() {
    if (m_context) SDL_GL_DeleteContext(m_context);
    if (m_window) SDL_DestroyWindow(m_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlWindow::Open(int width, int height, bool resizable, std::string& error) {
#ifdef __EMSCRIPTEN__
    // The page's canvas is the display.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no canvas (") + SDL_GetError() + ")";
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
    // Setting SDL_VIDEODRIVER passes this check and the driver check below, so a run can ask for a
    // hidden driver by name.
    if (!SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY") && !SDL_getenv("SDL_VIDEODRIVER")) {
        error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("no display (") + SDL_GetError() + ")";
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing; a player asked for a window.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") && !SDL_getenv("SDL_VIDEODRIVER")) {
        error = "no display (video driver \"" + driver + "\" shows nothing)";
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
    // SDL reads these attributes when the window and context are created, so they must be set
    // first.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (resizable) flags |= SDL_WINDOW_RESIZABLE;
    m_window =
        SDL_CreateWindow("Busline", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!m_window) {
        error = std::string("cannot open a window (") + SDL_GetError() + ")";
        return false;
    }
    m_context = SDL_GL_CreateContext(m_window);
    if (!m_context) {
        error = std::string("no OpenGL 3.3 core context (") + SDL_GetError() + ")";
        return false;
    }
#ifndef __EMSCRIPTEN__
    // epoxy gives ten times the major version plus the minor: 3.1 comes as 31, is refused and is
    // printed as "3.1".
    if (epoxy_gl_version() < 33) {
        error = "OpenGL 3.3 is needed, the driver offers " + std::to_string(epoxy_gl_version() / 10) + "." +
                std::to_string(epoxy_gl_version() % 10);
        return false;
    }
#endif
    SDL_GL_SetSwapInterval(1);
    return true;
}

void SdlWindow::Size(int& width, int& height) const {
    SDL_GL_GetDrawableSize(m_window, &width, &height);
}

void SdlWindow::Swap() {
    SDL_GL_SwapWindow(m_window);
}

bool SdlWindow::WritePng(const std::string& file, std::string& error) const {
    int w = 0, h = 0;
    Size(w, h);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    // Rows are packed without padding: at 1281 pixels a row is 3843 bytes, which the default
    // alignment of 4 would stretch to 3844, past the buffer's end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Must run before Swap, which leaves the back buffer's contents undefined.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL returns the bottom row first, PNG stores the top row first.
    stbi_flip_vertically_on_write(1);
    std::string png;
    auto append = [](void* to, void* data, int size) {
        static_cast<std::string*>(to)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    if (!stbi_write_png_to_func(append, &png, w, h, 3, pixels.data(), w * 3)) {
        error = "cannot encode the screenshot \"" + file + "\"";
        return false;
    }
    return engine::WriteWholeFile(file, png, error);
}

} // namespace window
