/*
 * Turns a world's canvases into textured triangles in window pixels, queued in m_vertices for a
 * painter. Init packs the font's glyphs and the sprite folder into one atlas, so a single texture
 * serves the whole interface. Layout stores the canvas views, and QueueWidgets then walks them,
 * parents before children, so later quads cover earlier ones. BeginOverlay changes the scale and
 * origin that Quad and Turned apply, for drawing in a 1920 by 1080 space. HitTest walks the
 * objects in the same order as the drawing, so the pointer finds what was painted on top.
 */
#include "app/window/UiRenderer.h"

#include "app/common/ScreenLayout.h"
#include "app/common/SpriteNames.h"
#include "app/window/FontAtlas.h"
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

// The sprite packer; the glyphs come baked from FontAtlas, out of the engine's checked font.
#define STB_RECT_PACK_IMPLEMENTATION
#define STBRP_STATIC
#include <stb/stb_rect_pack.h>
// Sprites are read here too; static, so the scene renderer's own copy does not clash.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stb/stb_image.h>
#include <unordered_map>

namespace window {

namespace {

constexpr int kGlyphBlock = FontAtlas::kSize; // the glyphs are packed into a block of this side
constexpr int kSpritePad = 2; // empty pixels round each sprite, so filtering never reaches a neighbour
constexpr float kBakeSize = FontAtlas::kBakeSize;

// Scales the colour but not the alpha. A factor above one is not clamped here, so a bright channel
// can pass 1.
engine::Color Shade(engine::Color c, float f) {
    return {c.r * f, c.g * f, c.b * f, c.a};
}

/// "SoundOffButton" -> "Sound Off": a label for buttons the scene gives no text.
std::string LabelFromName(std::string_view name) {
    // At most one suffix is removed, and only from a longer name, so an object called just
    // "Button" keeps its name as label.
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
        // A space goes in only where a capital follows a small letter, so a run of capitals stays
        // together: "HUDMenu" is left as it is, while "MainMenu" becomes "Main Menu".
        if (i > 0 && std::isupper(static_cast<unsigned char>(c)) &&
            std::islower(static_cast<unsigned char>(name[i - 1])))
            out += ' ';
        out += c;
    }
    return out;
}

// Compares areas, not sides: on a 1920 by 1080 reference the limit is 1,658,880 units, so 1700 by
// 1000 counts as covering the screen and 1600 by 1000 does not.
bool Covers(const engine::RectArea& a, const CanvasView& view) {
    return a.width * a.height > 0.8f * view.referenceWidth * view.referenceHeight;
}

/// A rectangle with nothing of its own that holds a label and does not fill the screen: a dialog or panel.
bool IsPanel(const engine::GameObject& object, const engine::RectArea& a, const CanvasView& view) {
    if (object.GetComponent<engine::Text>()) return false;
    if (Covers(a, view)) return false;
    // A title or message of its own tells a panel from a row of buttons.
    for (std::size_t i = 0; i < object.ChildCount(); ++i) {
        if (object.Child(i)->GetComponent<engine::Text>() && !object.Child(i)->GetComponent<engine::Button>())
            return true;
    }
    return false;
}

// Whether the object sits straight on a page that fills the screen (no dialog of its own around it).
bool OnPage(const engine::GameObject& object, const CanvasView& view) {
    // The parent must be a bare rectangle: a parent with an image or button already gives its
    // children a background, so the text needs no plate of its own.
    const engine::GameObject* parent = object.Parent();
    const auto* rect = parent ? parent->GetComponent<engine::Rect>() : nullptr;
    if (!rect || parent->GetComponent<engine::Image>() || parent->GetComponent<engine::Button>())
        return false;
    return Covers(rect->Area(), view);
}

// Searches the whole subtree, whether or not the texts found are active. Widget uses it to avoid
// writing a label made from the object's name over one the scene supplies.
bool HasTextBelow(const engine::GameObject& object) {
    if (object.GetComponent<engine::Text>()) return true;
    for (std::size_t i = 0; i < object.ChildCount(); ++i) {
        if (HasTextBelow(*object.Child(i))) return true;
    }
    return false;
}

} // namespace

struct UiRenderer::Glyphs {
    std::unique_ptr<FontAtlas> font;
    int left = 0, top = 0; // where the glyph block sits in the atlas
    // Texture coordinates of the point Rect samples for flat colours. Using the glyph block for
    // this lets plain rectangles share the draw call with text and sprites.
    float whiteU = 0, whiteV = 0;
};

const SpriteFrame* UiAtlas::Find(std::string_view name) const {
    // An empty name means no sprite was chosen; callers treat the null like a missing picture and
    // draw their fallback.
    if (name.empty()) return nullptr;
    // One reused key keeps its capacity, so a lookup allocates nothing after the first long name.
    thread_local std::string key;
    key.assign(name);
    const auto it = sprites.find(key);
    return it == sprites.end() ? nullptr : &it->second;
}

/// Wrapped lines of labels, kept per widget until its text, size or width changes.
struct UiRenderer::TextCache {
    struct Entry {
        std::string text;
        float size = 0, wrap = 0;
        std::vector<std::string> lines;
    };
    // Keyed by address: a text component, an input field, a byte inside that field for its
    // counter, or a game object for its button label. Fill compares the contents as well, so an
    // address reused by another object does not bring back old lines.
    std::unordered_map<const void*, Entry> entries;
    // Overlay labels by their text's storage and size: one text drawn at two sizes in a frame (the two
    // banners' labels) keeps two entries instead of wrapping again twice a frame.
    struct LabelKey {
        const void* text;
        float size, wrap;
        bool operator==(const LabelKey&) const = default;
    };
    struct LabelHash {
        std::size_t operator()(const LabelKey& k) const {
            return std::hash<const void*>()(k.text) ^ (std::hash<float>()(k.size) * 31) ^
                   (std::hash<float>()(k.wrap) * 131);
        }
    };
    std::unordered_map<LabelKey, Entry, LabelHash> labelEntries;
    std::unordered_map<const void*, std::pair<std::string, std::string>> labels; // object -> name, label

    // The name is stored beside the label so that renaming the object rebuilds it. The returned
    // reference points into the map and stays valid when other labels are added.
    const std::string& Label(const engine::GameObject* object) {
        auto& [name, label] = labels[object];
        if (name != object->Name() || label.empty()) {
            name = object->Name();
            label = LabelFromName(name);
        }
        return label;
    }

    const std::vector<std::string>& LabelLines(std::string_view text, float size, float wrap) {
        // Sizes follow the window's size: a window resized many times starts over rather than grow.
        if (labelEntries.size() > 512) labelEntries.clear();
        // The clear above frees every stored line list, so a reference returned by an earlier call
        // must not be kept across another one. UiRenderer::Label uses its lines up before it
        // returns.
        return Fill(labelEntries[{text.data(), size, wrap}], text, size, wrap);
    }

    const std::vector<std::string>& Lines(const void* key, std::string_view text, float size, float wrap) {
        return Fill(entries[key], text, size, wrap);
    }

    static const std::vector<std::string>& Fill(Entry& e, std::string_view text, float size, float wrap) {
        // Wrapping measures text and allocates strings, so it runs only when an input differs from
        // the stored one. The last test retries an entry that holds no lines although its text is
        // not empty.
        if (e.text != text || e.size != size || e.wrap != wrap || (e.lines.empty() && !text.empty())) {
            e.text.assign(text);
            e.size = size;
            e.wrap = wrap;
            e.lines = engine::Font::Default().Wrap(text, size, wrap);
        }
        return e.lines;
    }
};

UiRenderer::UiRenderer()
    : m_glyphs(std::make_unique<Glyphs>()), m_atlas(std::make_unique<UiAtlas>()),
      m_cache(std::make_unique<TextCache>()) {}

UiRenderer::~UiRenderer() = default;

const UiAtlas& UiRenderer::Atlas() const {
    return *m_atlas;
}

namespace {

struct LoadedSprite {
    std::string name;
    int width = 0, height = 0, border = 0;
    std::vector<std::uint8_t> rgba;
};

// Every plain-named picture of the folder, sorted by name so the packing is the same on every run.
std::vector<LoadedSprite> ReadSprites(const std::filesystem::path& dir) {
    std::vector<LoadedSprite> out;
    std::error_code ec;
    // A missing folder is not an error: the list stays empty and widgets fall back to drawn shapes
    // where they have them.
    if (!std::filesystem::is_directory(dir, ec)) return out;
    std::unordered_map<std::string, int> borders;
    {
        std::ifstream in(dir / "nine-slice.txt");
        std::string name;
        int border = 0;
        // Reads pairs of sprite name and border in pixels, and stops at the first pair that does
        // not parse. A name listed twice keeps its last border; without the file every border
        // stays zero.
        while (in >> name >> border)
            borders[name] = std::clamp(border, 0, app::kMaxSpriteSide / 2);
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const auto& file = entry.path();
        if (file.extension() != ".png" || !entry.is_regular_file(ec)) continue;
        const std::string name = file.stem().string();
        // The size is checked before decoding, so a huge file is never loaded. When the size
        // cannot be read, file_size returns the largest value of its type and the picture is
        // skipped as well.
        if (!app::PlainSpriteName(name) || entry.file_size(ec) > app::kMaxSpriteBytes) continue;
        int w = 0, h = 0, channels = 0;
        // The last argument asks for four channels whatever the file holds, so the copy below can
        // count on width * height * 4 bytes.
        unsigned char* pixels = stbi_load(file.string().c_str(), &w, &h, &channels, 4);
        if (!pixels) continue;
        if (w > 0 && h > 0 && w <= app::kMaxSpriteSide && h <= app::kMaxSpriteSide) {
            LoadedSprite s{name, w, h, 0, {}};
            s.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
            // A border may not pass half of either side, or the opposite corners would overlap in
            // the picture: 40 on a 60 by 100 sprite becomes 30.
            if (auto it = borders.find(name); it != borders.end())
                s.border = std::min({it->second, w / 2, h / 2});
            out.push_back(std::move(s));
        }
        // Reached for pictures of a refused size too, since the decoder's buffer has to be freed
        // on both paths; the accepted ones were copied above.
        stbi_image_free(pixels);
    }
    std::sort(out.begin(), out.end(),
              [](const LoadedSprite& a, const LoadedSprite& b) { return a.name < b.name; });
    return out;
}

} // namespace

// Fails only when the glyph block does not fit. Has to run before any widget is queued, because
// Rect and TextLines read the glyph positions set here. A painter uploads the atlas as it stands
// at that moment, so its own Init comes after this one.
bool UiRenderer::Init(const std::filesystem::path& assetsDir, std::string& error) {
    // The engine's checked font (the same assets folder); its stand-in's blocks when the file is bad.
    Glyphs& g = *m_glyphs;
    g.font = std::make_unique<FontAtlas>(engine::Font::Default());
    const std::vector<unsigned char>& glyphPixels = g.font->Pixels();

    // One texture for glyphs and sprites: the glyph block is the first rectangle packed.
    std::vector<LoadedSprite> sprites = ReadSprites(assetsDir / "sprites");
    UiAtlas& atlas = *m_atlas;
    const int size = atlas.size;
    // Id 0 is the glyph block and id i + 1 is sprite i. The copy loop below goes from a packed
    // rectangle back to its picture through this id.
    std::vector<stbrp_rect> rects(sprites.size() + 1);
    rects[0].id = 0, rects[0].w = kGlyphBlock, rects[0].h = kGlyphBlock;
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        rects[i + 1].id = static_cast<int>(i + 1);
        // A 100 by 50 sprite reserves 104 by 54 pixels and is copied 2 pixels in from each edge;
        // the ring around it stays transparent.
        rects[i + 1].w = sprites[i].width + 2 * kSpritePad;
        rects[i + 1].h = sprites[i].height + 2 * kSpritePad;
    }
    // With one node per pixel of width the packer can place rectangles at exact widths; with fewer
    // it may round them up and waste room.
    std::vector<stbrp_node> nodes(static_cast<std::size_t>(size));
    stbrp_context packer{};
    stbrp_init_target(&packer, size, size, nodes.data(), static_cast<int>(nodes.size()));
    stbrp_pack_rects(&packer, rects.data(), static_cast<int>(rects.size()));
    atlas.rgba.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4, 0);
    auto at = [&](int x, int y) {
        return &atlas.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                            static_cast<std::size_t>(x)) *
                           4];
    };
    // Stored premultiplied: filtering then never darkens the edges of a picture.
    for (const stbrp_rect& r : rects) {
        // A sprite that found no room is simply left out of the map, so Find returns null for it
        // as for a name that never existed.
        if (!r.was_packed) continue;
        if (r.id == 0) {
            g.left = r.x, g.top = r.y;
            for (int y = 0; y < kGlyphBlock; ++y) {
                for (int x = 0; x < kGlyphBlock; ++x) {
                    const std::uint8_t a = glyphPixels[static_cast<std::size_t>(y * kGlyphBlock + x)];
                    std::uint8_t* p = at(r.x + x, r.y + y);
                    // The font gives one coverage value per pixel. Writing it to all four channels
                    // makes white premultiplied by coverage, which the vertex colour then tints.
                    p[0] = p[1] = p[2] = p[3] = a;
                }
            }
            continue;
        }
        const LoadedSprite& s = sprites[static_cast<std::size_t>(r.id - 1)];
        const int x0 = r.x + kSpritePad, y0 = r.y + kSpritePad;
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                const std::uint8_t* q =
                    &s.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) +
                             static_cast<std::size_t>(x)) *
                            4];
                std::uint8_t* p = at(x0 + x, y0 + y);
                // Adding 127 before the division rounds to the nearest value: a channel of 200 at
                // alpha 128 gives (25600 + 127) / 255 = 100.
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<std::uint8_t>((q[c] * q[3] + 127) / 255);
                p[3] = q[3];
            }
        }
        // The coordinates run along the outer pixel edges of the picture without its padding, so a
        // quad shows the whole sprite and nothing of the ring.
        const float k = 1.0f / static_cast<float>(size);
        atlas.sprites[s.name] = {static_cast<float>(x0) * k,
                                 static_cast<float>(y0) * k,
                                 static_cast<float>(x0 + s.width) * k,
                                 static_cast<float>(y0 + s.height) * k,
                                 s.width,
                                 s.height,
                                 s.border};
    }
    if (!rects[0].was_packed) {
        error = "the widget atlas has no room for the font";
        return false;
    }
    // A point 8 pixels in from the block's right and bottom edges. Flat rectangles take all their
    // vertices from it, so FontAtlas has to keep full coverage there and around it.
    g.whiteU = (static_cast<float>(g.left) + kGlyphBlock - 8.0f) / static_cast<float>(size);
    g.whiteV = (static_cast<float>(g.top) + kGlyphBlock - 8.0f) / static_cast<float>(size);
    m_vertices.reserve(16384);
    return true;
}

namespace {

// The vehicle's scheme decides which on-screen driving controls a player sees and can press.
bool HiddenByScheme(const engine::GameObject& object) {
    // Objects without a driving control are never hidden by this test. Widget and HitObject both
    // use it, so a control that is not shown cannot be pressed either.
    const auto* control = object.GetComponent<engine::DriveControl>();
    if (!control) return false;
    const auto& input = object.World().Service<engine::InputSystem>();
    return !control->ShownIn(input.ChosenControlScheme());
}

} // namespace

// Refills `out` rather than appending, in the order PlaceCanvases gives, which is both the paint
// order and the order HitTest searches. Each view points at the live canvas object, so the list
// has to be rebuilt before use when canvases are destroyed.
void PlaceCanvasViews(engine::World& world, int width, int height, std::vector<CanvasView>& out) {
    out.clear();
    for (const app::CanvasPlacement& p : app::PlaceCanvases(world, width, height)) {
        CanvasView view;
        view.canvas = &p.canvas->gameObject();
        view.scale = p.scale;
        view.width = p.width;
        view.height = p.height;
        view.referenceWidth = p.referenceWidth;
        view.referenceHeight = p.referenceHeight;
        out.push_back(view);
    }
}

// Stores the views that QueueWidgets reads, so it has to run first, and again after the window is
// resized. The returned reference is to that same list and changes with the next call.
const std::vector<CanvasView>& UiRenderer::Layout(engine::World& world, int width, int height) {
    PlaceCanvasViews(world, width, height, m_canvases);
    return m_canvases;
}

// Canvas coordinates start at the window's lower left corner, hence the zero origin. The scale and
// origin are shared with overlay drawing, so BeginOverlay has to be called again after this before
// anything is drawn in overlay space.
void UiRenderer::QueueWidgets(const PointerState& pointer) {
    for (const CanvasView& view : m_canvases) {
        m_scale = view.scale;
        m_left = 0;
        m_bottom = 0;
        for (std::size_t i = 0; i < view.canvas->ChildCount(); ++i)
            Widget(*view.canvas->Child(i), view, pointer);
    }
}

namespace {

constexpr engine::Color kButtonBlue{0.13f, 0.47f, 0.86f, 1};
constexpr engine::Color kInk{0.05f, 0.05f, 0.08f, 1};

/// The sprite a driving control shows, by what it drives.
const char* DriveSprite(const engine::DriveControl& control) {
    // Any other control name gives null, and Widget then draws a plain plate in place of a
    // picture.
    if (control.control == "left") return "IconLeft";
    if (control.control == "right") return "IconRight";
    if (control.control == "throttle") return "PedalThrottle";
    if (control.control == "brake") return "PedalBrake";
    if (control.control == "wheel") return "SteeringWheel";
    return nullptr;
}

// The largest box of the sprite's shape inside (x, y, w, h), centred.
engine::RectArea Fitted(const SpriteFrame& s, float x, float y, float w, float h) {
    // The smaller ratio wins so that neither side overflows: a 100 by 50 sprite in a 200 by 200
    // box scales by 2 to 200 by 100 and sits 50 from the bottom. ReadSprites refuses empty
    // pictures, so the divisors are not zero.
    const float k = std::min(w / static_cast<float>(s.width), h / static_cast<float>(s.height));
    const float fw = static_cast<float>(s.width) * k, fh = static_cast<float>(s.height) * k;
    return {x + (w - fw) / 2, y + (h - fh) / 2, fw, fh};
}

} // namespace

// Queues one object and then its children. An inactive, scheme-hidden or superseded object takes
// its whole subtree with it, while one without a Rect draws nothing itself but still passes on to
// its children. The first chain of branches picks a single background; the lock, slider, input
// field and text that follow are laid over it.
void UiRenderer::Widget(const engine::GameObject& object, const CanvasView& view,
                        const PointerState& pointer) {
    if (!object.ActiveInHierarchy() || HiddenByScheme(object) || app::Superseded(object)) return;
    const auto* rect = object.GetComponent<engine::Rect>();
    if (rect) {
        const engine::RectArea a = rect->Area();
        const auto* image = object.GetComponent<engine::Image>();
        const auto* button = object.GetComponent<engine::Button>();
        const auto* trigger = object.GetComponent<engine::PointerTrigger>();
        const auto* slider = object.GetComponent<engine::Slider>();
        const auto* field = object.GetComponent<engine::InputField>();
        const auto* drive = object.GetComponent<engine::DriveControl>();
        // Only a button can be locked, so wherever this is true `button` is not null, which the
        // code below relies on.
        const bool locked = button && !button->Interactable();
        // A driving control also looks pressed while it reports being held, even if the pointer is
        // elsewhere.
        const bool pressed = pointer.pressed == &object || (drive && drive->Held());
        const bool hovered = pointer.hovered == &object;
        auto state = [&](engine::Color c) {
            // The order sets the priority: a locked button ignores press and hover, and a press
            // wins over a hover.
            if (locked) return Shade(c, 0.6f);
            if (pressed) return Shade(c, 0.75f);
            if (hovered) return Shade(c, 1.15f);
            return c;
        };
        // A button whose picture is an icon shows it on a plate, with its label beside it when wide.
        const bool iconButton = image && image->Enabled() && (button || trigger) && !drive &&
                                image->Sprite().starts_with("Icon") && m_atlas->Find(image->Sprite());
        if (iconButton) {
            // The corner size follows the height until it reaches 20: a plate 30 high gets corners
            // of 10, and one 90 high gets 20.
            Sprite("Plate", a.x, a.y, a.width, a.height,
                   locked ? engine::Color{0.45f, 0.47f, 0.5f, 1} : state(kButtonBlue),
                   std::min(20.0f, a.height / 3));
            // The branch condition has already found this sprite in the atlas, so the pointer is
            // not null here.
            const SpriteFrame& s = *m_atlas->Find(image->Sprite());
            // A 200 by 100 button counts as wide, as 200 is more than 180. Its icon is 64 across
            // and starts 30 in, the label begins at 94, and 200 - 94 - 20 leaves 86 units for the
            // text.
            const bool wide = a.width > a.height * 1.8f;
            const float side = a.height * 0.64f;
            const float ix = wide ? a.x + a.height * 0.3f : a.x + (a.width - side) / 2;
            const engine::RectArea f = Fitted(s, ix, a.y + (a.height - side) / 2, side, side);
            Quad(f.x, f.y, f.x + f.width, f.y + f.height, s.u0, s.v0, s.u1, s.v1, image->GetColor());
            if (wide) {
                const float left = ix + side;
                float size = std::clamp(a.height * 0.36f, 14.0f, 44.0f);
                const std::string& label =
                    button && !button->Label().empty() ? button->Label() : m_cache->Label(&object);
                const float room = a.x + a.width - left - a.height * 0.2f;
                const float wideText = engine::Font::Default().Advance(label, size);
                // Shrinks the text in proportion to the room: at size 36 a label 172 wide with 86
                // available is drawn at 18. The test for a positive width avoids dividing by zero.
                if (wideText > room && wideText > 0) size *= room / wideText;
                TextLines(m_cache->Lines(&object, label, size, 0), left, a.y, room, a.height, size,
                          {1, 1, 1, 1});
            }
        } else if (image && image->Enabled()) {
            const engine::Color c = state(image->GetColor());
            const SpriteFrame* s = m_atlas->Find(image->Sprite());
            const float fill = image->FillAmount();
            // A bordered sprite is redrawn at the reduced width, so a part-filled bar keeps both
            // its rounded ends. Zero as the border argument selects the sprite's own one.
            if (s && s->border > 0) {
                NineSlice(*s, a.x, a.y, a.width * fill, a.height, 0, c);
            } else if (s) {
                // A picture keeps its shape; a part-filled one is cut from the left.
                const engine::RectArea f = Fitted(*s, a.x, a.y, a.width, a.height);
                // Cutting the texture range by the same share as the width crops the picture
                // instead of squeezing it: at half fill the left half shows at its normal scale.
                const float u1 = s->u0 + (s->u1 - s->u0) * fill;
                Quad(f.x, f.y, f.x + f.width * fill, f.y + f.height, s->u0, s->v0, u1, s->v1, c);
            } else {
                // No sprite in the atlas: the image becomes a flat rectangle in its own colour.
                Rect(a.x, a.y, a.width * fill, a.height, c);
            }
        } else if (!button && !trigger && !slider && !field && IsPanel(object, a, view)) {
            // A bare rectangle grouping widgets reads as a panel: give it a plate to sit on.
            if (!Sprite("Panel", a.x, a.y, a.width, a.height, {1, 1, 1, 1}))
                Frame(a.x, a.y, a.width, a.height, 6, {0.95f, 0.96f, 0.98f, 0.94f}, {0.1f, 0.3f, 0.6f, 1});
        } else if (drive) {
            const char* name = DriveSprite(*drive);
            const SpriteFrame* s = name ? m_atlas->Find(name) : nullptr;
            const engine::Color tint = state({1, 1, 1, 1});
            // Steering arrows sit on a plate, with the icon fitted into the middle 60 percent of
            // it. A control whose sprite is missing gets the same plate without an icon, so it can
            // still be seen.
            if (drive->control == "left" || drive->control == "right" || !s) {
                Sprite("Plate", a.x, a.y, a.width, a.height, state(kButtonBlue),
                       std::min(24.0f, a.height / 3));
                if (s) {
                    const engine::RectArea f = Fitted(*s, a.x + a.width * 0.2f, a.y + a.height * 0.2f,
                                                      a.width * 0.6f, a.height * 0.6f);
                    Quad(f.x, f.y, f.x + f.width, f.y + f.height, s->u0, s->v0, s->u1, s->v1, tint);
                }
            } else if (slider) {
                // The wheel turns with the steering it gives: full lock is a quarter turn.
                const engine::RectArea f = Fitted(*s, a.x, a.y, a.width, a.height);
                // Maps 0..1 to -1..1. A value of 0.75 gives 0.5, so the angle is about -0.79
                // radians, an eighth of a turn clockwise, because positive angles turn
                // anticlockwise when y runs up.
                const float t = slider->NormalizedValue() * 2 - 1;
                Turned(*s, f.x + f.width / 2, f.y + f.height / 2, f.width, f.height, -t * 1.5708f, tint);
            } else {
                const engine::RectArea f = Fitted(*s, a.x, a.y, a.width, a.height);
                Quad(f.x, f.y, f.x + f.width, f.y + f.height, s->u0, s->v0, s->u1, s->v1, tint);
            }
        } else if (trigger && !button && !slider && !field && Covers(a, view)) {
            // A surface the player drags across (the orbit view) is felt, not seen.
        } else if ((button && button->Enabled()) || (trigger && trigger->Enabled() && !slider && !field)) {
            // A button that shows why it cannot be pressed (a lock, the mark of the choice in use) keeps its
            // colour; one without a sign is greyed.
            const bool marked = locked && !button->DisabledSprite().empty();
            engine::Color fill = marked   ? Shade(kButtonBlue, 0.8f)
                                 : locked ? engine::Color{0.45f, 0.47f, 0.5f, 1}
                                          : state(kButtonBlue);
            if (!Sprite("Plate", a.x, a.y, a.width, a.height, fill, std::min(20.0f, a.height / 3)))
                Frame(a.x, a.y, a.width, a.height, std::min(6.0f, a.height * 0.08f), fill,
                      {0.04f, 0.12f, 0.3f, 1});
        }
        // Runs after the background whichever branch drew it, so image and icon buttons show the
        // lock as well.
        if (locked && !button->DisabledSprite().empty()) {
            // A locked choice shows its lock over the plate, its label still readable beside it.
            Sprite(button->DisabledSprite(), a.x + a.width * 0.62f, a.y + a.height * 0.06f, a.width * 0.32f,
                   a.height * 0.32f, {1, 1, 1, 0.95f});
        }
        // A slider that is also a driving control was drawn above as the wheel, so it gets no
        // track. For a rectangle 40 high the track is 10 thick and the knob 32 wide; the knob is
        // centred on the value, so it reaches 16 past the rectangle at either end.
        if (slider && slider->Enabled() && !drive) {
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
            const engine::Color edge = focused ? engine::Color{0.2f, 0.55f, 1, 1} : engine::Color{1, 1, 1, 1};
            if (!Sprite("Field", a.x, a.y, a.width, a.height, edge, 14))
                Frame(a.x, a.y, a.width, a.height, 4, {1, 1, 1, 1}, edge);
            if (focused) Rect(a.x + 6, a.y + 4, a.width - 12, 4, {0.2f, 0.55f, 1, 1});
            const float size = std::max(12.0f, a.height * 0.42f);
            // While the field is focused its text comes from the pointer state, not from the
            // component, so the player sees the edit in progress.
            std::string_view text = focused ? pointer.editText : std::string_view(field->GetText());
            // The count beside the text tells the player how much room is left before the field stops.
            const int limit = field->CharacterLimit();
            float counterWidth = 0;
            if (limit > 0) {
                // Counts characters rather than bytes by skipping UTF-8 continuation bytes, whose
                // top two bits are 10: an "é" takes two bytes but counts once.
                std::size_t count = 0;
                for (const char ch : text)
                    count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
                std::snprintf(m_counter, sizeof m_counter, "%zu/%d", count, limit);
                const float counterSize = size * 0.6f;
                counterWidth = engine::Font::Default().Advance(m_counter, counterSize) + 24;
                // The field's own address already keys its main text. One byte further is a
                // distinct key that no other component shares; with a common key the two texts
                // would replace each other and be wrapped again on each draw.
                const auto& counter =
                    m_cache->Lines(reinterpret_cast<const char*>(field) + 1, m_counter, counterSize, 0);
                const bool full = static_cast<int>(count) >= limit;
                TextLines(counter, a.x + a.width - counterWidth - 8, a.y, counterWidth, a.height, counterSize,
                          full ? engine::Color{0.8f, 0.2f, 0.15f, 1} : engine::Color{0.45f, 0.47f, 0.5f, 1});
            }
            // Takes 16 units of margin on each side plus the counter: a field 300 wide with a
            // counter of 60 leaves 208 for the text.
            const float inner = a.width - 32 - counterWidth;
            const bool empty = text.empty();
            const std::string_view shown =
                empty && !field->Placeholder().empty() ? std::string_view(field->Placeholder()) : text;
            const auto& lines = m_cache->Lines(field, shown, size, 0);
            TextLines(lines, a.x + 16, a.y, inner, a.height, size,
                      empty ? engine::Color{0.55f, 0.57f, 0.6f, 1} : kInk);
            if (focused && pointer.caretOn) {
                const float w = empty ? 0 : engine::Font::Default().Advance(text, size);
                // The text is centred, so its end lies at half of the room plus half of its width:
                // 100 wide in a room of 200 puts the caret at 150. The minimum holds the caret at
                // the right edge for longer text, and an empty field has it in the middle.
                const float cx = a.x + 16 + std::min(inner, (inner + w) / 2);
                Rect(cx + 2, a.y + a.height * 0.2f, 3, a.height * 0.6f, kInk);
            }
        }
        if (const auto* text = object.GetComponent<engine::Text>(); text && text->Enabled() && !field) {
            const auto& lines = m_cache->Lines(text, text->GetText(), text->FontSize(), text->WrapWidth());
            if (!button && !image && OnPage(object, view) && !lines.empty()) {
                // A text straight on a full-screen page would sit on whatever the 3D view shows: a plate
                // behind it, as wide as its longest line.
                const engine::Font& font = engine::Font::Default();
                float wide = 0;
                for (const std::string& line : lines)
                    wide = std::max(wide, font.Advance(line, text->FontSize()));
                const float tall = font.LineHeight(text->FontSize()) * static_cast<float>(lines.size());
                // The plate adds 24 on each side of the longest line and 12 above and below, but
                // gets no wider than the rectangle plus the same margin. It is queued before the
                // lines, so they appear on top.
                const float pw = std::min(a.width + 48, wide + 48), ph = tall + 24;
                Sprite("Panel", a.x + (a.width - pw) / 2, a.y + (a.height - ph) / 2, pw, ph, {1, 1, 1, 0.97f},
                       std::min(16.0f, ph / 3));
            }
            TextLines(lines, a.x, a.y, a.width, a.height, text->FontSize(), text->GetColor());
        } else if ((button || (trigger && !slider && !field)) && !drive && !image && !HasTextBelow(object)) {
            // Reached only by buttons and triggers with neither a picture nor any text of their
            // own or below them; they are labelled from the button's label or, failing that, the
            // object's name.
            float size = std::clamp(a.height * 0.36f, 14.0f, 44.0f);
            const std::string& label =
                button && !button->Label().empty() ? button->Label() : m_cache->Label(&object);
            // Long names shrink to fit their button.
            const float wide = engine::Font::Default().Advance(label, size);
            // At most 88 percent of the width is used: on a button 200 wide a label of 220 has to
            // fit 176, so its size is multiplied by 0.8.
            if (wide > a.width * 0.88f && wide > 0) size *= a.width * 0.88f / wide;
            const auto& lines = m_cache->Lines(&object, label, size, 0);
            TextLines(lines, a.x, a.y, a.width, a.height, size, {1, 1, 1, 1});
        }
    }
    // Children come last so that they cover their parent, the same order in which HitObject lets a
    // later object win.
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        Widget(*object.Child(i), view, pointer);
}

// Sets up a 1920 by 1080 space, centred and scaled to fit the window whole. A 1600 by 1200 window
// gives a scale of 0.833, no side margin, and (1200 - 900) / 2 = 150 pixels below and above. Later
// Rect, Sprite and Label calls use this space until QueueWidgets resets it.
void UiRenderer::BeginOverlay(int width, int height) {
    const float scale = std::min(width / 1920.0f, height / 1080.0f);
    m_overlayScale = scale;
    m_overlayLeft = (width - 1920.0f * scale) / 2;
    m_overlayBottom = (height - 1080.0f * scale) / 2;
    m_scale = scale;
    m_left = m_overlayLeft;
    m_bottom = m_overlayBottom;
}

// Converts from the current space to window pixels and queues two triangles sharing the diagonal
// a-e. Window y runs up while texture rows run down, so the lower corners take v1 and the upper
// ones v0; swapping them would turn every picture and letter upside down. Empty quads are not
// filtered here.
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
    // Drops what could not be seen, and negative sizes too: a slider at zero queues no filled
    // part, and a Frame thinner than its borders queues no inside.
    if (w <= 0 || h <= 0 || color.a <= 0) return;
    Quad(x, y, x + w, y + h, m_glyphs->whiteU, m_glyphs->whiteV, m_glyphs->whiteU, m_glyphs->whiteV, color);
}

bool UiRenderer::Sprite(std::string_view name, float x, float y, float w, float h, const engine::Color& tint,
                        float border) {
    // False means only that the atlas has no such sprite, which is the caller's cue to draw a
    // Frame instead. A zero-sized sprite with a border still returns true although nothing is
    // queued.
    const SpriteFrame* s = m_atlas->Find(name);
    if (!s) return false;
    if (s->border > 0)
        NineSlice(*s, x, y, w, h, border, tint);
    else
        Quad(x, y, x + w, y + h, s->u0, s->v0, s->u1, s->v1, tint);
    return true;
}

void UiRenderer::NineSlice(const SpriteFrame& s, float x, float y, float w, float h, float border,
                           const engine::Color& c) {
    if (w <= 0 || h <= 0 || c.a <= 0) return;
    // The border on screen is independent of the one in the picture: the caller may ask for
    // corners of 20 from a sprite whose border is 48 pixels, and they are scaled down.
    float b = border > 0 ? border : static_cast<float>(s.border);
    // Opposite corners may meet but not cross: at a width of 30 a border of 20 is cut to 15, which
    // leaves the middle column with no width.
    b = std::min({b, w / 2, h / 2});
    // The share of the texture range that one border takes: 16 pixels of a 64 pixel wide sprite
    // are a quarter of its u range.
    const float du = (s.u1 - s.u0) * static_cast<float>(s.border) / static_cast<float>(s.width);
    const float dv = (s.v1 - s.v0) * static_cast<float>(s.border) / static_cast<float>(s.height);
    const float xs[4] = {x, x + b, x + w - b, x + w}, us[4] = {s.u0, s.u0 + du, s.u1 - du, s.u1};
    // Canvas y runs up and texture rows down: the top row of cells takes the picture's first rows.
    const float ys[4] = {y + h, y + h - b, y + b, y}, vs[4] = {s.v0, s.v0 + dv, s.v1 - dv, s.v1};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            // Skips the middle cells that collapse when the corners meet.
            if (xs[i + 1] <= xs[i] || ys[j] <= ys[j + 1]) continue;
            Quad(xs[i], ys[j + 1], xs[i + 1], ys[j], us[i], vs[j], us[i + 1], vs[j + 1], c);
        }
    }
}

void UiRenderer::Turned(const SpriteFrame& s, float cx, float cy, float w, float h, float angle,
                        const engine::Color& c) {
    const float cs = std::cos(angle), sn = std::sin(angle);
    auto corner = [&](float dx, float dy, float u, float v) {
        // Rotates the offset about the centre before the scale and origin are applied, so the
        // shape is kept. The corners and triangle order match Quad, which at angle zero gives the
        // same result.
        const float px = cx + dx * cs - dy * sn, py = cy + dx * sn + dy * cs;
        return Vertex{m_left + px * m_scale, m_bottom + py * m_scale, u, v, c.r, c.g, c.b, c.a};
    };
    const Vertex a = corner(-w / 2, -h / 2, s.u0, s.v1), b = corner(w / 2, -h / 2, s.u1, s.v1);
    const Vertex d = corner(-w / 2, h / 2, s.u0, s.v0), e = corner(w / 2, h / 2, s.u1, s.v0);
    m_vertices.push_back(a), m_vertices.push_back(b), m_vertices.push_back(e);
    m_vertices.push_back(a), m_vertices.push_back(e), m_vertices.push_back(d);
}

void UiRenderer::Frame(float x, float y, float w, float h, float border, const engine::Color& fill,
                       const engine::Color& edge) {
    // Painted from back to front: the whole area in the edge colour, then the inset fill, then the
    // highlight. With 100 by 40 and a border of 6 the fill is 88 by 28 and the highlight covers
    // its upper 14. A translucent fill lets the edge colour show through.
    Rect(x, y, w, h, edge);
    Rect(x + border, y + border, w - 2 * border, h - 2 * border, fill);
    // A lighter top half reads as a raised plate.
    Rect(x + border, y + h / 2, w - 2 * border, h / 2 - border, {1, 1, 1, 0.08f * fill.a});
}

void UiRenderer::Label(std::string_view text, float x, float y, float w, float h, float size,
                       const engine::Color& color, float wrap) {
    // Overlay labels are keyed by their text's storage, which the window keeps steady between frames.
    if (wrap <= 0 && size > 0) {
        // Only unwrapped labels are shrunk, first to 92 percent of the width and then to 80
        // percent of the height. At size 40 a text 345 wide in a 300 by 30 box goes to 32 by width
        // and then to 24 by height.
        const float wide = engine::Font::Default().Advance(text, size);
        if (wide > w * 0.92f) size *= w * 0.92f / wide;
        size = std::min(size, h * 0.8f);
    }
    const auto& lines = m_cache->LabelLines(text, size, wrap);
    TextLines(lines, x, y, w, h, size, color);
}

void UiRenderer::TextLines(const std::vector<std::string>& lines, float x, float y, float w, float h,
                           float size, const engine::Color& color) {
    // Also keeps a zero size from reaching the font's measurements.
    if (lines.empty() || size <= 0) return;
    const engine::Font& font = engine::Font::Default();
    const float lineHeight = font.LineHeight(size);
    const float ascent = font.Ascent(size);
    // Glyph metrics are in pixels at the baked size; this factor brings them to the size drawn.
    const float k = size / kBakeSize;
    const float total = lineHeight * static_cast<float>(lines.size());
    float baseline = y + h / 2 + total / 2 - ascent;
    for (const std::string& line : lines) {
        // Each line is centred by itself. Nothing is clipped, so a line wider than the box sticks
        // out equally on both sides.
        float pen = x + (w - font.Advance(line, size)) / 2;
        std::size_t i = 0;
        char32_t prev = 0;
        while (i < line.size()) {
            // Decode one UTF-8 sequence; anything broken shows as '?'.
            const auto c0 = static_cast<unsigned char>(line[i]);
            // The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9, an "é". A four-byte sequence is skipped
            // whole and shown as a single '?', while a stray or cut-off byte is skipped alone.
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
            // Kerning moves the pen before the glyph is placed. `prev` starts at zero for each
            // line, so no pair spans two lines.
            if (prev) pen += m_glyphs->font->Kern(prev, cp) * k;
            const FontAtlas::Glyph* g = &m_glyphs->font->Find(cp);
            // A space queues no quad but still moves the pen below.
            if (cp != ' ') {
                const float u = 1.0f / static_cast<float>(m_atlas->size);
                const float gx = static_cast<float>(m_glyphs->left), gy = static_cast<float>(m_glyphs->top);
                // Glyph offsets grow downwards from the baseline, so they are subtracted and yoff2
                // gives the lower edge. The glyph's pixel box is relative to the font block, hence
                // the block's corner is added before scaling to texture coordinates.
                Quad(pen + g->xoff * k, baseline - g->yoff2 * k, pen + g->xoff2 * k, baseline - g->yoff * k,
                     (gx + g->x0) * u, (gy + g->y0) * u, (gx + g->x1) * u, (gy + g->y1) * u, color);
            }
            pen += g->xadvance * k;
            prev = cp;
        }
        baseline -= lineHeight;
    }
}

// Flips from canvas coordinates, y up, to pointer coordinates, y down from the top. With a scale
// of 0.5 and a window 540 high, an area at y 100 and 50 high spans 465 to 490.
ScreenRect ToScreen(const engine::RectArea& area, const CanvasView& view, int screenHeight) {
    const float h = static_cast<float>(screenHeight);
    return {area.x * view.scale, h - (area.y + area.height) * view.scale, (area.x + area.width) * view.scale,
            h - area.y * view.scale};
}

namespace {

void HitObject(const engine::GameObject& object, const CanvasView& view, float x, float y, int screenHeight,
               const engine::GameObject*& top) {
    // The same test as in Widget; if the two differed, the pointer could hit something that is not
    // drawn.
    if (!object.ActiveInHierarchy() || HiddenByScheme(object) || app::Superseded(object)) return;
    if (const auto* rect = object.GetComponent<engine::Rect>()) {
        // A bare rectangle or a text does not take the pointer, so it passes through to what lies
        // behind. Whether the component is enabled is not asked here but in HitTest.
        const bool takes = object.GetComponent<engine::Image>() || object.GetComponent<engine::Button>() ||
                           object.GetComponent<engine::Slider>() ||
                           object.GetComponent<engine::InputField>() ||
                           object.GetComponent<engine::PointerTrigger>();
        // Overwrites an earlier hit on purpose: objects are visited in paint order, so the last
        // one containing the point is the topmost. Children are checked even when they lie outside
        // their parent.
        if (takes && ToScreen(rect->Area(), view, screenHeight).Contains(x, y)) top = &object;
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        HitObject(*object.Child(i), view, x, y, screenHeight, top);
}

} // namespace

// Finds the topmost object first and only then the widget that owns it. An image with no enabled
// widget on it or above it therefore blocks what it covers: the result is null, not the button
// behind. The views must come from the same layout as the drawing, and y is measured from the top
// of the window.
const engine::Component* HitTest(const std::vector<CanvasView>& canvases, float x, float y,
                                 int screenHeight) {
    const engine::GameObject* top = nullptr;
    for (const CanvasView& view : canvases) {
        for (std::size_t i = 0; i < view.canvas->ChildCount(); ++i)
            HitObject(*view.canvas->Child(i), view, x, y, screenHeight, top);
    }
    // The pointer goes to the widget holding what it hit: a picture inside a button presses the button.
    for (const engine::GameObject* o = top; o; o = o->Parent()) {
        // On one object the order of these tests decides, so a button wins over a slider or
        // trigger beside it. Disabled ones are passed over and the search climbs on, but a button
        // that is enabled and not interactable is still returned.
        if (auto* c = o->GetComponent<engine::Button>(); c && c->Enabled()) return c;
        if (auto* c = o->GetComponent<engine::Slider>(); c && c->Enabled()) return c;
        if (auto* c = o->GetComponent<engine::InputField>(); c && c->Enabled()) return c;
        if (auto* c = o->GetComponent<engine::PointerTrigger>(); c && c->Enabled()) return c;
        // The climb ends at the canvas, after the canvas object's own components have been
        // checked.
        if (o->GetComponent<engine::Canvas>()) break;
    }
    return nullptr;
}

} // namespace window
