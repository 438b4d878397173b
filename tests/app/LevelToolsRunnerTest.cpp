// busline-sim check and play as commands: their lines and exit codes.

#include "support/SimRunnerFixture.h"

#include <filesystem>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

class LevelToolsRunnerTest : public testing_support::SimRunnerFixture {};

TEST_F(LevelToolsRunnerTest, PlayPrintsOneLinePerLevelAndCheckFailsOnAFault) {
    ASSERT_EQ(Run("play --level 4"), 0) << Err();
    EXPECT_TRUE(std::regex_match(
        Out(), std::regex("level 4: completed in [0-9]+\\.[0-9] s, [0-9]+ points, 0 hits\n")))
        << Out();
    ASSERT_EQ(Run("play --cautious --level 0"), 0) << Err();
    EXPECT_TRUE(std::regex_match(
        Out(), std::regex("level 0: completed in [0-9]+\\.[0-9] s, [0-9]+ points, 0 hits\n")))
        << Out();

    // A copy of the assets whose level 2 announces a turn in the middle of a block.
    const fs::path real = BUSLINE_ASSETS_DIR;
    const fs::path assets = dir / "assets";
    fs::create_directories(assets);
    for (const char* folder : {"audio", "fonts", "scripts", "scenes", "prefabs"})
        fs::create_directory_symlink(real / folder, assets / folder);
    fs::copy(real / "levels", assets / "levels");
    std::string level = Read(real / "levels" / "02.json");
    const std::string marker = R"({"id": "right", "tag": "Right", "at": [477.5, 490.0]})";
    ASSERT_NE(level.find(marker), std::string::npos);
    level.replace(level.find(marker), marker.size(),
                  R"({"id": "right", "tag": "Right", "at": [80, 540]})");
    Write("assets/levels/02.json", level);

    EXPECT_EQ(Run("--assets " + assets.string() + " check"), 3);
    EXPECT_NE(Out().find("levels/02.json: marker \"right\": at: 74.0 m off the road (nearest \"police\")"),
              std::string::npos)
        << Out();
    EXPECT_NE(Out().find("busline-sim check: 1 problem\n"), std::string::npos) << Out();
}

} // namespace
