/*
 * Checks how text is measured, wrapped and decoded, and how font files are loaded or refused. The
 * layout tests share the default font and hold its methods against each other: the lines from Wrap
 * must agree with the count, width and height from Measure, with Advance as the ruler. The
 * decoding tests feed broken UTF-8 to the decoder and then to the font. The loading tests write
 * damaged files to a temporary folder and look for path and reason in the error text. The bundled
 * font must be readable, because two of the damaged files are cut from its bytes.
 */
#include "engine/ui/Font.h"

#include "engine/base/Utf8.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using engine::Font;

const std::filesystem::path kFontPath =
    std::filesystem::path(BUSLINE_ASSETS_DIR) / "fonts" / "DejaVuSans.ttf";

const std::string kMessage =
    "Dear passengers, welcome aboard the city line. Please hold on to the rails while the bus is moving, "
    "keep your tickets ready for inspection and mind the doors when they open at each station along the "
    "route. We wish you a pleasant journey.";

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// An exact-size heap copy, so the sanitizers see any read past the end (a std::string has a NUL there).
struct ExactBuffer {
    explicit ExactBuffer(std::string_view text) : bytes(new char[text.size() + 1]), size(text.size()) {
        std::memcpy(bytes.get(), text.data(), text.size());
    }
    std::string_view View() const { return {bytes.get(), size}; }
    std::unique_ptr<char[]> bytes;
    std::size_t size;
};

// Binary mode and an explicit length let NUL and newline bytes reach the file unchanged. The
// stream closes on return, so the loader then reads a complete file.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(Font, DefaultHasTheBundledFaceWithPlausibleMetrics) {
    const Font& font = Font::Default();
    ASSERT_TRUE(font.HasFace()) << font.LoadError();
    EXPECT_EQ(&font, &Font::Default());
    // DejaVuSans: ascent - descent is about 1.16 em and the line gap is zero.
    EXPECT_NEAR(font.LineHeight(24), 27.9f, 0.5f);
    EXPECT_FLOAT_EQ(font.LineHeight(48), 2 * font.LineHeight(24));
    const float hello = font.Advance("Hello", 24);
    EXPECT_GT(hello, 40.0f);
    EXPECT_LT(hello, 80.0f);
    EXPECT_NEAR(font.Advance("Hello", 48), 2 * hello, 0.01f);
    EXPECT_GT(font.Advance("W", 24), font.Advance("i", 24));
    // The face kerns "AV" tighter than its two letters apart.
    EXPECT_LT(font.Advance("AV", 24), font.Advance("A", 24) + font.Advance("V", 24));
    // Glyphs outside the cached range are measured too.
    EXPECT_GT(font.Advance("\u20AC\u0416", 24), 0.0f);
}

TEST(Font, WrappedMessageGrowsInHeightAndKeepsEveryWord) {
    const Font& font = Font::Default();
    const float size = 24;
    // A wrap width of 0 turns wrapping off. This gives the unbroken width that the lower bound on
    // line counts below is worked from.
    const engine::TextLayout oneLine = font.Measure(kMessage, size, 0);
    EXPECT_EQ(oneLine.lines, 1);
    EXPECT_FLOAT_EQ(oneLine.width, font.Advance(kMessage, size));

    float widestWord = 0;
    for (const std::string& word : Words(kMessage))
        widestWord = std::max(widestWord, font.Advance(word, size));
    // The narrowest wrap below is 160. A wider word would be broken between characters, and the
    // word-for-word comparison in the loop would then fail.
    ASSERT_LT(widestWord, 160.0f);

    int previousLines = 1;
    // Widths go from wide to narrow, so a pass may need as many lines as the one before or more,
    // but not fewer.
    for (float wrap : {2000.0f, 800.0f, 400.0f, 200.0f, 160.0f}) {
        SCOPED_TRACE(wrap);
        const engine::TextLayout layout = font.Measure(kMessage, size, wrap);
        const std::vector<std::string> lines = font.Wrap(kMessage, size, wrap);
        ASSERT_EQ(layout.lines, static_cast<int>(lines.size()));
        EXPECT_GE(layout.lines, previousLines);
        EXPECT_GE(layout.lines, static_cast<int>(std::ceil(oneLine.width / wrap)));
        EXPECT_FLOAT_EQ(layout.height, static_cast<float>(layout.lines) * font.LineHeight(size));
        float widest = 0;
        std::string joined;
        for (const std::string& line : lines) {
            EXPECT_LE(font.Advance(line, size), wrap + 0.01f) << line;
            // The message has no newline, so an empty line would mean a break that took no word.
            // The space at a break is dropped, not kept at the end of the line.
            EXPECT_FALSE(line.empty());
            EXPECT_NE(line.back(), ' ');
            widest = std::max(widest, font.Advance(line, size));
            joined += line + " ";
        }
        EXPECT_FLOAT_EQ(layout.width, widest);
        EXPECT_LE(layout.width, wrap);
        // Breaks fall between words only: no word is lost, split or reordered.
        EXPECT_EQ(Words(joined), Words(kMessage));
        previousLines = layout.lines;
    }
    EXPECT_GT(previousLines, 4);
}

TEST(Font, LineCountsFollowNewlinesAndEmptyTextHasNoHeight) {
    const Font& font = Font::Default();
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // A newline ends one line and opens another, so "one\n" gives two lines and "\n" gives two
    // empty ones, while empty text gives none. Spaces before a newline are dropped and spaces
    // after it are kept. Every line here fits in 500, so both wrap widths below must give the same
    // result.
    const std::vector<Case> cases = {
        {"", {}},
        {"bus", {"bus"}},
        {"one\ntwo", {"one", "two"}},
        {"one\n", {"one", ""}},
        {"\n", {"", ""}},
        {"one\n\ntwo", {"one", "", "two"}},
        {"crlf\r\nline", {"crlf", "line"}},
        {"trailing   \n  lead", {"trailing", "  lead"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (float wrap : {0.0f, 500.0f}) {
            EXPECT_EQ(font.Wrap(c.text, 24, wrap), c.lines);
            const engine::TextLayout layout = font.Measure(c.text, 24, wrap);
            EXPECT_EQ(layout.lines, static_cast<int>(c.lines.size()));
            EXPECT_FLOAT_EQ(layout.height, static_cast<float>(c.lines.size()) * font.LineHeight(24));
        }
    }
    EXPECT_EQ(font.Measure("", 24, 300).height, 0.0f);
    EXPECT_EQ(font.Measure("", 24, 300).width, 0.0f);
    // Trailing spaces do not widen a line; a carriage return takes no room.
    EXPECT_FLOAT_EQ(font.Measure("ticket    ", 24, 0).width, font.Advance("ticket", 24));
    EXPECT_FLOAT_EQ(font.Advance("crlf\r", 24), font.Advance("crlf", 24));
}

TEST(Font, WordWiderThanTheLineIsBrokenBetweenCharacters) {
    const Font& font = Font::Default();
    const std::string word = "Donaudampfschifffahrtsgesellschaftskapitaen";
    const float wrap = 100;
    // The long word starts on a new line instead of filling the room after "go", which is why the
    // first line is exactly "go".
    const std::vector<std::string> lines = font.Wrap("go " + word + " now", 24, wrap);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "go");
    EXPECT_EQ(lines.back().substr(lines.back().size() - 3), "now");
    std::string rejoined;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_LE(font.Advance(lines[i], 24), wrap + 0.01f) << lines[i];
        rejoined += lines[i];
    }
    // The last line may carry " now" after the tail of the word, so only the word's own length is
    // compared.
    EXPECT_EQ(rejoined.substr(0, word.size()), word);
    // Lines are filled greedily: the next character would not have fit.
    EXPECT_GT(font.Advance(lines[1] + lines[2].substr(0, 1), 24), wrap);

    // A glyph wider than the whole line still moves forward, one per line.
    EXPECT_EQ(font.Wrap("WWW", 24, 1), (std::vector<std::string>{"W", "W", "W"}));
    EXPECT_EQ(font.Measure("WWW", 24, 1).lines, 3);
    // Multi-byte characters are never split.
    EXPECT_EQ(font.Wrap("\u00C4\u00D6\u00DC", 24, 1),
              (std::vector<std::string>{"\u00C4", "\u00D6", "\u00DC"}));
}

TEST(Font, NonsenseSizesAndWidthsGiveEmptyMetricsNotGarbage) {
    const Font& font = Font::Default();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A size must be positive and finite. Otherwise width and height are 0 and the text counts as
    // one line, even though a wrap width is given.
    for (float size : {0.0f, -12.0f, nan, inf}) {
        SCOPED_TRACE(size);
        const engine::TextLayout layout = font.Measure(kMessage, size, 200);
        EXPECT_EQ(layout.width, 0.0f);
        EXPECT_EQ(layout.height, 0.0f);
        EXPECT_EQ(layout.lines, 1);
    }
    for (float wrap : {-5.0f, nan})
        EXPECT_EQ(font.Measure(kMessage, 24, wrap).lines, 1);
    EXPECT_GT(font.Measure(kMessage, 24, inf).width, 0.0f);
}

TEST(Utf8, MalformedSequencesBecomeReplacementCharacters) {
    constexpr char32_t R = engine::kReplacementChar;
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<char32_t> codepoints;
    };
    // A byte that cannot continue a sequence costs one replacement for the lead, and decoding
    // resumes at that byte: 80 may not follow E0, so E0 80 AF gives three. A valid beginning that
    // is cut short counts once as a whole: E2 82 followed by x gives one replacement and then x.
    const std::vector<Case> cases = {
        {"ascii and two-to-four byte forms",
         "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x8C",
         {'a', 0xE9, 0x20AC, 0x1F68C}},
        {"stray continuation", "\x80x", {R, 'x'}},
        {"invalid lead bytes", "\xFF\xFE\xC0\xC1", {R, R, R, R}},
        {"overlong slash", "\xC0\xAF", {R, R}},
        {"overlong three-byte", "\xE0\x80\xAF", {R, R, R}},
        {"surrogate", "\xED\xA0\x80", {R, R, R}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"cut short mid-text", "\xE2\x82x", {R, 'x'}},
        {"cut short at the end", "ok\xF0\x9F\x9A", {'o', 'k', R}},
        {"lone lead at the end", "\xE2", {R}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactBuffer buffer(c.bytes);
        std::vector<char32_t> decoded;
        // The loop has no step of its own: DecodeUtf8 moves pos forward. It must take at least one
        // byte per call, even from broken input, or this would not end.
        for (std::size_t pos = 0; pos < buffer.size;)
            decoded.push_back(engine::DecodeUtf8(buffer.View(), pos));
        EXPECT_EQ(decoded, c.codepoints);
    }
}

TEST(Font, MalformedUtf8IsMeasuredAsReplacementGlyphs) {
    const Font& font = Font::Default();
    const float replacement = font.Advance("\xEF\xBF\xBD", 24);
    ASSERT_GT(replacement, 0.0f);
    // Each entry decodes to a single replacement character, the cut-short sequences included, so
    // it stays on one line even at a wrap width of 1.
    for (const std::string bytes : {"\xFF", "\xE2\x82", "\xF0\x9F\x9A", "\xC0"}) {
        const ExactBuffer buffer(bytes);
        EXPECT_FLOAT_EQ(font.Advance(buffer.View(), 24), replacement);
        EXPECT_EQ(font.Measure(buffer.View(), 24, 1).lines, 1);
        // The broken bytes come back as they were given, not as an encoded replacement character.
        EXPECT_EQ(font.Wrap(buffer.View(), 24, 1), std::vector<std::string>{bytes});
    }
    const ExactBuffer mixed("caf\xC3 \xE2\x82\xAC\xE2 line\xF4\x90");
    // Each visible character takes a line and the spaces vanish at the breaks: c, a, f and the
    // stray C3 make 4, the euro sign and the stray E2 make 2, and l, i, n, e, F4 and 90 make 6, so
    // 12 in all.
    EXPECT_EQ(font.Wrap(mixed.View(), 24, 1).size(), 12u);
}

TEST(Font, LoadRejectsFilesThatAreNotUsableFonts) {
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "font_load_test";
    std::filesystem::create_directories(dir);
    std::ifstream in(kFontPath, std::ios::binary);
    const std::string real((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(real.size(), 100000u);
    // Twelve bytes are the fixed header of a TrueType file, with no table entries after it. Byte 4
    // is the high byte of the table count, so 0x7F makes the count at least 32512.
    std::string badDirectory = real.substr(0, 12);
    badDirectory[4] = '\x7F'; // claims thousands of tables

    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"empty", "", "too small"},
        {"text", "this is not a font at all, just some words", "not a TrueType"},
        {"collection", std::string("ttcf\0\1\0\0\0\0\0\1\0\0\0\14", 16), "collections"},
        {"directory cut off", badDirectory, "directory"},
        {"truncated", real.substr(0, 4000), "runs past end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = dir / (std::string(c.name) + ".ttf");
        WriteFile(path, c.bytes);
        std::string error;
        EXPECT_EQ(Font::Load(path, &error), nullptr);
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    std::string error;
    EXPECT_EQ(Font::Load(dir / "missing.ttf", &error), nullptr);
    EXPECT_NE(error.find("missing.ttf"), std::string::npos);
    EXPECT_EQ(Font::Load(dir / "missing.ttf"), nullptr);
    // The undamaged font loads, so the refusals above come from the damage and not from a loader
    // that refuses everything.
    EXPECT_NE(Font::Load(kFontPath), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(Font, StandInForAMissingFontStillLaysOutText) {
    const auto font = Font::LoadOrStandIn("/nonexistent/DejaVuSans.ttf");
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->HasFace());
    EXPECT_NE(font->LoadError().find("/nonexistent/DejaVuSans.ttf"), std::string::npos);
    EXPECT_GT(font->LineHeight(24), 24.0f);
    const engine::TextLayout layout = font->Measure(kMessage, 24, 300);
    EXPECT_GT(layout.lines, 3);
    EXPECT_LE(layout.width, 300.0f);
    EXPECT_FLOAT_EQ(font->Advance("\u20AC", 24), font->Advance("a", 24));
}

} // namespace
