#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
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

/// Fills `out` with the world's canvases as they sit on a width × height screen (reusing its room).
void PlaceCanvasViews(engine::World& world, int width, int height, std::vector<CanvasView>& out);

/// A picture packed into the atlas: its texture coordinates, its size in pixels and the border (in pixels)
/// a nine-slice keeps unstretched (0: the picture stretches whole).
struct SpriteFrame {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    int width = 0, height = 0;
    int border = 0;
};

/// The widgets' pictures: every `assets/sprites/NAME.png` (NAME a plain name, see `app::PlainSpriteName`),
/// read once and packed with the font's glyphs into one texture, so the whole UI goes out in one draw call.
struct UiAtlas {
    int size = 2048;
    std::vector<std::uint8_t> rgba; // size × size, rows from the top
    std::unordered_map<std::string, SpriteFrame> sprites;
    const SpriteFrame* Find(std::string_view name) const;
};

/// Builds 2D quads and text in canvas units: every widget of every canvas in the order the scene gives,
/// then whatever overlays the window adds. Needs no display: `UiPainter` sends what it queued.
class UiRenderer {
public:
    struct Vertex {
        float x, y, u, v, r, g, b, a;
    };

    UiRenderer();
    ~UiRenderer();
    /// Reads the font and the sprites and packs the atlas.
    bool Init(const std::filesystem::path& assetsDir, std::string& error);
    const UiAtlas& Atlas() const;

    /// Sizes each canvas to the screen (it keeps its reference size inside the screen's shape) and
    /// returns their views, in drawing order.
    const std::vector<CanvasView>& Layout(engine::World& world, int width, int height);
    /// Queues the widgets of every canvas laid out by the last Layout.
    void QueueWidgets(const PointerState& pointer);

    // Overlays, in screen-independent "overlay units": a 1920×1080 box fitted into the screen.
    void BeginOverlay(int width, int height);
    /// Draws in screen pixels (y up) until the next BeginOverlay.
    void BeginScreen() { m_scale = 1, m_left = 0, m_bottom = 0; }
    void Rect(float x, float y, float w, float h, const engine::Color& color);
    void Frame(float x, float y, float w, float h, float border, const engine::Color& fill,
               const engine::Color& edge);
    /// A sprite in the box, tinted; nine-sliced when it has a border, its border drawn `border` units wide
    /// (0: as many units as it has pixels). False when there is no such sprite (nothing is drawn).
    bool Sprite(std::string_view name, float x, float y, float w, float h, const engine::Color& tint,
                float border = 0);
    /// Text centred in the box (x, y, w, h), wrapped at `wrap` (0: no wrap), at `size` pixels per em;
    /// an unwrapped line wider than the box is drawn smaller so it fits.
    void Label(std::string_view text, float x, float y, float w, float h, float size,
               const engine::Color& color, float wrap = 0);
    /// The overlay box in screen pixels and its scale, for hit tests.
    float OverlayScale() const { return m_overlayScale; }
    float OverlayLeft() const { return m_overlayLeft; }
    float OverlayBottom() const { return m_overlayBottom; }

    /// Everything queued since the last `Clear`, in screen pixels (y up).
    const std::vector<Vertex>& Vertices() const { return m_vertices; }
    void Clear() { m_vertices.clear(); }

private:
    struct Glyphs;
    struct TextCache;

    void Widget(const engine::GameObject& object, const CanvasView& view, const PointerState& pointer);
    void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
              const engine::Color& c);
    /// A sprite turned by `angle` radians about the centre of its box.
    void Turned(const SpriteFrame& s, float cx, float cy, float w, float h, float angle,
                const engine::Color& c);
    void NineSlice(const SpriteFrame& s, float x, float y, float w, float h, float border,
                   const engine::Color& c);
    void TextLines(const std::vector<std::string>& lines, float x, float y, float w, float h, float size,
                   const engine::Color& color);

    // Canvas units of the canvas being queued are mapped to pixels by these.
    float m_scale = 1, m_left = 0, m_bottom = 0;
    float m_overlayScale = 1, m_overlayLeft = 0, m_overlayBottom = 0;
    std::vector<CanvasView> m_canvases;
    std::vector<Vertex> m_vertices;
    std::unique_ptr<Glyphs> m_glyphs;
    std::unique_ptr<UiAtlas> m_atlas;
    std::unique_ptr<TextCache> m_cache;
    char m_counter[32] = {};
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
