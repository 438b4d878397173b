#include "app/window/UiRenderer.h"

#include "app/window/Mat4.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/input/DriveControl.h"
#include "engine/input/Input.h"
#include "engine/ui/Button.h"
#include "engine/ui/Font.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/PointerTrigger.h"
#include "engine/ui/Rect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace window {

namespace {

constexpr int kAtlasSize = FontAtlas::kSize;
constexpr float kBakeSize = FontAtlas::kBakeSize;

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uProjection;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uProjection * vec4(aPos, 0.0, 1.0);
}
)";

const char* kFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uAtlas;
out vec4 fragColor;
void main() { fragColor = vec4(vColor.rgb, vColor.a * texture(uAtlas, vUv).r); }
)";

engine::Color Shade(engine::Color c, float f) {
    return {c.r * f, c.g * f, c.b * f, c.a};
}

/// "SoundOffButton" -> "Sound Off": a label for buttons the scene gives no text.
std::string LabelFromName(std::string_view name) {
    for (std::string_view suffix : {"Button", "Btn", "button"}) {
        if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
            name.remove_suffix(suffix.size());
            break;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '_') {
            out += ' ';
            continue;
        }
        if (i > 0 && std::isupper(static_cast<unsigned char>(c)) &&
            std::islower(static_cast<unsigned char>(name[i - 1])))
            out += ' ';
        out += c;
    }
    return out;
}

/// A rectangle with nothing of its own that holds a label and does not fill the screen: a dialog or panel.
bool IsPanel(const engine::GameObject& object, const engine::RectArea& a, const CanvasView& view) {
    if (object.GetComponent<engine::Text>()) return false;
    if (a.width * a.height > 0.8f * view.referenceWidth * view.referenceHeight) return false;
    // A title or message of its own tells a panel from a row of buttons.
    for (std::size_t i = 0; i < object.ChildCount(); ++i) {
        if (object.Child(i)->GetComponent<engine::Text>() && !object.Child(i)->GetComponent<engine::Button>())
            return true;
    }
    return false;
}

bool HasTextBelow(const engine::GameObject& object) {
    if (object.GetComponent<engine::Text>()) return true;
    for (std::size_t i = 0; i < object.ChildCount(); ++i) {
        if (HasTextBelow(*object.Child(i))) return true;
    }
    return false;
}

} // namespace

/// Wrapped lines of labels, kept per widget until its text, size or width changes.
struct UiRenderer::TextCache {
    struct Entry {
        std::string text;
        float size = 0, wrap = 0;
        std::vector<std::string> lines;
    };
    std::unordered_map<const void*, Entry> entries;
    std::unordered_map<const void*, std::pair<std::string, std::string>> labels; // object -> name, label

    const std::string& Label(const engine::GameObject* object) {
        auto& [name, label] = labels[object];
        if (name != object->Name() || label.empty()) {
            name = object->Name();
            label = LabelFromName(name);
        }
        return label;
    }

    const std::vector<std::string>& Lines(const void* key, std::string_view text, float size, float wrap) {
        Entry& e = entries[key];
        if (e.text != text || e.size != size || e.wrap != wrap || (e.lines.empty() && !text.empty())) {
            e.text.assign(text);
            e.size = size;
            e.wrap = wrap;
            e.lines = engine::Font::Default().Wrap(text, size, wrap);
        }
        return e.lines;
    }
};

UiRenderer::UiRenderer() : m_cache(std::make_unique<TextCache>()) {}

UiRenderer::~UiRenderer() {
    if (!m_program) return;
    glDeleteTextures(1, &m_texture);
    glDeleteBuffers(1, &m_vbo);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteProgram(m_program);
}

bool UiRenderer::Init(std::string& error) {
    // The engine's checked font from the same assets folder; its stand-in when the file is bad.
    m_atlas = std::make_unique<FontAtlas>(engine::Font::Default());
    const std::vector<unsigned char>& pixels = m_atlas->Pixels();

    m_program = BuildProgram(kVertex, kFragment, error);
    if (!m_program) return false;
    m_projection = glGetUniformLocation(m_program, "uProjection");
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlasSize, kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
    // Mipmaps keep small labels from shimmering; the glyphs are baked large for the big ones.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenBuffers(1, &m_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(4 * sizeof(float)));
    glBindVertexArray(0);
    m_vertices.reserve(16384);
    return true;
}

namespace {

// The vehicle's scheme decides which on-screen driving controls a player sees and can press.
bool HiddenByScheme(const engine::GameObject& object) {
    const auto* control = object.GetComponent<engine::DriveControl>();
    if (!control) return false;
    const auto& input = object.World().Service<engine::InputSystem>();
    return !control->ShownIn(input.ChosenControlScheme());
}

void CollectCanvases(engine::GameObject& object, std::vector<engine::Canvas*>& out) {
    if (!object.ActiveInHierarchy()) return;
    if (auto* canvas = object.GetComponent<engine::Canvas>(); canvas && canvas->Enabled()) {
        out.push_back(canvas);
        return; // a canvas draws its whole subtree
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        CollectCanvases(*object.Child(i), out);
}

} // namespace

const std::vector<CanvasView>& UiRenderer::Layout(engine::World& world, int width, int height) {
    m_canvases.clear();
    static thread_local std::vector<engine::Canvas*> found;
    found.clear();
    for (const auto& root : world.Roots())
        CollectCanvases(*root, found);
    // Higher sorting orders draw later (on top); equal ones keep scene order.
    std::stable_sort(found.begin(), found.end(), [](const engine::Canvas* a, const engine::Canvas* b) {
        return a->SortingOrder() < b->SortingOrder();
    });
    for (engine::Canvas* canvas : found) {
        engine::Vec2 reference = canvas->ReferenceSize();
        if (!(reference.x > 0 && reference.y > 0)) reference = {1920, 1080};
        const float scale =
            std::min(static_cast<float>(width) / reference.x, static_cast<float>(height) / reference.y);
        CanvasView view;
        view.canvas = &canvas->gameObject();
        view.scale = scale > 0 ? scale : 1;
        view.referenceWidth = reference.x;
        view.referenceHeight = reference.y;
        view.width = static_cast<float>(width) / view.scale;
        view.height = static_cast<float>(height) / view.scale;
        canvas->SetSize({view.width, view.height});
        m_canvases.push_back(view);
    }
    return m_canvases;
}

void UiRenderer::QueueWidgets(const PointerState& pointer) {
    for (const CanvasView& view : m_canvases) {
        m_scale = view.scale;
        m_left = 0;
        m_bottom = 0;
        for (std::size_t i = 0; i < view.canvas->ChildCount(); ++i)
            Widget(*view.canvas->Child(i), view, pointer);
    }
}

void UiRenderer::Widget(const engine::GameObject& object, const CanvasView& view,
                        const PointerState& pointer) {
    if (!object.ActiveInHierarchy() || HiddenByScheme(object)) return;
    const auto* rect = object.GetComponent<engine::Rect>();
    if (rect) {
        const engine::RectArea a = rect->Area();
        const auto* image = object.GetComponent<engine::Image>();
        const auto* button = object.GetComponent<engine::Button>();
        const auto* trigger = object.GetComponent<engine::PointerTrigger>();
        const auto* slider = object.GetComponent<engine::Slider>();
        const auto* field = object.GetComponent<engine::InputField>();
        if (image && image->Enabled()) {
            engine::Color c = image->GetColor();
            if (button && !button->Interactable())
                c = Shade(c, 0.6f);
            else if (button && pointer.pressed == &object)
                c = Shade(c, 0.75f);
            else if (button && pointer.hovered == &object)
                c = Shade(c, 1.15f);
            Rect(a.x, a.y, a.width * image->FillAmount(), a.height, c);
        } else if (!button && !trigger && !slider && !field && IsPanel(object, a, view)) {
            // A bare rectangle grouping widgets reads as a panel: give it a plate to sit on.
            Frame(a.x, a.y, a.width, a.height, 6, {0.95f, 0.96f, 0.98f, 0.94f}, {0.1f, 0.3f, 0.6f, 1});
        } else if ((button && button->Enabled()) || (trigger && trigger->Enabled() && !slider && !field)) {
            engine::Color fill{0.13f, 0.47f, 0.86f, 1};
            if (button && !button->Interactable())
                fill = {0.45f, 0.47f, 0.5f, 1};
            else if (pointer.pressed == &object)
                fill = {0.08f, 0.33f, 0.65f, 1};
            else if (pointer.hovered == &object)
                fill = {0.25f, 0.6f, 0.98f, 1};
            Frame(a.x, a.y, a.width, a.height, std::min(6.0f, a.height * 0.08f), fill,
                  {0.04f, 0.12f, 0.3f, 1});
        }
        if (slider && slider->Enabled()) {
            const float t = slider->NormalizedValue();
            const float cy = a.y + a.height * 0.5f, th = std::max(8.0f, a.height * 0.25f);
            Rect(a.x, cy - th / 2, a.width, th, {0.2f, 0.22f, 0.26f, 1});
            Rect(a.x, cy - th / 2, a.width * t, th, {0.2f, 0.75f, 0.35f, 1});
            const float knob = std::max(24.0f, a.height * 0.8f);
            Frame(a.x + a.width * t - knob / 2, cy - knob / 2, knob, knob, 4, {0.95f, 0.95f, 0.95f, 1},
                  {0.2f, 0.2f, 0.25f, 1});
        }
        if (field && field->Enabled()) {
            const bool focused = pointer.focused == &object;
            Frame(a.x, a.y, a.width, a.height, 4, {1, 1, 1, 1},
                  focused ? engine::Color{0.2f, 0.55f, 1, 1} : engine::Color{0.5f, 0.5f, 0.55f, 1});
            const float size = std::max(12.0f, a.height * 0.5f);
            std::string_view text = focused ? pointer.editText : std::string_view(field->GetText());
            const auto& lines = m_cache->Lines(field, text, size, 0);
            TextLines(lines, a.x + 12, a.y, a.width - 24, a.height, size, {0.05f, 0.05f, 0.08f, 1});
            if (focused && pointer.caretOn) {
                const float w = engine::Font::Default().Advance(text, size);
                const float cx = a.x + 12 + std::min(a.width - 24, (a.width - 24 + w) / 2);
                Rect(cx + 2, a.y + a.height * 0.2f, 3, a.height * 0.6f, {0.05f, 0.05f, 0.08f, 1});
            }
        }
        if (const auto* text = object.GetComponent<engine::Text>(); text && text->Enabled() && !field) {
            const auto& lines = m_cache->Lines(text, text->GetText(), text->FontSize(), text->WrapWidth());
            TextLines(lines, a.x, a.y, a.width, a.height, text->FontSize(), text->GetColor());
        } else if ((button || (trigger && !slider && !field)) && !HasTextBelow(object)) {
            float size = std::clamp(a.height * 0.36f, 14.0f, 44.0f);
            const std::string& label = m_cache->Label(&object);
            // Long names shrink to fit their button.
            const float wide = engine::Font::Default().Advance(label, size);
            if (wide > a.width * 0.88f && wide > 0) size *= a.width * 0.88f / wide;
            const auto& lines = m_cache->Lines(&object, label, size, 0);
            TextLines(lines, a.x, a.y, a.width, a.height, size, {1, 1, 1, 1});
        }
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        Widget(*object.Child(i), view, pointer);
}

void UiRenderer::BeginOverlay(int width, int height) {
    const float scale = std::min(width / 1920.0f, height / 1080.0f);
    m_overlayScale = scale;
    m_overlayLeft = (width - 1920.0f * scale) / 2;
    m_overlayBottom = (height - 1080.0f * scale) / 2;
    m_scale = scale;
    m_left = m_overlayLeft;
    m_bottom = m_overlayBottom;
}

void UiRenderer::Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                      const engine::Color& c) {
    const float X0 = m_left + x0 * m_scale, X1 = m_left + x1 * m_scale;
    const float Y0 = m_bottom + y0 * m_scale, Y1 = m_bottom + y1 * m_scale;
    const Vertex a{X0, Y0, u0, v1, c.r, c.g, c.b, c.a}, b{X1, Y0, u1, v1, c.r, c.g, c.b, c.a};
    const Vertex d{X0, Y1, u0, v0, c.r, c.g, c.b, c.a}, e{X1, Y1, u1, v0, c.r, c.g, c.b, c.a};
    m_vertices.push_back(a), m_vertices.push_back(b), m_vertices.push_back(e);
    m_vertices.push_back(a), m_vertices.push_back(e), m_vertices.push_back(d);
}

void UiRenderer::Rect(float x, float y, float w, float h, const engine::Color& color) {
    if (w <= 0 || h <= 0 || color.a <= 0) return;
    Quad(x, y, x + w, y + h, m_atlas->WhiteU(), m_atlas->WhiteV(), m_atlas->WhiteU(), m_atlas->WhiteV(),
         color);
}

void UiRenderer::Frame(float x, float y, float w, float h, float border, const engine::Color& fill,
                       const engine::Color& edge) {
    Rect(x, y, w, h, edge);
    Rect(x + border, y + border, w - 2 * border, h - 2 * border, fill);
    // A lighter top half reads as a raised plate.
    Rect(x + border, y + h / 2, w - 2 * border, h / 2 - border, {1, 1, 1, 0.08f * fill.a});
}

void UiRenderer::Label(std::string_view text, float x, float y, float w, float h, float size,
                       const engine::Color& color, float wrap) {
    // Overlay labels are keyed by their text's storage, which the window keeps steady between frames.
    const auto& lines = m_cache->Lines(text.data(), text, size, wrap);
    TextLines(lines, x, y, w, h, size, color);
}

void UiRenderer::TextLines(const std::vector<std::string>& lines, float x, float y, float w, float h,
                           float size, const engine::Color& color) {
    if (lines.empty() || size <= 0) return;
    const engine::Font& font = engine::Font::Default();
    const float lineHeight = font.LineHeight(size);
    const float ascent = font.Ascent(size);
    const float k = size / kBakeSize;
    const float total = lineHeight * static_cast<float>(lines.size());
    float baseline = y + h / 2 + total / 2 - ascent;
    for (const std::string& line : lines) {
        float pen = x + (w - font.Advance(line, size)) / 2;
        std::size_t i = 0;
        char32_t prev = 0;
        while (i < line.size()) {
            // Decode one UTF-8 sequence; anything broken shows as '?'.
            const auto c0 = static_cast<unsigned char>(line[i]);
            char32_t cp = '?';
            int len = 1;
            if (c0 < 0x80)
                cp = c0;
            else if ((c0 >> 5) == 6 && i + 1 < line.size())
                cp = ((c0 & 0x1F) << 6) | (line[i + 1] & 0x3F), len = 2;
            else if ((c0 >> 4) == 14 && i + 2 < line.size())
                cp = ((c0 & 0x0F) << 12) | ((line[i + 1] & 0x3F) << 6) | (line[i + 2] & 0x3F), len = 3;
            else if ((c0 >> 3) == 30)
                len = 4;
            i += static_cast<std::size_t>(len);
            if (prev) pen += m_atlas->Kern(prev, cp) * k;
            const FontAtlas::Glyph* g = &m_atlas->Find(cp);
            if (cp != ' ') {
                Quad(pen + g->xoff * k, baseline - g->yoff2 * k, pen + g->xoff2 * k, baseline - g->yoff * k,
                     g->x0 / static_cast<float>(kAtlasSize), g->y0 / static_cast<float>(kAtlasSize),
                     g->x1 / static_cast<float>(kAtlasSize), g->y1 / static_cast<float>(kAtlasSize), color);
            }
            pen += g->xadvance * k;
            prev = cp;
        }
        baseline -= lineHeight;
    }
}

int UiRenderer::Flush(int width, int height) {
    if (m_vertices.empty()) return 0;
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(m_program);
    const Mat4 projection = Mat4::Ortho(0, static_cast<float>(width), 0, static_cast<float>(height));
    glUniformMatrix4fv(m_projection, 1, GL_FALSE, projection.m);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    if (m_vertices.size() > m_capacity) {
        m_capacity = m_vertices.size() * 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_capacity * sizeof(Vertex)), nullptr,
                     GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(m_vertices.size() * sizeof(Vertex)),
                    m_vertices.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(m_vertices.size()));
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    m_vertices.clear();
    return 1;
}

ScreenRect ToScreen(const engine::RectArea& area, const CanvasView& view, int screenHeight) {
    const float h = static_cast<float>(screenHeight);
    return {area.x * view.scale, h - (area.y + area.height) * view.scale, (area.x + area.width) * view.scale,
            h - area.y * view.scale};
}

namespace {

void HitObject(const engine::GameObject& object, const CanvasView& view, float x, float y, int screenHeight,
               const engine::GameObject*& top) {
    if (!object.ActiveInHierarchy() || HiddenByScheme(object)) return;
    if (const auto* rect = object.GetComponent<engine::Rect>()) {
        const bool takes = object.GetComponent<engine::Image>() || object.GetComponent<engine::Button>() ||
                           object.GetComponent<engine::Slider>() ||
                           object.GetComponent<engine::InputField>() ||
                           object.GetComponent<engine::PointerTrigger>();
        if (takes && ToScreen(rect->Area(), view, screenHeight).Contains(x, y)) top = &object;
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        HitObject(*object.Child(i), view, x, y, screenHeight, top);
}

} // namespace

const engine::Component* HitTest(const std::vector<CanvasView>& canvases, float x, float y,
                                 int screenHeight) {
    const engine::GameObject* top = nullptr;
    for (const CanvasView& view : canvases) {
        for (std::size_t i = 0; i < view.canvas->ChildCount(); ++i)
            HitObject(*view.canvas->Child(i), view, x, y, screenHeight, top);
    }
    // The pointer goes to the widget holding what it hit: a picture inside a button presses the button.
    for (const engine::GameObject* o = top; o; o = o->Parent()) {
        if (auto* c = o->GetComponent<engine::Button>(); c && c->Enabled()) return c;
        if (auto* c = o->GetComponent<engine::Slider>(); c && c->Enabled()) return c;
        if (auto* c = o->GetComponent<engine::InputField>(); c && c->Enabled()) return c;
        if (auto* c = o->GetComponent<engine::PointerTrigger>(); c && c->Enabled()) return c;
        if (o->GetComponent<engine::Canvas>()) break;
    }
    return nullptr;
}

} // namespace window
