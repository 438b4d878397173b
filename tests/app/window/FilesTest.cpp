// The files the window reads, without a display: fonts (the engine's checked loader and the window's
// glyph baking), PNG textures and input scripts. The damaged inputs are the fuzz corpus's reproducers.
#include "app/window/FontAtlas.h"
#include "app/window/InputScript.h"
#include "app/window/TextureImage.h"
#include "engine/ui/Font.h"

#include <climits>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The path starts at the source folder, so the tests do not depend on the directory they are run
// from.
const fs::path kCorpus = fs::path(BUSLINE_SOURCE_DIR) / "fuzz" / "corpus";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Coverage inside a baked glyph's box: something was drawn there.
int Inked(const window::FontAtlas& atlas, char32_t cp) {
    // The glyph's box is in atlas pixels, with the right and bottom edges left out. Only pixels
    // more than half covered count, so faint edges alone do not make a glyph look drawn.
    const auto& g = atlas.Find(cp);
    int inked = 0;
    for (int y = static_cast<int>(g.y0); y < static_cast<int>(g.y1); ++y) {
        // Pixels are stored row by row in a square of kSize, one byte each, which makes the index
        // y * kSize + x.
        for (int x = static_cast<int>(g.x0); x < static_cast<int>(g.x1); ++x)
            inked += atlas.Pixels()[static_cast<std::size_t>(y) * window::FontAtlas::kSize +
                                    static_cast<std::size_t>(x)] > 128;
    }
    return inked;
}

TEST(WindowFiles, DamagedFontsAreRefusedAndTheWindowDrawsTheStandIn) {
    int damaged = 0;
    for (const auto& entry : fs::directory_iterator(kCorpus / "font")) {
        // The folder also holds fonts that load, told apart by the start of their names.
        if (entry.path().filename().string().starts_with("good")) continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++damaged;
        std::string error;
        EXPECT_EQ(engine::Font::Load(entry.path(), &error), nullptr);
        EXPECT_NE(error.find(entry.path().string() + ": "), std::string::npos) << error;
        // The same file is loaded again the forgiving way, which gives a font without a face
        // instead of nullptr. The checks after the ASSERT hold only for such a font.
        const auto standIn = engine::Font::LoadOrStandIn(entry.path());
        ASSERT_FALSE(standIn->HasFace());
        const window::FontAtlas atlas(*standIn);
        // Blocks at the stand-in's pitch: text still shows where it goes, spaces stay empty.
        const auto& a = atlas.Find('A');
        // The block has width, and its top lies above the baseline, because y grows downwards
        // here.
        EXPECT_GT(a.xoff2, a.xoff);
        EXPECT_LT(a.yoff, 0);
        // The atlas and the font must agree on the advance, or text would be drawn at another
        // width than the one it was measured with.
        EXPECT_FLOAT_EQ(a.xadvance, standIn->Advance("A", window::FontAtlas::kBakeSize));
        EXPECT_EQ(atlas.Find(' ').xoff2, atlas.Find(' ').xoff);
        EXPECT_EQ(atlas.Kern('A', 'V'), 0);
    }
    // Without a lower bound, a corpus folder that lost its files would pass with nothing checked.
    EXPECT_GE(damaged, 20);
}

TEST(WindowFiles, CheckedFontsBakeTheirGlyphsAndKerning) {
    // The corpus's small font kerns glyph 1 (A) before glyph 2 (B) by -50 of 1000 units in GPOS.
    const auto small = engine::Font::Load(kCorpus / "font" / "good.ttf");
    ASSERT_NE(small, nullptr);
    // At size 1000 one font unit is one pixel, so the pair should come out 50 shorter than its
    // letters. Asking for more than 49 leaves a unit for rounding.
    EXPECT_LT(small->Advance("AB", 1000), small->Advance("A", 1000) + small->Advance("B", 1000) - 49);
    const window::FontAtlas smallAtlas(*small);
    // The same kerning scaled to the bake size: at a size of 40 it would be -50 * 40 / 1000 = -2.
    EXPECT_NEAR(smallAtlas.Kern('A', 'B'), -50 * window::FontAtlas::kBakeSize / 1000, 0.01);
    EXPECT_GT(Inked(smallAtlas, 'A'), 100);
    EXPECT_GT(Inked(smallAtlas, 'B'), 100) << "the composite glyph is drawn from its part";

    const auto bundled =
        engine::Font::Load(fs::path(BUSLINE_SOURCE_DIR) / "assets" / "fonts" / "DejaVuSans.ttf");
    ASSERT_NE(bundled, nullptr);
    const window::FontAtlas atlas(*bundled);
    // A plain capital, a letter reaching below the baseline, one outside ASCII and a punctuation
    // mark.
    for (char32_t cp : {U'A', U'g', U'\u00E9', U'?'})
        EXPECT_GT(Inked(atlas, cp), 50) << static_cast<int>(cp);
    EXPECT_LT(atlas.Kern('A', 'V'), 0);

    // Curves on which the rasterizer's float rounding lands a hair off its scan line: baked all the same.
    const auto rounding = engine::Font::Load(kCorpus / "font" / "good-curves-off-by-rounding.ttf");
    ASSERT_NE(rounding, nullptr);
    EXPECT_GT(Inked(window::FontAtlas(*rounding), 'A'), 100);
}

TEST(WindowFiles, TexturesDecodeWithinTheSizeLimitAndAreRefusedBeyondIt) {
    struct Case {
        const char* file;
        int width, height; // 0: refused
        const char* why;
    };
    const Case cases[] = {
        {"rgba-4x4.png", 4, 4, ""},
        {"grey-8x2.png", 8, 2, ""},
        {"palette-3x3.png", 3, 3, ""},
        {"interlaced-5x5.png", 5, 5, ""},
        {"huge-16384.png", 0, 0, "16384x16384 is larger than a texture may be (4096x4096)"},
        {"wide-8192x1.png", 0, 0, "8192x1 is larger"},
        {"not-a-png.png", 0, 0, "not a PNG"},
        {"truncated.png", 0, 0, "damaged PNG"},
        {"palette-missing.png", 0, 0, "damaged PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        window::TextureImage image;
        std::string why;
        const bool ok = window::DecodeTexturePng(ReadAll(kCorpus / "png" / c.file), image, why);
        // A width of 0 in the table stands for a refusal, so decoding must succeed exactly where
        // the width is positive.
        ASSERT_EQ(ok, c.width > 0) << why;
        if (!ok) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // The result has four bytes per pixel whatever the file stores, so grey and palette images
        // are widened too: 8x2 gives 64 bytes.
        EXPECT_EQ(image.rgba.size(), static_cast<std::size_t>(c.width * c.height * 4));
    }
    window::TextureImage image;
    std::string why;
    // In an image 4 wide, pixel (2, 1) is number 1 * 4 + 2 = 6, and at four bytes each it starts
    // at byte 24.
    ASSERT_TRUE(window::DecodeTexturePng(ReadAll(kCorpus / "png" / "rgba-4x4.png"), image, why));
    // Pixel (2, 1) of the generator's gradient, alpha opaque.
    EXPECT_EQ((std::vector<int>(image.rgba.begin() + 24, image.rgba.begin() + 28)),
              (std::vector<int>{120, 60, 128, 255}));
}

TEST(WindowFiles, TextureNamesStayInsideTheTexturesFolder) {
    const fs::path assets = fs::path(testing::TempDir()) / "window-files-assets";
    fs::create_directories(assets / "textures");
    // Overwriting is allowed because the folder may still be there from a run that ended before
    // the cleanup.
    fs::copy_file(kCorpus / "png" / "rgba-4x4.png", assets / "textures" / "brick.png",
                  fs::copy_options::overwrite_existing);
    // A file outside the folder that a name escaping it would reach.
    fs::copy_file(kCorpus / "png" / "rgba-4x4.png", assets / "outside.png",
                  fs::copy_options::overwrite_existing);
    window::TextureImage image;
    std::string error;
    EXPECT_TRUE(window::LoadTexture(assets, "brick", image, error)) << error;
    // The names try a parent folder, an absolute path, a subfolder, an embedded zero byte and a
    // backslash. The length of 6 keeps the zero in the string; without it the name would be plain
    // "brick", which loads.
    for (const std::string& name :
         {std::string("../outside"), (assets / "outside").string(), std::string("sub/brick"),
          std::string("brick\0", 6), std::string(".."), std::string("..\\outside")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(window::LoadTexture(assets, name, image, error));
        EXPECT_NE(error.find("plain name"), std::string::npos) << error;
    }
    // This name is well formed but has no file, so the error names the file and not the rule about
    // names.
    EXPECT_FALSE(window::LoadTexture(assets, "missing", image, error));
    EXPECT_NE(error.find("missing.png"), std::string::npos) << error;
    fs::remove_all(assets);
}

TEST(WindowFiles, InputScriptsAreCheckedWholeBeforeAnythingPlays) {
    struct Case {
        const char* file;
        const char* why; // empty: loads
    };
    // Most refusals name the entry and the field at fault. The file at the frame limit is refused
    // as well, so the limit itself is already out of range.
    const Case cases[] = {
        {"session.json", ""},
        {"down-wrong-type.json", "entry 1: \"down\" must be true or false"},
        {"quit-wrong-type.json", "entry 1: \"quit\" must be true or false"},
        {"click-1e300.json", "entry 1: \"click\" needs [x, y] in pixels"},
        {"frame-at-limit.json", "entry 1: \"frame\" must be 0 to"},
        {"frame-beyond-signed.json", "entry 1: \"frame\" must be 0 to"},
        {"frame-negative.json", "entry 1: \"frame\" must be 0 to"},
        {"key-wrong-type.json", "entry 1: unknown \"key\""},
        {"nested-deep.json", "nested deeper than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        window::InputScript script;
        std::string error;
        const fs::path file = kCorpus / "input" / c.file;
        const bool ok = script.Load(file.string(), error);
        EXPECT_EQ(ok, *c.why == 0) << error;
        if (!ok) {
            // The message starts with the file's path, so the reason is searched for together with
            // it.
            EXPECT_NE(error.find(file.string() + ": " + c.why), std::string::npos) << error;
        }
    }
    // Events come due on their frames; a click lets go on the next frame.
    window::InputScript script;
    std::string error;
    ASSERT_TRUE(script.Load((kCorpus / "input" / "session.json").string(), error)) << error;
    // TakeDue appends to this list and returns how many events it added, so the indexes below run
    // on: one event after frame 30, four after 60, six after 61 and eight at the end.
    std::vector<SDL_Event> due;
    // One frame too early gives nothing, which shows that an event is held back until its own
    // frame.
    EXPECT_EQ(script.TakeDue(29, due), 0u);
    EXPECT_EQ(script.TakeDue(30, due), 1u);
    EXPECT_EQ(due[0].type, SDL_KEYDOWN);
    EXPECT_EQ(script.TakeDue(60, due), 3u); // Left down, W up, the press at (640, 650)
    EXPECT_EQ(due[3].type, SDL_MOUSEBUTTONDOWN);
    EXPECT_EQ(due[3].button.x, 640);
    EXPECT_EQ(script.TakeDue(61, due), 2u); // its release, then the next press at (13, -3) rounded
    EXPECT_EQ(due[4].type, SDL_MOUSEBUTTONUP);
    EXPECT_EQ(due[5].button.x, 13);
    EXPECT_EQ(due[5].button.y, -3);
    // The largest frame number drains the script: the release of the second press and then the
    // quit.
    EXPECT_EQ(script.TakeDue(LLONG_MAX, due), 2u);
    EXPECT_EQ(due.back().type, SDL_QUIT);
}

} // namespace
