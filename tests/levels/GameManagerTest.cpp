// The level manager through the gameplay scene: intro per level, last-level cut-scene, countdown, music,
// engine start, and stored indices out of range.

#include "levels/GameManager.h"

#include "engine/audio/Audio.h"
#include "engine/core/SceneLoader.h"
#include "engine/input/Input.h"
#include "engine/physics/Vehicle.h"
#include "engine/ui/Button.h"
#include "engine/ui/PointerTrigger.h"
#include "engine/ui/Text.h"
#include "engine/view/Minimap.h"
#include "levels/BoxCollision.h"
#include "levels/GamePlay.h"
#include "support/GameFixture.h"

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace {

using testing_support::GameFixture;
using Json = nlohmann::json;

// One frame plus a margin for rounding, since a timed change can only show on a frame boundary.
constexpr double kTolerance = GameFixture::kFrame + 1e-6;

// Play() starts a level, and the expected times count in game seconds from the start of its scene.
// The outcome is read from the objects themselves or from the event trace, which also tells when
// and how often something happened.
class GameManagerTest : public GameFixture {
public:
    // Records a failed click with its path, so the callers need not check a result.
    void Click(const std::string& path) { EXPECT_TRUE(Get<engine::Button>(path).Click()) << path; }
    std::string Label(const std::string& path) { return Get<engine::Text>(path).GetText(); }

    /// Applies `edit` to the level manager's designer fields: those of the frame in `scene`, and those the
    /// level files give, as the content source hands them to the loader.
    void EditManager(Json& scene, const char* field, const std::function<void(Json&)>& edit) {
        // Relies on the manager being the first component of its object. A field that is not in
        // the frame is left for the level files below.
        for (auto& object : scene["objects"]) {
            if (object["name"] == "GameManager" && object["components"][0].contains(field))
                edit(object["components"][0]);
        }
        const engine::SceneContent* levels = World().FindSceneContent("levels");
        ASSERT_NE(levels, nullptr);
        // Kept from the first call only. Later calls find the wrapper installed below, and
        // wrapping that again would pile the edits of earlier cases on top of each other.
        if (!original) original = *levels;
        // The loader runs this after EditManager() has returned, so it holds its own copy of
        // `edit`. What an edit captures by reference must still be alive at the load, which is why
        // the tests load within the same pass of their loop.
        World().SetSceneContent(
            "levels", [this, edit, field](std::vector<engine::SceneFragment>& out, std::string& error) {
                if (!original(out, error)) return false;
                for (auto& fragment : out) {
                    Json j = Json::parse(fragment.text);
                    // Indexing adds missing keys to j as nulls, and contains() is false on a null.
                    // These additions go no further, as the fragment's text is rewritten only
                    // after a match.
                    if (!j.contains("set") || !j["set"]["GameManager"]["GameManager"].contains(field))
                        continue;
                    edit(j["set"]["GameManager"]["GameManager"]);
                    fragment.text = j.dump();
                }
                return true;
            });
    }
    // Empty until the first EditManager() call fills it.
    engine::SceneContent original;
};

TEST_F(GameManagerTest, LevelStartShowsTheStoredLevelWithTheStoredBusOnItsStart) {
    // Level and bus differ from each other and from 0, so a swapped or ignored index would show.
    Play({{"Levels", "3"}, {"Bus", "2"}});
    for (int level = 0; level < 10; ++level) {
        EXPECT_EQ(Object("Levels/Level" + std::to_string(level)).ActiveSelf(), level == 3) << level;
    }
    for (int bus = 0; bus < 4; ++bus) {
        EXPECT_EQ(Object("Buses/Bus" + std::to_string(bus)).ActiveSelf(), bus == 2) << bus;
    }
    auto& bus = Object("Buses/Bus2");
    auto& start = Object("Levels/Level3/StartingPoint");
    EXPECT_NEAR(bus.Position().x, start.Position().x, 1e-3f);
    EXPECT_NEAR(bus.Position().z, start.Position().z, 1e-3f);
    // The manager and the minimap must both refer to the very object that was activated, not just
    // to one of the four.
    EXPECT_EQ(Get<GameManager>("GameManager").bus.get(), &bus);
    EXPECT_EQ(Get<engine::Minimap>("Minimap").Target(), &bus);
    EXPECT_TRUE(Object("Environment").ActiveSelf());
    EXPECT_FALSE(Object("Canvas/Drive_cavs").ActiveSelf());
    // The stored level also picks the instruction text by index.
    EXPECT_EQ(Get<engine::Text>("Canvas/Instructon_Panel/InstructionText").GetText(),
              Get<GameManager>("GameManager").information[3]);
}

TEST_F(GameManagerTest, IntroOfEveryLevel) {
    struct Case {
        int level;
        const char* cutScene; // nullptr: no intro, straight to driving
        double autoSkip;      // after the level start
        bool driverFirst;
    };
    const Case cases[] = {
        {0, "CutScenes/CutSceneLevel0", 35, false},
        {1, "CutScenes/CutSceneLevel1", 65, true},
        {2, "CutScenes/CutSceneLevel2", 50, false},
        {3, "CutScenes/CutSceneLevel3", 25, false},
        {5, "CutScenes/CutSceneLevel5", 30, false},
        {4, nullptr, 0, false},
        {6, nullptr, 0, false},
        {7, nullptr, 0, false},
        {8, nullptr, 0, false},
        {9, nullptr, 0, false},
    };
    const Json interstitial = {{"kind", "ads"}, {"call", "show"}, {"ad", "interstitial"}};
    const Json heyCaptain = {{"kind", "audio"}, {"path", "Sounds/HeyCaptain"}, {"op", "play"}};
    for (const Case& c : cases) {
        for (bool skipEarly : {false, true}) {
            // Without an intro there is nothing to skip, so such a level runs once.
            if (!c.cutScene && skipEarly) continue;
            SCOPED_TRACE("level " + std::to_string(c.level) + (skipEarly ? ", skipped at 6 s" : ""));
            Play({{"Levels", std::to_string(c.level)}}, true);
            EXPECT_EQ(FirstAt(Active("Levels/Level" + std::to_string(c.level), true)), 0);
            if (!c.cutScene) {
                EXPECT_EQ(FirstAt(Active("Canvas/StartEngineButton", true)), 0);
                EXPECT_EQ(FirstAt(Active("Canvas/Drive_cavs", true)), 0);
                // Longer than the longest automatic skip, 65 s on level 1, so a late skip button
                // or interstitial would still be caught.
                StepTo(70);
                EXPECT_FALSE(Seen(Active("Canvas/Skipbutton", true)));
                EXPECT_FALSE(Seen(interstitial));
                EXPECT_TRUE(Object("Canvas/Instructon_Panel").ActiveSelf());
                continue;
            }
            EXPECT_EQ(FirstAt(Active(c.cutScene, true)), 0);
            EXPECT_EQ(FirstAt(Active("DriveCamera", false)), 0);
            EXPECT_EQ(FirstAt(Active("Canvas/Instructon_Panel", false)), 0);
            StepTo(6);
            // If the button never appeared, -1 fails the comparison in plain sight, where reading
            // the empty optional would be undefined. The 5 s are the same for every intro.
            EXPECT_NEAR(FirstAt(Active("Canvas/Skipbutton", true)).value_or(-1), 5, kTolerance);
            if (skipEarly) Click("Canvas/Skipbutton");
            // One second past the automatic skip in both passes. After an early skip this gives
            // the automatic one its chance to act a second time, which the checks below would
            // notice.
            StepTo(c.autoSkip + 1);

            auto driverShown = FirstAt(Active("Buses/Bus0/Driver", true));
            auto engineButton = FirstAt(Active("Canvas/StartEngineButton", true));
            auto shown = FirstAt(interstitial);
            ASSERT_TRUE(engineButton && driverShown);
            if (skipEarly) {
                // The click came right after StepTo(6), so everything that the skip sets off is
                // expected at 6 s.
                EXPECT_NEAR(*engineButton, 6, kTolerance);
                EXPECT_FALSE(shown) << "an early skip suppresses the interstitial";
                EXPECT_EQ(Matching(heyCaptain).size(), 1u) << "the auto-skip does nothing more";
                EXPECT_NEAR(*driverShown, 6, kTolerance);
            } else {
                EXPECT_NEAR(*engineButton, c.autoSkip, kTolerance);
                ASSERT_TRUE(shown);
                EXPECT_NEAR(*shown, c.autoSkip, kTolerance);
                EXPECT_EQ(Matching(heyCaptain).size(), 1u);
                // On level 1 the driver appears 5 s before the intro ends, at 65 - 5 = 60 s. On
                // the other levels he appears together with the end.
                EXPECT_NEAR(*driverShown, c.driverFirst ? c.autoSkip - 5 : c.autoSkip, kTolerance);
            }
            EXPECT_FALSE(Object(c.cutScene).ActiveSelf());
            EXPECT_TRUE(Object("DriveCamera").ActiveSelf());
            EXPECT_TRUE(Object("Canvas/Instructon_Panel").ActiveSelf());
            EXPECT_FALSE(Object("Canvas/Skipbutton").ActiveSelf());
            // After an intro all five sets of props must be active, not only the set named after
            // the level.
            for (const char* props :
                 {"PropsLevel1", "PropsLevel2", "PropsLevel3", "PropsLevel5", "PropsLevel0"}) {
                EXPECT_TRUE(Object(std::string("LevelProps/") + props).ActiveSelf()) << props;
            }
        }
    }
}

TEST_F(GameManagerTest, SkipAdSkipsTheIntroWhenTheRewardIsEarned) {
    Play({{"Levels", "0"}}, true);
    // The ad button is a child of the skip button, which appears at 5 s.
    StepTo(5.5);
    // The click needs a loaded rewarded interstitial to show, so the test waits for one first.
    ASSERT_TRUE(RunUntil(
        [&] {
            return Seen({{"kind", "ads"}, {"callback", "loaded"}, {"ad", "rewardedInterstitial"}});
        },
        10));
    Click("Canvas/Skipbutton/SkipAdButton");
    EXPECT_FALSE(Get<GameManager>("GameManager").isskipped) << "only the reward skips";
    ASSERT_TRUE(RunUntil([&] { return Get<GameManager>("GameManager").isskipped; }, 20));
    EXPECT_TRUE(Object("Canvas/StartEngineButton").ActiveSelf());
    // One second past level 0's automatic skip at 35 s. A second "HeyCaptain" would mean that it
    // ran in spite of the earned reward.
    StepTo(36);
    EXPECT_EQ(Matching({{"kind", "audio"}, {"path", "Sounds/HeyCaptain"}, {"op", "play"}}).size(), 1u);
}

TEST_F(GameManagerTest, LastLevelCutSceneRunsBesideTheStartEngineButton) {
    Play({{"Levels", "9"}});
    struct Change {
        const char* path;
        bool value;
        // Game seconds from the start of the scene.
        double at;
    };
    const Change changes[] = {
        {"CutSceneCamera", true, 0},           {"DriveCamera", false, 0},
        {"Canvas/Instructon_Panel", false, 0}, {"Canvas/StartEngineButton", true, 0},
        {"Canvas/Cutscenetext", true, 8},      {"Canvas/Cutscenetext", false, 13},
        {"CutSceneCamera", false, 16},         {"DriveCamera", true, 16},
        {"Canvas/Instructon_Panel", true, 16}, {"Levels/Level9/CutSceneL10", false, 16},
    };
    // One second past the last change in the table.
    StepTo(17);
    for (const Change& s : changes) {
        SCOPED_TRACE(std::string(s.path) + (s.value ? " shown" : " hidden"));
        auto at = FirstAt(Active(s.path, s.value));
        ASSERT_TRUE(at);
        EXPECT_NEAR(*at, s.at, kTolerance);
    }
    Click("Canvas/Instructon_Panel/CloseButton");
    Step();
    // Closing the panel starts the countdown. One frame later about 299.98 s are left, and the
    // label drops the fraction: 4 minutes 59.
    EXPECT_EQ(Label("Canvas/Drive_cavs/TimerLabel"), "04:59") << "the last level has five minutes too";
}

TEST_F(GameManagerTest, CountdownFailsOnceInTheFrameTimeRunsOut) {
    Play({{"Levels", "4"}});
    const std::string label = "Canvas/Drive_cavs/TimerLabel";
    StepTo(2);
    Click("Canvas/Instructon_Panel/CloseButton");
    // The countdown runs from this moment and not from the start of the scene, so the later times
    // are built on it.
    const double closedAt = World().Time().time - sceneStart;
    EXPECT_FALSE(Object("Canvas/Instructon_Panel").ActiveSelf());
    Step();
    EXPECT_EQ(Label(label), "04:59");
    // 300 - 60.5 leaves 239.5 s, shown as 03:59. The half second keeps the check away from the
    // moment when the label changes.
    StepTo(closedAt + 60.5);
    EXPECT_EQ(Label(label), "03:59");

    StepTo(closedAt + 299.5);
    // Half a second is still left here: the label reaches zero before the time does, so the label
    // alone does not mean that the level has failed.
    EXPECT_EQ(Label(label), "00:00");
    const std::size_t before = Mark();
    auto& manager = Get<GameManager>("GameManager");
    // Stops in the very frame in which the time runs out, so the frame number taken next can be
    // compared with those in the trace.
    ASSERT_TRUE(RunUntil([&] { return manager.m_leftTime <= 0; }, 2));
    const auto frame = World().Frame();
    EXPECT_NEAR(World().Time().time - sceneStart, closedAt + 300, 0.1);
    // Five more seconds give a repeated failure the time to show up in the counts below.
    StepSeconds(5);

    // The final text has spaces around the colon, which tells it apart from the "00:00" of the
    // running countdown.
    const Json timeUp = {{"kind", "ui"}, {"path", label}, {"op", "text"}, {"text", "00 : 00"}};
    const Json failed = {{"kind", "analytics"}, {"name", "LEVEL FAILED FUNCTION CALLED"}};
    auto up = Matching(timeUp, before);
    auto fails = Matching(failed, before);
    auto panel = Matching(Active("Canvas/FailPannel", true), before);
    ASSERT_EQ(up.size(), 1u);
    ASSERT_EQ(fails.size(), 1u) << "the time-out fails the level once";
    ASSERT_EQ(panel.size(), 1u);
    EXPECT_EQ(up[0]["frame"], frame) << "in the frame the time reaches zero";
    EXPECT_EQ(fails[0]["frame"], frame);
    EXPECT_EQ(panel[0]["frame"], frame);
    // Matches every kind of UI event on the label, so the final text must be the only change since
    // the mark.
    EXPECT_EQ(Matching({{"kind", "ui"}, {"path", label}}, before).size(), 1u)
        << "later frames change nothing";
    EXPECT_TRUE(Get<GamePlay>("GamePlay").isfail);
}

TEST_F(GameManagerTest, MusicByParityAndEngineStartDipsIt) {
    for (int level : {0, 1, 4, 7}) {
        SCOPED_TRACE(level);
        Play({{"Levels", std::to_string(level)}});
        // Odd levels play GP_2 and even ones GP_1: here 1 and 7 against 0 and 4.
        const std::string music = level % 2 ? "Sounds/GP_2" : "Sounds/GP_1";
        const std::string silent = level % 2 ? "Sounds/GP_1" : "Sounds/GP_2";
        EXPECT_TRUE(Get<engine::AudioSource>(music).IsPlaying());
        EXPECT_FALSE(Get<engine::AudioSource>(silent).IsPlaying());
        if (level != 4) continue;

        // Level 4 has no intro: the start-engine button is there at once.
        StepTo(1);
        Click("Canvas/StartEngineButton");
        auto& vehicle = Get<engine::VehicleController>("Buses/Bus0");
        EXPECT_TRUE(vehicle.EngineRunning());
        EXPECT_TRUE(vehicle.AcceptInput());
        EXPECT_FALSE(Object("Canvas/StartEngineButton").ActiveSelf());
        EXPECT_TRUE(Object("Canvas/Controllerbuttons").ActiveSelf());
        EXPECT_TRUE(Get<engine::AudioSource>("Sounds/StartEngineSound").IsPlaying());
        // Both tracks are turned down, the silent one included, and both must come back to full
        // volume afterwards.
        for (const char* m : {"Sounds/GP_1", "Sounds/GP_2"})
            EXPECT_FLOAT_EQ(Get<engine::AudioSource>(m).Volume(), 0.2f);
        // The click at 1 s starts a sound of 3 s, so it ends at 4 s. The checks at 3.9 s and 4.1 s
        // stand on each side of that.
        StepTo(3.9);
        EXPECT_FLOAT_EQ(Get<engine::AudioSource>(music).Volume(), 0.2f);
        StepTo(4.1);
        auto stopped = FirstAt({{"kind", "audio"}, {"path", "Sounds/StartEngineSound"}, {"op", "stop"}});
        ASSERT_TRUE(stopped);
        EXPECT_NEAR(*stopped, 4, kTolerance);
        for (const char* m : {"Sounds/GP_1", "Sounds/GP_2"})
            EXPECT_FLOAT_EQ(Get<engine::AudioSource>(m).Volume(), 1);
    }
}

TEST_F(GameManagerTest, LightsControlSwitchesStationLightsAndReverseBeeper) {
    Play({{"Levels", "4"}});
    Step();
    auto& trigger = Object("Canvas/Drive_cavs/LightsButton");
    auto& manager = Get<GameManager>("GameManager");
    // Calls the manager's handlers directly; LightsButtonHoldsTheLightsWhilePressed goes through
    // the control on screen.
    manager.PointerDown();
    Step();
    EXPECT_TRUE(Object("Buses/Bus0/Lights").ActiveSelf());
    EXPECT_TRUE(Get<engine::AudioSource>("Sounds/ReverseSound").IsPlaying());
    manager.PointerUp();
    Step();
    EXPECT_FALSE(Object("Buses/Bus0/Lights").ActiveSelf());
    // On release the sound's object is switched off, which is more than the sound having stopped.
    EXPECT_FALSE(Object("Sounds/ReverseSound").ActiveSelf());
    EXPECT_TRUE(trigger.ActiveInHierarchy()) << "the scene's control for it is on the driving overlay";
}

TEST_F(GameManagerTest, AiEndingPointFailsHalfASecondLater) {
    Play({{"Levels", "4"}});
    Get<GameManager>("GameManager").AI_EndingPoint();
    // No step lies between the call and this reading, so it is the moment from which the half
    // second counts.
    const double at = World().Time().time - sceneStart;
    StepTo(at + 1);
    auto panel = FirstAt(Active("Canvas/FailPannel", true));
    ASSERT_TRUE(panel);
    EXPECT_NEAR(*panel, at + 0.5, kTolerance);
}

TEST_F(GameManagerTest, StoredIndicesOutOfRangeUseZeroAndAreLoggedOnce) {
    struct Case {
        const char* key;
        const char* value;
    };
    // There are ten levels and four buses, numbered from 0, so "Bus" = 4 is the first index past
    // the end.
    const Case cases[] = {{"Levels", "12"}, {"Levels", "-1"}, {"Bus", "4"}, {"Bus", "-3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // "Level1" = 1 is the starting point for the unlock check at the end of the loop.
        Play({{c.key, c.value}, {"Level1", "1"}});
        // Only the start of the message, for example: Stored "Levels" = 12 is outside. The lines
        // are searched for it, so their ending is free and other errors are not counted.
        std::string expected = std::string("Stored \"") + c.key + "\" = " + c.value + " is outside";
        int lines = 0;
        for (const auto& e : Matching({{"kind", "log"}, {"level", "error"}})) {
            lines += e["msg"].get<std::string>().find(expected) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(lines, 1) << "one line, from the level manager and the outcome screens together";
        EXPECT_TRUE(Object("Levels/Level0").ActiveSelf());
        EXPECT_TRUE(Object("Buses/Bus0").ActiveSelf());
        // The manager and the outcome screens each keep a level number of their own, and both have
        // to fall back to 0.
        EXPECT_EQ(Get<GameManager>("GameManager").levelno, 0);
        EXPECT_EQ(Get<GamePlay>("GamePlay").levelno, 0);
        EXPECT_EQ(Prefs().GetInt(c.key), std::stoi(c.value)) << "the store keeps what it held";

        // The unlock rule works on the level played: level 0 with one level unlocked unlocks the second.
        Get<GamePlay>("GamePlay").CompleteFun();
        EXPECT_EQ(Prefs().GetInt("Level1"), 2);
    }
}

TEST_F(GameManagerTest, DesignerArraysShorterThanNeededFailTheLoad) {
    // Puts a working scene in place, which the failed loads below must leave standing.
    Play({});
    std::ifstream in(std::string(BUSLINE_ASSETS_DIR) + "/scenes/GamePlay.json");
    std::stringstream text;
    text << in.rdbuf();
    const Json scene = Json::parse(text.str());
    struct Case {
        const char* field;
        // How many entries are left in the list. 9 of 10 levels tests the limit itself, one short
        // of enough.
        std::size_t keep;
        const char* expected;
    };
    const Case cases[] = {
        {"Levels", 9, "has 9 entries, 10 needed"},      {"StartingPoint", 3, "has 3 entries, 10 needed"},
        {"information", 0, "has 0 entries, 10 needed"}, {"Buses", 3, "has 3 entries, 4 needed"},
        {"Bus_Fires", 1, "has 1 entries, 4 needed"},    {"CutSceneslevels", 4, "has 4 entries, 5 needed"},
        {"LevelProbs", 2, "has 2 entries, 5 needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // A fresh copy for each case, so only one list is short at a time and the message can be
        // tied to it.
        Json broken = scene;
        EditManager(broken, c.field, [&](Json& fields) {
            auto& list = fields[c.field];
            list.erase(list.begin() + static_cast<long>(c.keep), list.end());
        });
        // The edited text goes in under the path of the real scene file; the file itself is not
        // changed.
        engine::SceneData data{"GamePlay", (std::string(BUSLINE_ASSETS_DIR) + "/scenes/GamePlay.json"),
                               broken.dump()};
        EXPECT_FALSE(World().LoadSceneData(data, 2));
        const std::string& error = World().LastFailure();
        // The message has to name the object, the component and the field, so that a designer can
        // find the short list from it alone.
        EXPECT_NE(error.find("object \"GameManager\": component \"GameManager\": field \"" +
                             std::string(c.field) + "\" " + c.expected),
                  std::string::npos)
            << error;
        EXPECT_NE(World().Find("Levels/Level0"), nullptr) << "the scene in place stays";
    }
}

TEST_F(GameManagerTest, EveryLevelStartsOnItsOwnPoseWithItsOwnBarrierAndCutScene) {
    for (int level = 0; level < 10; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        // The remainder takes the buses in turn, so level 5 runs with bus 1 and all four buses are
        // used over the ten levels.
        Play({{"Levels", std::to_string(level)}, {"Bus", std::to_string(level % 4)}});
        // A few frames, so a bus that does not stay where it was put is noticed too.
        Step(10);
        const std::string root = "Levels/Level" + std::to_string(level);
        auto& bus = Object("Buses/Bus" + std::to_string(level % 4));
        auto& start = Object(root + "/StartingPoint");
        EXPECT_NEAR(bus.Position().x, start.Position().x, 1e-3f);
        EXPECT_NEAR(bus.Position().z, start.Position().z, 1e-3f);
        // Compares the whole rotation as one angle, so a wrong tilt fails as well as a wrong
        // heading.
        EXPECT_LT(engine::Angle(bus.Rotation(), start.Rotation()), 0.01f)
            << "bus heading " << bus.EulerAngles().y << ", start " << start.EulerAngles().y;

        auto* barrier = Get<GameManager>("GameManager").Barrior.get();
        // A level may have no barrier, so null is allowed here; the manager's reference must then
        // be null too.
        if (engine::GameObject* own = World().Find(root + "/Barrior")) {
            EXPECT_EQ(barrier, own->GetComponent<engine::Animator>()) << "the level's own barrier";
            // Levels lie 1000 units apart along x. Level 3's barrier, for example, has to be
            // between 2500 and 3500.
            EXPECT_NEAR(own->Position().x, level * 1000.0f, 500.0f) << "inside the level's kilometre";
        } else {
            EXPECT_EQ(barrier, nullptr) << "no other level's barrier";
        }
        EXPECT_EQ(World().Find("CutScenes/CutSceneL10"), nullptr);
        // The cut-scene hangs under level 9's root, so it is active in the hierarchy only while
        // that level is shown.
        EXPECT_EQ(Object("Levels/Level9/CutSceneL10").ActiveInHierarchy(), level == 9);
    }
}

TEST_F(GameManagerTest, ASecondCloseRestartsTheCountdownFromTheWholeSecondsLeft) {
    Play({{"Levels", "4"}});
    auto& manager = Get<GameManager>("GameManager");
    manager.Ins_CLose();
    StepSeconds(10.5);
    // 300 - 10.5 = 289.5, with 0.2 s to spare on either side.
    EXPECT_GT(manager.m_leftTime, 289.3f);
    EXPECT_LT(manager.m_leftTime, 289.7f);
    manager.Ins_CLose();
    EXPECT_FLOAT_EQ(manager.m_leftTime, 289.0f) << "4 minutes 49 seconds, the fraction dropped";
}

TEST_F(GameManagerTest, IntroCountdownAndEngineSoundRunOnGameTime) {
    // At half speed every wait takes twice the real time; the trace's "t" is game time.
    Play({{"Levels", "1"}});
    World().SetTimeScale(0.5);
    const double realStart = World().Time().unscaledTime;
    // StepTo() counts game time, so at half speed 6 s take 12 s of real time, which the check on
    // unscaledTime confirms.
    StepTo(6);
    auto skip = FirstAt(Active("Canvas/Skipbutton", true));
    ASSERT_TRUE(skip);
    EXPECT_NEAR(*skip, 5, kTolerance);
    EXPECT_NEAR(World().Time().unscaledTime - realStart, 12, 0.1) << "time ran at half speed";
    Click("Canvas/Skipbutton");
    Click("Canvas/Instructon_Panel/CloseButton");
    // There is no step between the two clicks, so the countdown and the engine sound both start at
    // this time.
    const double closed = World().Time().time - sceneStart;
    Click("Canvas/StartEngineButton");
    StepTo(closed + 3.1);
    auto stopped = FirstAt({{"kind", "audio"}, {"path", "Sounds/StartEngineSound"}, {"op", "stop"}});
    ASSERT_TRUE(stopped);
    EXPECT_NEAR(*stopped, closed + 3, kTolerance) << "3 s of game time";
    // 289.5 s are left, shown as 4 minutes 49.
    StepTo(closed + 10.5);
    EXPECT_EQ(Label("Canvas/Drive_cavs/TimerLabel"), "04:49");
}

TEST_F(GameManagerTest, StartingTheEngineMakesItHeard) {
    Play({{"Levels", "4"}});
    auto& engineSound = Get<engine::AudioSource>("Sounds/BusEngine");
    EXPECT_FALSE(engineSound.IsPlaying());
    Click("Canvas/StartEngineButton");
    EXPECT_TRUE(engineSound.IsPlaying());
    EXPECT_TRUE(engineSound.Loop());
    Get<GameManager>("GameManager").BusSound(true);
    EXPECT_FALSE(engineSound.IsPlaying()) << "true stops it";
}

TEST_F(GameManagerTest, EngineNoteRisesWithSpeedAndSwellsUnderThrottle) {
    Play({{"Levels", "4"}});
    auto& engineSound = Get<engine::AudioSource>("Sounds/BusEngine");
    auto& vehicle = *Object("Buses/Bus0").GetComponent<engine::VehicleController>();
    auto& input = *World().GetSystem<engine::InputSystem>();
    Click("Canvas/StartEngineButton");
    Step();
    // Read after one step, once a frame has passed with the engine running. Both values are the
    // baseline for the checks below.
    const float idlePitch = engineSound.Pitch();
    const float idleGain = engineSound.ExpressionGain();
    EXPECT_NEAR(idlePitch, 1, 1e-3) << "at rest the recorded idle";

    engine::DriveInput drive;
    drive.throttle = 1;
    input.SetDrive(drive);
    // After a single frame the bus has hardly gained speed, so the louder note has to come from
    // the throttle.
    Step();
    EXPECT_GT(engineSound.ExpressionGain(), idleGain) << "throttle loads the engine at once";
    float lastPitch = engineSound.Pitch();
    // The thresholds rise, so each pass only waits for more speed. The pitch must climb by more
    // than 0.1 each time.
    for (float kmh : {15.0f, 30.0f, 45.0f}) {
        ASSERT_TRUE(RunUntil([&] { return vehicle.SpeedKmh() >= kmh; }, 30)) << kmh;
        Step();
        EXPECT_GT(engineSound.Pitch(), lastPitch + 0.1f) << "at " << kmh << " km/h";
        lastPitch = engineSound.Pitch();
    }
    const float loadedGain = engineSound.ExpressionGain();
    // An empty input lets go of the throttle. One frame later the bus is still near its last
    // speed, so the volume falls while the pitch, which follows the speed, stays up: three rises
    // of over 0.1 leave it more than 0.3 above idle.
    input.SetDrive({});
    Step();
    EXPECT_LT(engineSound.ExpressionGain(), loadedGain) << "off the throttle it quietens";
    EXPECT_GT(engineSound.Pitch(), idlePitch + 0.3f) << "still rolling fast";
}

TEST_F(GameManagerTest, LightsButtonHoldsTheLightsWhilePressed) {
    Play({{"Levels", "4"}});
    Step();
    // The control reports press and release separately, and the lights must stay on in between,
    // which a plain click could not test.
    auto& trigger = Get<engine::PointerTrigger>("Canvas/Drive_cavs/LightsButton");
    trigger.PointerDown();
    Step();
    EXPECT_TRUE(Object("Buses/Bus0/Lights").ActiveSelf());
    EXPECT_TRUE(Object("Sounds/ReverseSound").ActiveSelf());
    trigger.PointerUp();
    Step();
    EXPECT_FALSE(Object("Buses/Bus0/Lights").ActiveSelf());
    EXPECT_FALSE(Object("Sounds/ReverseSound").ActiveSelf());
}

TEST_F(GameManagerTest, DesignerArraysWithEmptyEntriesFailTheLoad) {
    Play({});
    std::ifstream in(std::string(BUSLINE_ASSETS_DIR) + "/scenes/GamePlay.json");
    std::stringstream text;
    text << in.rdbuf();
    const Json scene = Json::parse(text.str());
    // "information" is not in this list: its entries are texts and not references to objects in
    // the scene.
    for (const char* field :
         {"Levels", "StartingPoint", "Buses", "Bus_Fires", "CutSceneslevels", "LevelProbs"}) {
        SCOPED_TRACE(field);
        Json broken = scene;
        // The list keeps its length, so the check for too few entries passes and the empty entry
        // itself has to be caught. Entries count from 0, so this is the second one.
        EditManager(broken, field, [&](Json& fields) { fields[field][1] = nullptr; });
        engine::SceneData data{"GamePlay", (std::string(BUSLINE_ASSETS_DIR) + "/scenes/GamePlay.json"),
                               broken.dump()};
        EXPECT_FALSE(World().LoadSceneData(data, 2));
        EXPECT_NE(World().LastFailure().find("field \"" + std::string(field) + "\" entry 1 is empty"),
                  std::string::npos)
            << World().LastFailure();
    }
}

} // namespace
