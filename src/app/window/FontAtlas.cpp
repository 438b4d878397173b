/*
 * Bakes two ranges of characters into one bitmap of a byte per pixel and answers glyph and kerning
 * lookups for it. The constructor packs the font's outlines, or fills the tables with plain blocks
 * when the font can't be read, and then paints a solid corner that both plain quads and those
 * blocks sample. Find and Kern work from what it left behind; an empty m_face marks the block
 * case.
 */
#include "app/window/FontAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
// The engine compiles the TrueType reader once, exported; the font's bytes have passed its checks.
#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

namespace window {

namespace {

// The ranges cover code points 32 to 126 and 160 to 255; the control codes between them are not
// baked.
constexpr int kFirstLow = 32, kLowCount = 95, kFirstHigh = 160, kHighCount = 96;

} // namespace

struct FontAtlas::Face {
    // stb_truetype keeps a pointer to the font bytes here rather than a copy, so they must outlive
    // the calls to Kern.
    stbtt_fontinfo info{};
    float emScale = 1; // font units to baked pixels
};

FontAtlas::FontAtlas(const engine::Font& font)
    : m_low(kLowCount), m_high(kHighCount), m_pixels(static_cast<std::size_t>(kSize) * kSize, 0) {
    const std::vector<unsigned char>& ttf = font.Bytes();
    auto face = std::make_unique<Face>();
    if (!ttf.empty() && stbtt_InitFont(&face->info, ttf.data(), 0)) {
        // Scales by the em square, as the negative size from STBTT_POINT_SIZE does for the ranges
        // below; kerning and glyphs would otherwise differ in scale.
        face->emScale = stbtt_ScaleForMappingEmToPixels(&face->info, kBakeSize);
        std::vector<stbtt_packedchar> low(kLowCount), high(kHighCount);
        stbtt_pack_context pack{};
        // Four pixels of padding keep filtering at a glyph's edge from picking up its neighbour.
        stbtt_PackBegin(&pack, m_pixels.data(), kSize, kSize, 0, 4, nullptr);
        stbtt_PackSetOversampling(&pack, 1, 1);
        stbtt_pack_range ranges[2] = {};
        ranges[0].font_size = STBTT_POINT_SIZE(kBakeSize);
        ranges[0].first_unicode_codepoint_in_range = kFirstLow;
        ranges[0].num_chars = kLowCount;
        ranges[0].chardata_for_range = low.data();
        ranges[1].font_size = STBTT_POINT_SIZE(kBakeSize);
        ranges[1].first_unicode_codepoint_in_range = kFirstHigh;
        ranges[1].num_chars = kHighCount;
        ranges[1].chardata_for_range = high.data();
        stbtt_PackFontRanges(&pack, ttf.data(), 0, ranges, 2);
        stbtt_PackEnd(&pack);
        auto copy = [](const std::vector<stbtt_packedchar>& from, std::vector<Glyph>& to) {
            for (std::size_t i = 0; i < from.size(); ++i) {
                const stbtt_packedchar& p = from[i];
                to[i] = {float(p.x0), float(p.y0), float(p.x1), float(p.y1), p.xoff,
                         p.yoff,      p.xoff2,     p.yoff2,     p.xadvance};
            }
        };
        copy(low, m_low);
        copy(high, m_high);
        m_face = std::move(face);
    } else {
        // The stand-in's fixed pitch: a block per visible character on the solid spot below.
        const float advance = font.Advance("M", kBakeSize);
        const float ascent = font.Ascent(kBakeSize);
        // Both corners of the source rectangle are this one point, the middle of the solid square,
        // so a block samples full coverage throughout. With an advance of 20 it spans 2.4 to 17.6.
        const float solid = kSize - 8;
        for (auto* glyphs : {&m_low, &m_high}) {
            for (Glyph& g : *glyphs)
                g = {solid,          solid,           solid, solid,  advance * 0.12f,
                     -ascent * 0.7f, advance * 0.88f, 0,     advance};
        }
        // Zero width hides the block while the advance still moves the pen.
        m_low[0].xoff2 = m_low[0].xoff;   // the space stays empty
        m_high[0].xoff2 = m_high[0].xoff; // and so does the no-break space
    }
    // A solid corner for plain quads, far below the glyph rows.
    for (int y = kSize - 16; y < kSize; ++y)
        std::fill_n(&m_pixels[static_cast<std::size_t>(y) * kSize + kSize - 16], 16, 255);
    // The square's centre as a 0 to 1 coordinate, 8 pixels from its edges so filtering stays
    // inside it.
    m_white = (kSize - 8.0f) / kSize;
}

FontAtlas::~FontAtlas() = default;

const FontAtlas::Glyph& FontAtlas::Find(char32_t cp) const {
    // 'A' (65) is entry 33 of the low table; code point 233 is entry 73 of the high one. Anything
    // outside both falls through to '?'.
    if (cp >= kFirstLow && cp < kFirstLow + kLowCount) return m_low[cp - kFirstLow];
    if (cp >= kFirstHigh && cp < kFirstHigh + kHighCount) return m_high[cp - kFirstHigh];
    return m_low['?' - kFirstLow];
}

float FontAtlas::Kern(char32_t prev, char32_t cp) const {
    if (!m_face) return 0;
    // Widened to signed before subtracting, so a character below the first becomes negative and
    // fails the range test instead of wrapping round.
    const auto a = static_cast<std::int64_t>(prev) - kKernFirst,
               b = static_cast<std::int64_t>(cp) - kKernFirst;
    if (a >= 0 && a < kKernCount && b >= 0 && b < kKernCount) {
        // The table is made on first use. NaN means not looked up yet, since 0 is a valid kerning
        // value.
        if (m_kern.empty()) m_kern.assign(kKernCount * kKernCount, std::numeric_limits<float>::quiet_NaN());
        float& k = m_kern[static_cast<std::size_t>(a * kKernCount + b)];
        if (std::isnan(k))
            k = static_cast<float>(stbtt_GetCodepointKernAdvance(&m_face->info, static_cast<int>(prev),
                                                                 static_cast<int>(cp))) *
                m_face->emScale;
        return k;
    }
    // Pairs outside the table are read from the font on each call.
    return static_cast<float>(
               stbtt_GetCodepointKernAdvance(&m_face->info, static_cast<int>(prev), static_cast<int>(cp))) *
           m_face->emScale;
}

} // namespace window
