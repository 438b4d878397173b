/*
 * Measures and wraps UTF-8 text with the metrics of one TrueType face read through stb_truetype.
 * Loading checks the bytes, fills a Face and builds its tables once; the const queries after that
 * just read them. Widths are summed in whole font units and scaled to pixels at the end, so
 * rounding does not build up along a line. Measure and Wrap share one line breaker and so agree on
 * where lines end. When loading fails, a Face left at its default values stands in.
 */
#include "engine/ui/Font.h"

#include "engine/base/Utf8.h"
#include "engine/core/Assets.h"
#include "engine/core/Files.h"
#include "engine/ui/FontCheck.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stb/stb_truetype.h>

namespace engine {

namespace {

// Latin, Latin-1 and the Latin Extended blocks get a flat table; anything else is looked up per use.
constexpr char32_t kTableSize = 0x250;
// Kerning pairs are cached for printable ASCII only: 95 x 95 entries.
constexpr char32_t kKernFirst = 0x20;
constexpr char32_t kKernCount = 95;

bool IsSpace(char32_t cp) {
    return cp == ' ' || cp == '\t';
}
// Control characters take no room and do not take part in kerning.
bool IsZeroWidth(char32_t cp) {
    // A tab also matches, so callers handle it separately: FillTables copies the space entry over
    // it, Run lets it through and Layout tests for spaces first.
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

std::uint16_t ReadU16(const std::vector<unsigned char>& d, std::size_t at) {
    // The caller must know that both bytes exist; FromBytes reads the head table only after
    // CheckTrueType has found it long enough.
    return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}

} // namespace

struct Font::Face {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
    bool real = false;
    bool hasKerning = false;
    int unitsPerEm = 1000;
    int ascent = 900;
    int descent = -250;
    int lineGap = 0;
    int standInAdvance = 600;
    std::array<std::int32_t, kTableSize> advance{};
    std::array<std::int32_t, kTableSize> glyph{};
    std::array<std::int16_t, std::size_t{kKernCount} * kKernCount> asciiKern{};

    int GlyphOf(char32_t cp) const {
        if (cp < kTableSize) return glyph[cp];
        return real ? stbtt_FindGlyphIndex(&info, static_cast<int>(cp)) : 0;
    }

    std::int64_t AdvanceOf(char32_t cp) const {
        if (cp < kTableSize) return advance[cp];
        if (!real) return standInAdvance;
        int width = 0;
        int bearing = 0;
        stbtt_GetGlyphHMetrics(&info, stbtt_FindGlyphIndex(&info, static_cast<int>(cp)), &width, &bearing);
        return width;
    }

    std::int64_t Kern(char32_t prev, char32_t cp) const {
        if (!hasKerning || prev == 0) return 0;
        // The subtraction is unsigned, so a code point below 0x20 wraps to a huge value and fails
        // the test as well. 'A' followed by 'V' reads entry 33 * 95 + 54 = 3189.
        if (prev - kKernFirst < kKernCount && cp - kKernFirst < kKernCount)
            return asciiKern[(prev - kKernFirst) * kKernCount + (cp - kKernFirst)];
        return stbtt_GetGlyphKernAdvance(&info, GlyphOf(prev), GlyphOf(cp));
    }

    // Needs `real`, `hasKerning` and, for a real face, an initialised `info` to be set beforehand.
    // Control characters other than tab keep their zero entries.
    void FillTables() {
        for (char32_t cp = 0; cp < kTableSize; ++cp) {
            if (IsZeroWidth(cp)) continue;
            if (!real) {
                advance[cp] = standInAdvance;
                continue;
            }
            glyph[cp] = stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
            int width = 0;
            int bearing = 0;
            stbtt_GetGlyphHMetrics(&info, glyph[cp], &width, &bearing);
            advance[cp] = width;
        }
        // Tabs measure like spaces.
        advance['\t'] = advance[' '];
        glyph['\t'] = glyph[' '];
        if (!hasKerning) return;
        for (char32_t a = 0; a < kKernCount; ++a) {
            for (char32_t b = 0; b < kKernCount; ++b) {
                const int k = stbtt_GetGlyphKernAdvance(&info, glyph[a + kKernFirst], glyph[b + kKernFirst]);
                asciiKern[a * kKernCount + b] = static_cast<std::int16_t>(std::clamp(k, -32768, 32767));
            }
        }
    }

    double Scale(float size) const {
        // A size that is zero, negative, infinite or NaN gives scale 0, which turns widths and
        // heights into 0 and switches wrapping off.
        if (!std::isfinite(size) || size <= 0) return 0;
        return static_cast<double>(size) / unitsPerEm;
    }

    // Width of one run without breaks, in font units; `last` receives the final kerning partner.
    std::int64_t Run(std::string_view text, char32_t& last) const {
        std::int64_t units = 0;
        char32_t prev = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            char32_t cp = DecodeUtf8(text, pos);
            // Skipped characters leave `prev` alone, so the visible characters on either side
            // still kern with each other.
            if (IsZeroWidth(cp) && cp != '\t') continue;
            if (cp == '\t') cp = ' ';
            units += Kern(prev, cp) + AdvanceOf(cp);
            prev = cp;
        }
        last = prev;
        return units;
    }

    // Greedy line breaking shared by Measure and Wrap. `wrapUnits` <= 0 disables wrapping; `onLine` gets
    // the byte range of each line (trailing spaces excluded) and its width in font units.
    template <class OnLine> void Layout(std::string_view text, double wrapUnits, OnLine&& onLine) const {
        // Empty text reports no line at all, while text ending in '\n' reports an empty last line,
        // since the outer loop starts again at the end of the text.
        if (text.empty()) return;
        const bool wrap = wrapUnits > 0;
        const std::size_t size = text.size();
        std::size_t pos = 0;
        for (;;) {
            std::size_t lineStart = pos;
            std::int64_t lineUnits = 0; // lineStart..pos, trailing spaces included
            std::size_t contentEnd = pos;
            std::int64_t contentUnits = 0;
            bool hasContent = false;
            bool inSpaces = false;
            // Latest place where the line may be cut: after a word that is followed by spaces.
            bool haveBreak = false;
            std::size_t breakEnd = 0;
            std::int64_t breakUnits = 0;
            std::size_t wordStart = pos;
            char32_t prev = 0;
            for (;;) {
                if (pos >= size) {
                    onLine(lineStart, contentEnd, contentUnits);
                    return;
                }
                const std::size_t charStart = pos;
                char32_t cp = DecodeUtf8(text, pos);
                if (cp == '\n') {
                    onLine(lineStart, contentEnd, contentUnits);
                    break;
                }
                if (IsSpace(cp)) {
                    // Leading spaces make no break place, and a run of several spaces records one,
                    // at the end of the word before it.
                    if (hasContent && !inSpaces) {
                        haveBreak = true;
                        breakEnd = contentEnd;
                        breakUnits = contentUnits;
                    }
                    inSpaces = true;
                    lineUnits += Kern(prev, ' ') + advance[' '];
                    prev = ' ';
                    continue;
                }
                if (IsZeroWidth(cp)) continue;
                if (inSpaces) {
                    wordStart = charStart;
                    inSpaces = false;
                }
                std::int64_t add = Kern(prev, cp) + AdvanceOf(cp);
                // Requiring content means a line takes at least one character however narrow the
                // wrap width is, so the loop keeps moving on.
                if (wrap && hasContent && static_cast<double>(lineUnits + add) > wrapUnits) {
                    if (haveBreak) {
                        onLine(lineStart, breakEnd, breakUnits);
                        lineStart = wordStart;
                        // The part of the word already read moves to the new line and is measured
                        // afresh, since its first character has lost its kerning partner. With
                        // 600-unit characters and wrapUnits 3000, "ab cdef" overflows at 'e': "ab"
                        // is reported with 1200 units and the new line starts with "cd", again
                        // 1200 units.
                        lineUnits = Run(text.substr(wordStart, charStart - wordStart), prev);
                        hasContent = wordStart < charStart;
                        haveBreak = false;
                        contentEnd = charStart;
                        contentUnits = lineUnits;
                        add = Kern(prev, cp) + AdvanceOf(cp);
                    }
                    // A word wider than the line: cut it between characters.
                    if (hasContent && static_cast<double>(lineUnits + add) > wrapUnits) {
                        onLine(lineStart, contentEnd, contentUnits);
                        lineStart = charStart;
                        wordStart = charStart;
                        lineUnits = 0;
                        prev = 0;
                        add = AdvanceOf(cp);
                    }
                }
                lineUnits += add;
                prev = cp;
                hasContent = true;
                contentEnd = pos;
                contentUnits = lineUnits;
            }
        }
    }
};

Font::Font(std::unique_ptr<Face> face) : m_face(std::move(face)) {}
// Defined here because unique_ptr needs the complete Face to delete it.
Font::~Font() = default;

std::unique_ptr<Font> Font::Load(const std::filesystem::path& ttf, std::string* error) {
    std::string text, why;
    if (!ReadWholeFile(ttf.string(), text, why, "font file")) {
        if (error) *error = why;
        return nullptr;
    }
    return FromBytes(std::vector<unsigned char>(text.begin(), text.end()), ttf.string(), error);
}

std::unique_ptr<Font> Font::FromBytes(std::vector<unsigned char> bytes, const std::string& name,
                                      std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<Font> {
        if (error) *error = name + ": " + why;
        return nullptr;
    };
    auto face = std::make_unique<Face>();
    // The bytes go to their final place first, because stbtt_InitFont keeps a pointer to them.
    face->data = std::move(bytes);
    std::string why;
    // stb_truetype follows offsets found in the file without range checks, so this test has to
    // pass before the first stb call.
    if (!CheckTrueType(face->data, why)) return fail(why);
    if (!stbtt_InitFont(&face->info, face->data.data(), 0)) return fail("font tables are not usable");
    face->real = true;
    // Offset 18 of the head table holds the units per em; the check has already limited it to 16
    // to 16384, so Scale does not divide by zero.
    face->unitsPerEm = ReadU16(face->data, static_cast<std::size_t>(face->info.head) + 18);
    stbtt_GetFontVMetrics(&face->info, &face->ascent, &face->descent, &face->lineGap);
    face->hasKerning = face->info.gpos != 0 || face->info.kern != 0;
    face->FillTables();
    return std::unique_ptr<Font>(new Font(std::move(face)));
}

const std::vector<unsigned char>& Font::Bytes() const {
    static const std::vector<unsigned char> none;
    return m_face->real ? m_face->data : none;
}

std::unique_ptr<Font> Font::LoadOrStandIn(const std::filesystem::path& ttf) {
    std::string error;
    if (auto font = Load(ttf, &error)) return font;
    auto face = std::make_unique<Face>();
    // With `real` still false this fills in the fixed advance and makes no stb call.
    face->FillTables();
    auto font = std::unique_ptr<Font>(new Font(std::move(face)));
    font->m_loadError = error;
    return font;
}

const Font& Font::Default() {
    // The static is initialised on the first call alone, so the load and the error message happen
    // once.
    static const std::unique_ptr<Font> font = [] {
        auto loaded = LoadOrStandIn(AssetsDir() / "fonts" / "DejaVuSans.ttf");
        if (!loaded->HasFace())
            std::fprintf(stderr, "[error] default font unavailable, text uses fixed-pitch metrics: %s\n",
                         loaded->LoadError().c_str());
        return loaded;
    }();
    return *font;
}

bool Font::HasFace() const {
    return m_face->real;
}

float Font::LineHeight(float size) const {
    const Face& f = *m_face;
    return static_cast<float>((f.ascent - f.descent + f.lineGap) * f.Scale(size));
}

float Font::Ascent(float size) const {
    return static_cast<float>(m_face->ascent * m_face->Scale(size));
}

float Font::Advance(std::string_view utf8, float size) const {
    char32_t last = 0;
    return static_cast<float>(static_cast<double>(m_face->Run(utf8, last)) * m_face->Scale(size));
}

TextLayout Font::Measure(std::string_view utf8, float size, float wrapWidth) const {
    const double scale = m_face->Scale(size);
    // Brings the wrap width into font units: with 1000 units per em, 100 pixels at size 20 is 100
    // / 0.02 = 5000 units. A width or scale that is not positive gives 0, which Layout takes as no
    // wrapping.
    const double wrapUnits = (scale > 0 && wrapWidth > 0) ? wrapWidth / scale : 0;
    std::int64_t widest = 0;
    int lines = 0;
    m_face->Layout(utf8, wrapUnits, [&](std::size_t, std::size_t, std::int64_t units) {
        widest = std::max(widest, units);
        ++lines;
    });
    TextLayout layout;
    layout.width = static_cast<float>(static_cast<double>(widest) * scale);
    layout.lines = lines;
    layout.height = static_cast<float>(lines) * LineHeight(size);
    return layout;
}

std::vector<std::string> Font::Wrap(std::string_view utf8, float size, float wrapWidth) const {
    const double scale = m_face->Scale(size);
    // This has to stay the same conversion as in Measure, or the line count there and the lines
    // returned here could differ.
    const double wrapUnits = (scale > 0 && wrapWidth > 0) ? wrapWidth / scale : 0;
    std::vector<std::string> lines;
    m_face->Layout(utf8, wrapUnits, [&](std::size_t begin, std::size_t end, std::int64_t) {
        lines.emplace_back(utf8.substr(begin, end - begin));
    });
    return lines;
}

} // namespace engine
