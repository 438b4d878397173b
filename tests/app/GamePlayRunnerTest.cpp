// busline-sim playing the gameplay scene from a script: intro, countdown, pause, outcomes and leaving.

#include "support/SimRunnerFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Adds an ordered check of the run's printed trace to the fixture that writes scripts and runs the
// simulator.
class GamePlayRunnerTest : public testing_support::SimRunnerFixture {
public:
    // Each row is a piece of text that must appear at or after the place where the row before it
    // was found; other output may stand between them. A missing row is reported and leaves the
    // position unchanged, so the remaining rows are still checked.
    void ExpectRows(const std::vector<std::string>& rows) {
        const std::string out = Out();
        std::size_t at = 0;
        for (const std::string& row : rows) {
            std::size_t found = out.find(row, at);
            EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << row << "\n" << out;
            // Moves to the start of the match, not past it, so the next row may lie further along
            // the same line.
            if (found != std::string::npos) at = found;
        }
    }
};

TEST_F(GamePlayRunnerTest, ScriptPlaysIntroCountdownPauseAndCompletion) {
    // Resuming is timed with `at_real` because that step falls while the game is paused; going
    // home from the pause panel in the next test does the same. The preference steps check stored
    // values during the run, the rows below check the trace afterwards.
    std::string script = Write("play.json", R"([
        {"when": {"kind": "active", "path": "Canvas/Skipbutton", "value": true},
         "do": "click", "object": "Canvas/Skipbutton"},
        {"do": "click", "object": "Canvas/Instructon_Panel/CloseButton"},
        {"at": 7, "do": "click", "object": "Canvas/StartEngineButton"},
        {"do": "drive", "throttle": 1},
        {"at": 12, "do": "click", "object": "Canvas/Drive_cavs/PauseButton"},
        {"at_real": 14, "do": "click", "object": "Canvas/pausePannel/ResumeButton"},
        {"at": 18, "do": "call", "object": "GamePlay", "op": "CompleteFun"},
        {"do": "expect_pref", "key": "Level1", "int": 4},
        {"at": 20, "do": "click", "object": "Canvas/Complet_Pannel/NextButton"},
        {"when": {"kind": "scene", "name": "MainMenu"}, "do": "expect_pref", "key": "Next", "int": 1}
    ])");
    // Levels=2 and Bus=3 choose the cut scene and the bus the rows name. Level1 starts at 3, so
    // completing must store 4. The last timed click is at 20, which leaves 3 s for the menu to
    // load.
    ASSERT_EQ(
        Run("--scene GamePlay --set Levels=2 --set Bus=3 --set Level1=3 --seconds 23 --script " + script), 0)
        << Err();
    // The timer text 04:59 shows that the countdown has begun to run, and its place before the
    // vehicle row shows that it does so before the engine starts.
    ExpectRows({
        "scene     name=GamePlay index=2",
        "active    path=Buses/Bus3 value=true",
        "active    path=CutScenes/CutSceneLevel2 value=true",
        "active    path=Canvas/Skipbutton value=true",
        "ui        path=Canvas/Skipbutton op=click",
        "audio     path=Sounds/HeyCaptain op=play",
        "ui        path=Canvas/Instructon_Panel/CloseButton op=click",
        "ui        path=Canvas/Drive_cavs/TimerLabel op=text text=04:59",
        "vehicle   object=Buses/Bus3 engine=true input=true",
        "active    path=Canvas/pausePannel value=true",
        "name=PAUSED FUNCTION CALLED",
        "active    path=Canvas/pausePannel value=false",
        "active    path=Canvas/Complet_Pannel value=true",
        "prefs     op=set key=Level1 value=4",
        "name=LEVEL COMPLETE FUNCTION CALLED",
        "prefs     op=set key=Next value=1",
        "name=USER CLICKED NEXT  BTN",
        "scene     name=MainMenu index=1",
    });
}

TEST_F(GamePlayRunnerTest, ScriptFailsRestartsAndGoesHome) {
    // One run covers two ways out: the failed level is restarted, then the restarted scene is
    // paused and left for the menu.
    std::string script = Write("fail.json", R"([
        {"at": 1, "do": "call", "object": "GamePlay", "op": "FailFun"},
        {"at": 2, "do": "click", "object": "Canvas/FailPannel/RestartButton"},
        {"at": 3, "do": "click", "object": "Canvas/Drive_cavs/PauseButton"},
        {"at_real": 4, "do": "click", "object": "Canvas/pausePannel/HomeButton"}
    ])");
    ASSERT_EQ(Run("--scene GamePlay --set Levels=4 --seconds 5 --script " + script), 0) << Err();
    // The GamePlay scene row stands after the restart click, so the load at the beginning of the
    // run cannot satisfy it; the scene must have been loaded again.
    ExpectRows({
        "active    path=Canvas/Drive_cavs value=true",
        "active    path=Canvas/FailPannel value=true",
        "audio     path=Sounds/FailSound op=play",
        "name=LEVEL FAILED FUNCTION CALLED",
        "name=USER CLICKED RESTART BTN",
        "scene     name=GamePlay index=2",
        "name=USER ENTERED IN GAMEPLAY",
        "name=PAUSED FUNCTION CALLED",
        "name=USER CLICKED HOME BTN",
        "scene     name=MainMenu index=1",
    });
}

TEST_F(GamePlayRunnerTest, LeavingForAMenuSceneThatIsMissingEndsTheRunClearly) {
    // An assets folder whose build list names the menu scene, but without its file.
    fs::path assets = dir / "assets";
    // Only `scenes` is a real folder, since one file has to be absent from it. The other folders
    // are links to the real assets.
    fs::create_directories(assets / "scenes");
    const fs::path source = BUSLINE_ASSETS_DIR;
    fs::create_directory_symlink(source / "audio", assets / "audio");
    fs::create_directory_symlink(source / "fonts", assets / "fonts");
    fs::create_directory_symlink(source / "prefabs", assets / "prefabs");
    fs::create_directory_symlink(source / "levels", assets / "levels");
    // MainMenu.json is left out on purpose while build.json, which names it, is copied.
    for (const char* scene : {"build.json", "Boot.json", "GamePlay.json"}) {
        fs::copy_file(source / "scenes" / scene, assets / "scenes" / scene);
    }
    for (const char* button : {"Canvas/FailPannel/HomeButton", "Canvas/Complet_Pannel/NextButton"}) {
        SCOPED_TRACE(button);
        // Holds the operation to call, not a panel. "Canvas/FailPannel/HomeButton" contains "Fail"
        // and gives FailFun; the Next button's path does not and gives CompleteFun. The call at 1
        // s brings up the panel whose button is clicked at 2 s.
        std::string panel = std::string(button).find("Fail") != std::string::npos ? "FailFun" : "CompleteFun";
        std::string script =
            Write("leave.json", R"([{"at": 1, "do": "call", "object": "GamePlay", "op": ")" + panel +
                                    R"("}, {"at": 2, "do": "click", "object": ")" + button + R"("}])");
        // EXPECT, not ASSERT, so the second button is still tried when the first one fails.
        EXPECT_EQ(Run("--assets " + assets.string() +
                      " --scene GamePlay --set Levels=4 --seconds 4 --quiet --script " + script),
                  3);
        // The exit code alone would not say which scene could not be opened, so the message has to
        // name the file.
        EXPECT_NE(Err().find("MainMenu.json: cannot open the scene file"), std::string::npos) << Err();
    }
}

} // namespace
