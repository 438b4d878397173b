#pragma once

#include "engine/ui/Font.h"

#include <memory>
#include <vector>

namespace window {

/// The glyph images the window draws text with: printable ASCII and Latin-1 of a checked engine font,
/// baked into one coverage image. Built without a display (the GL texture is the renderer's business).
/// The stand-in font (no face, when the font file is bad) gets plain blocks at its fixed pitch, so text
/// still shows where it goes.
class FontAtlas {
public:
    static constexpr int kSize = 1024;     ///< the image is kSize x kSize, one byte per pixel
    static constexpr float kBakeSize = 72; ///< pixels per em the glyphs are baked at

    /// Where a glyph sits in the image (pixels) and how it is placed against the pen at kBakeSize.
    struct Glyph {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        float xoff = 0, yoff = 0, xoff2 = 0, yoff2 = 0;
        float xadvance = 0;
    };

    /// `font` must outlive the atlas (kerning reads its tables).
    explicit FontAtlas(const engine::Font& font);
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    /// The glyph of `cp`; '?' for code points outside the baked ranges.
    const Glyph& Find(char32_t cp) const;
    /// Kerning between two code points in pixels at kBakeSize.
    float Kern(char32_t prev, char32_t cp) const;
    const std::vector<unsigned char>& Pixels() const { return m_pixels; }
    /// A solid spot of the image, for plain quads.
    float WhiteU() const { return m_white; }
    float WhiteV() const { return m_white; }

private:
    struct Face;
    std::unique_ptr<Face> m_face; // null for the stand-in
    std::vector<Glyph> m_low, m_high;
    std::vector<unsigned char> m_pixels;
    float m_white = 0;
    // Kerning of printable ASCII pairs, looked up once each: the font's tables are slow to search and a
    // frame's labels ask for the same pairs again. NaN until asked.
    static constexpr int kKernFirst = 32, kKernCount = 95;
    mutable std::vector<float> m_kern;
};

} // namespace window
