// busline-sim check and play as commands: their lines and exit codes.

#include "app/common/Game.h"
#include "frontend/MainMenu.h"
#include "support/SimRunnerFixture.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

class LevelToolsRunnerTest : public testing_support::SimRunnerFixture {};

TEST_F(LevelToolsRunnerTest, PlayPrintsOneLinePerLevelAndCheckFailsOnAFault) {
    // Asked for, the level's trace is written (it used to be dropped without a word).
    const fs::path trace = dir / "play.jsonl";
    ASSERT_EQ(Run("--trace " + trace.string() + " play --level 4"), 0) << Err();
    EXPECT_TRUE(std::regex_match(
        Out(), std::regex("level 4: completed in [0-9]+\\.[0-9] s, [0-9]+ points, 0 hits\n")))
        << Out();
    const std::string lines = Read(trace);
    EXPECT_NE(lines.find(R"("kind":"autopilot","level":4,"result":"completed")"), std::string::npos)
        << lines.substr(0, 400);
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
    level.replace(level.find(marker), marker.size(), R"({"id": "right", "tag": "Right", "at": [80, 540]})");
    Write("assets/levels/02.json", level);

    EXPECT_EQ(Run("--assets " + assets.string() + " check"), 3);
    EXPECT_NE(Out().find("levels/02.json: marker \"right\": at: 74.0 m off the road (nearest \"police\")"),
              std::string::npos)
        << Out();
    EXPECT_NE(Out().find("busline-sim check: 1 problem\n"), std::string::npos) << Out();
}

/// The level mirrored across its start: points' x and headings turned round, left and right turns swapped.
void Mirror(nlohmann::json& j) {
    if (j.is_array() && j.size() == 2 && j[0].is_number() && j[1].is_number()) {
        j[0] = -j[0].get<double>();
        return;
    }
    if (j.is_object()) {
        for (auto& [key, value] : j.items()) {
            if (key == "heading" && value.is_number()) {
                value = -value.get<double>();
            } else if (key == "tag" && value.is_string()) {
                if (value == "Left")
                    value = "Right";
                else if (value == "Right")
                    value = "Left";
            } else {
                Mirror(value);
            }
        }
    } else if (j.is_array()) {
        for (auto& e : j)
            Mirror(e);
    }
}

TEST_F(LevelToolsRunnerTest, AnEleventhLevelFileIsAllItTakes) {
    // A copy of the assets with one file more: level 6 driven the other way round, as level 10.
    const fs::path real = BUSLINE_ASSETS_DIR;
    const fs::path assets = dir / "assets";
    fs::create_directories(assets);
    for (const auto& entry : fs::directory_iterator(real)) {
        const std::string name = entry.path().filename().string();
        if (name == "levels") {
            fs::copy(entry.path(), assets / name);
        } else {
            fs::create_directory_symlink(entry.path(), assets / name);
        }
    }
    nlohmann::json level = nlohmann::json::parse(Read(real / "levels" / "06.json"));
    Mirror(level);
    Write("assets/levels/10.json", level.dump(1));

    ASSERT_EQ(Run("--assets " + assets.string() + " play --level 10"), 0) << Out() << Err();
    EXPECT_TRUE(std::regex_match(
        Out(), std::regex("level 10: completed in [0-9]+\\.[0-9] s, [0-9]+ points, 0 hits\n")))
        << Out();
    EXPECT_EQ(Run("--assets " + assets.string() + " check"), 0) << Out() << Err();

    // The menu lists it: an eleventh level button, in the menu's list of them.
    app::GameOptions options;
    options.assetsDir = assets.string();
    options.scene = "MainMenu";
    options.prefsFile = ":memory:";
    app::Game game(options);
    game.World().Log().SetEcho(false);
    std::string error;
    ASSERT_EQ(game.Start(error), 0) << error;
    auto* button = game.World().Find("Canvas/LevelSelectionPannel/Levels/Level10");
    ASSERT_NE(button, nullptr);
    auto* menu = game.World().Find("MainMenu")->GetComponent<MainMenu>();
    ASSERT_EQ(menu->Levelbtns.size(), 11u);
    EXPECT_EQ(&menu->Levelbtns[10]->gameObject(), button);
}

} // namespace
