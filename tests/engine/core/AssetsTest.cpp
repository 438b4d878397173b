/*
 * Builds a throwaway directory tree and checks which assets folder engine::FindAssetsFrom picks
 * for each starting directory, an empty path meaning that none was found.
 */
#include "engine/core/Assets.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(Assets, FoundBesideTheProgramAboveItOrThroughItsBuildFolder) {
    const fs::path root = fs::temp_directory_path() / ("busline-assets-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // Writes the least that makes a folder count as the game's assets: the build list under
    // scenes.
    auto makeAssets = [](const fs::path& dir) {
        fs::create_directories(dir / "assets" / "scenes");
        std::ofstream(dir / "assets" / "scenes" / "build.json") << R"({"scenes": []})";
    };
    makeAssets(root / "src");
    makeAssets(root / "src" / "build" / "installed");
    // An "assets" folder without a build list is somebody else's.
    fs::create_directories(root / "src" / "build" / "dev" / "assets" / "scenes");
    fs::create_directories(root / "elsewhere" / "bin");
    // The installed layout: PREFIX/bin beside PREFIX/share/busline/assets.
    makeAssets(root / "usr" / "share" / "busline");
    fs::create_directories(root / "usr" / "bin");
    fs::create_directories(root / "out" / "tests");
    // This build folder lies outside the source tree, so climbing from it never meets src/assets;
    // only the source directory recorded in the CMake cache leads there.
    std::ofstream(root / "out" / "CMakeCache.txt")
        << "CMAKE_BUILD_TYPE:STRING=Debug\nbusline_SOURCE_DIR:STATIC=" << (root / "src").string() << "\n";

    struct Case {
        fs::path start;
        fs::path expected;
    } cases[] = {
        {root / "src" / "build" / "installed", root / "src" / "build" / "installed" / "assets"},
        {root / "src" / "build" / "dev" / "tests", root / "src" / "assets"},
        {root / "src" / "build" / "dev", root / "src" / "assets"},
        {root / "out" / "tests", root / "src" / "assets"},
        {root / "elsewhere" / "bin", {}},
        {root / "usr" / "bin", root / "usr" / "share" / "busline" / "assets"},
    };
    for (const Case& c : cases) {
        // Names the starting directory in a failure, since all cases share one check.
        SCOPED_TRACE(c.start.string());
        EXPECT_EQ(engine::FindAssetsFrom(c.start), c.expected);
    }
    // Runs after failures too, because EXPECT does not leave the test.
    fs::remove_all(root);
}

} // namespace
