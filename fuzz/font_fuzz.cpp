// A font file: the engine's checked loader, then, for a font it accepts, measuring and wrapping text and
// the window's glyph baking (rasterising every baked glyph) and kerning, as the window does at start.

#include "app/window/FontAtlas.h"
#include "engine/ui/Font.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto font = engine::Font::FromBytes(std::vector<unsigned char>(data, data + size), "fuzz.ttf");
    if (!font) return 0;
    const std::string text = "Level complete! \xC3\xA9t\xC3\xA9 \xE2\x82\xAC 100 AVATAR\nWa To";
    (void)font->Measure(text, 24, 120);
    (void)font->Wrap(text, 13, 40);
    (void)font->Advance("\xF0\x9F\x9A\x8C bus", 30);
    const window::FontAtlas atlas(*font);
    float pen = 0;
    for (char32_t a = 32; a < 256; a += 7)
        pen += atlas.Kern(a, a + 3) + atlas.Find(a).xadvance;
    return pen > 1e30f ? 1 : 0;
}
