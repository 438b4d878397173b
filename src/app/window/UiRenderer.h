#pragma once

#include "app/window/FontAtlas.h"
#include "app/window/Gl.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Component;
class GameObject;
class World;
struct Color;
struct RectArea;
} // namespace engine

namespace window {

/// What the pointer does to the widgets this frame, for their drawn state.
struct PointerState {
    const engine::GameObject* hovered = nullptr;
    const engine::GameObject* pressed = nullptr;
    const engine::GameObject* focused = nullptr; // the input field being typed into
    bool caretOn = false;
    std::string_view editText; // what is being typed into `focused`
};

/// One canvas on screen: canvas units to pixels (uniform scale, y up from the bottom-left).
struct CanvasView {
    const engine::GameObject* canvas = nullptr;
    float scale = 1;
    float width = 1920, height = 1080;
    float referenceWidth = 1920, referenceHeight = 1080;
};

/// Draws 2D quads and text in canvas units: every widget of every canvas in the order the scene gives,
/// then whatever overlays the window adds. All of it goes out as one draw call per texture.
class UiRenderer {
public:
    UiRenderer();
    ~UiRenderer();
    bool Init(std::string& error);

    /// Sizes each canvas to the screen (it keeps its reference size inside the screen's shape) and
    /// returns their views, in drawing order.
    const std::vector<CanvasView>& Layout(engine::World& world, int width, int height);
    /// Queues the widgets of every canvas laid out by the last Layout.
    void QueueWidgets(const PointerState& pointer);

    // Overlays, in screen-independent "overlay units": a 1920×1080 box fitted into the screen.
    void BeginOverlay(int width, int height);
    void Rect(float x, float y, float w, float h, const engine::Color& color);
    void Frame(float x, float y, float w, float h, float border, const engine::Color& fill,
               const engine::Color& edge);
    /// Text centred in the box (x, y, w, h), wrapped at `wrap` (0: no wrap), at `size` pixels per em.
    void Label(std::string_view text, float x, float y, float w, float h, float size,
               const engine::Color& color, float wrap = 0);
    /// The overlay box in screen pixels and its scale, for hit tests.
    float OverlayScale() const { return m_overlayScale; }
    float OverlayLeft() const { return m_overlayLeft; }
    float OverlayBottom() const { return m_overlayBottom; }

    /// Sends everything queued; returns the draw calls made.
    int Flush(int width, int height);

private:
    struct Vertex {
        float x, y, u, v, r, g, b, a;
    };
    struct Glyph;
    struct TextCache;

    void Widget(const engine::GameObject& object, const CanvasView& view, const PointerState& pointer);
    void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
              const engine::Color& c);
    void TextLines(const std::vector<std::string>& lines, float x, float y, float w, float h, float size,
                   const engine::Color& color);

    // Canvas units of the canvas being queued are mapped to pixels by these.
    float m_scale = 1, m_left = 0, m_bottom = 0;
    float m_overlayScale = 1, m_overlayLeft = 0, m_overlayBottom = 0;
    std::vector<CanvasView> m_canvases;
    std::vector<Vertex> m_vertices;
    std::unique_ptr<FontAtlas> m_atlas;
    std::unique_ptr<TextCache> m_cache;
    GLuint m_program = 0, m_vao = 0, m_vbo = 0, m_texture = 0;
    GLint m_projection = -1;
    std::size_t m_capacity = 0;
};

/// The canvas-space rectangle of a widget, mapped to screen pixels (y down from the top).
struct ScreenRect {
    float x0, y0, x1, y1;
    bool Contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
ScreenRect ToScreen(const engine::RectArea& area, const CanvasView& view, int screenHeight);

/// The topmost widget that takes the pointer at pixel (x, y), y down: a button, slider, input field or
/// pointer trigger, found from the object hit (a picture or label on top passes to the widget holding it;
/// a plain panel picture stops the pointer). nullptr when none.
const engine::Component* HitTest(const std::vector<CanvasView>& canvases, float x, float y, int screenHeight);

} // namespace window
