// The content checker: level files one fault at a time, and the scenes of a copied assets folder.

#include "app/common/Check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unistd.h>

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Feeds content with known faults to the content checker and compares the problem lines it gives
// back. The level tests start from CleanLevel, break one thing, write the result as a level file
// in a temporary folder and look for the expected line. The scene, picture and drive tests build a
// whole assets folder there: folders left alone are links to the real ones, while edited ones are
// copied or created, so that writing never reaches the real assets. Expected texts contain
// distances and times that follow from CleanLevel's coordinates, so moving anything in it means
// working those out again.
class CheckTest : public ::testing::Test {
public:
    fs::path dir;

    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time in
        // separate processes out of each other's folder.
        dir = fs::temp_directory_path() / ("busline-check-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // remove_all deletes symbolic links without following them, so the real asset folders linked
    // by some tests stay intact.
    void TearDown() override { fs::remove_all(dir); }

    /// A small level that is clean: a straight road, a chain, a turn announcement, two stations.
    static Json CleanLevel() {
        // The road runs along x = 0 from z = -20 to 200 and is 12 wide, so its edges lie at x = -6
        // and 6. Along z the bus meets c1 at 40, left at 60, c2 at 80, the cone at 100, the
        // pick-up at 120 and the drop-off at 170. The faults below are measured against these
        // numbers.
        return Json::parse(R"({
            "start": {"at": [0, 0], "heading": 0},
            "roads": [{"id": "main", "width": 12, "points": [[0, -20], [0, 200]]}],
            "markers": [{"id": "c1", "tag": "dollar", "at": [0, 40]},
                        {"id": "left", "tag": "Left", "at": [0, 60]},
                        {"id": "c2", "tag": "RewardCheck", "at": [0, 80]}],
            "checkpoints": ["c1", "c2"],
            "obstacles": [{"id": "cone", "tag": "Finish", "at": [4.5, 100], "size": [1, 1, 1]}],
            "stations": [{"id": "pick", "kind": "pickup", "at": [0, 120], "heading": 0,
                          "passengers": [{"id": "man", "at": [5, 120], "path": [[5, 120], [1.5, 118]]}]},
                         {"id": "drop", "kind": "drop", "at": [0, 170], "heading": 0,
                          "passengers": [{"id": "woman", "at": [1.5, 172], "path": [[1.5, 172], [5, 174]]}]}],
            "route": [{"stop": "pick"}, {"stop": "drop"}]
        })");
    }

    // Gathers the problems of reading and of checking in one list. CheckLevel needs a loaded
    // level, so if reading fails altogether only the reading problems come back. The file name
    // 03.json and the number 3 belong together, and the expected lines start with that name.
    std::vector<std::string> Check(const Json& level) {
        const fs::path file = dir / "03.json";
        // Going through dump loses what a tree cannot hold, such as a key written twice;
        // LevelTextIsReadAsWritten writes its text directly for that reason.
        std::ofstream(file) << level.dump();
        std::vector<std::string> problems;
        auto data = app::LoadLevel(file.string(), 3, problems);
        if (data) app::CheckLevel(*data, problems);
        return problems;
    }

    // Ends each problem with a newline, so an empty result means no problems and the number of
    // newlines is the number of problems.
    static std::string Joined(const std::vector<std::string>& lines) {
        std::string all;
        for (const auto& l : lines)
            all += l + "\n";
        return all;
    }
};

TEST_F(CheckTest, EachLevelFaultIsReportedWithFileObjectAndField) {
    // The starting level must be clean, or a line found later might not come from the fault under
    // test.
    EXPECT_EQ(Joined(Check(CleanLevel())), "");

    struct Case {
        const char* fault;
        std::function<void(Json&)> spoil;
        const char* expected;
    };
    // Each expected text names the file, the object and the field. For the station turned to
    // heading 90, the spot 8 m behind it lies 8 m to the side of the road's centre line, past the
    // edge at 6 m, so no road is found there.
    const Case cases[] = {
        {"unknown marker tag", [](Json& l) { l["markers"][1]["tag"] = "Lft"; },
         "03.json: marker \"left\": tag: unknown tag \"Lft\""},
        {"unknown solid tag", [](Json& l) { l["obstacles"][0]["tag"] = "Mine"; },
         "03.json: obstacle \"cone\": tag: unknown tag \"Mine\""},
        {"missing chain reference", [](Json& l) { l["checkpoints"][1] = "c9"; },
         "03.json: checkpoints[1]: id: no marker \"c9\""},
        {"missing stop reference",
         [](Json& l) {
             // A braced list holding one pair with a string first becomes an object, here {"stop":
             // "nowhere"}.
             l["route"][1] = {{"stop", "nowhere"}};
         },
         "03.json: route[1]: stop: no station or fuel point \"nowhere\""},
        {"station no stop visits", [](Json& l) { l["route"].erase(1); },
         "03.json: station \"drop\": route: no route step stops here"},
        {"marker off the road",
         [](Json& l) {
             // The edge is at x = 6, so a marker at x = 10 is 10 - 6 = 4.0 m off the road.
             l["markers"][0]["at"] = {10, 40};
         },
         "03.json: marker \"c1\": at: 4.0 m off the road (nearest \"main\")"},
        {"station across the road", [](Json& l) { l["stations"][1]["heading"] = 90; },
         "03.json: station \"drop\": heading: marker unreachable: no road 8.0 m behind it"},
        {"chain out of order",
         [](Json& l) {
             // Two plain strings in braces become an array, not an object. The markers stay where
             // they are, so the second entry, c1 at z = 40, is reached before c2 at z = 80.
             l["checkpoints"] = {"c2", "c1"};
         },
         "03.json: checkpoints[1]: id: out of order: the route reaches \"c1\" before \"c2\""},
        {"chain marker of another tag", [](Json& l) { l["checkpoints"][0] = "left"; },
         "03.json: checkpoints[0]: id: marker \"left\" has tag \"Left\""},
        {"overlapping volumes",
         [](Json& l) {
             // Puts left 1 m across and 3 m along from c1 at (0, 40), close enough for their
             // volumes to meet.
             l["markers"][1]["at"] = {1, 43};
         },
         "03.json: marker \"c1\": at: overlaps \"left\": one touch would fire both"},
        {"duplicate id", [](Json& l) { l["markers"][1]["id"] = "c1"; },
         "03.json: volume \"c1\": id: used twice"},
        {"reward marker outside its chain", [](Json& l) { l["checkpoints"].erase(1); },
         "03.json: marker \"c2\": tag: a \"RewardCheck\" marker outside its chain is never shown"},
        {"no start", [](Json& l) { l.erase("start"); }, "03.json: start: needs {\"at\": [x, z]"},
        {"unknown key", [](Json& l) { l["rodas"] = Json::array(); }, "03.json: rodas: unknown key"},
        {"route leg across the blocks between two roads",
         [](Json& l) {
             // The second road covers x = 55 to 65 and the first x = -6 to 6, with nothing to
             // drive on between them.
             l["roads"].push_back(
                 Json::parse(R"({"id": "side", "width": 10, "points": [[60, -20], [60, 200]]})"));
             // Both ends of the first leg are on a road; only the way between them is not. The leg
             // climbs 40 in z over 60 in x, so at x = 6.6 it is at z = 20 + 6.6 * 40 / 60 = 24.4,
             // which is 0.6 m past the edge at x = 6.
             l["route"] = Json::parse(R"([[0, 20], [60, 60], {"stop": "pick"}, {"stop": "drop"}])");
         },
         "03.json: route[1]: at: the way from route[0] leaves the road: 0.6 m off at (6.6, 24.4) (nearest "
         "\"main\")"},
        {"traffic path through a building",
         [](Json& l) {
             // The leg from (2, 150) to (40, 150) turns off the road sideways, so the fault is
             // reported for the way out of points[1].
             l["traffic"] = Json::parse(
                 R"([{"id": "loop", "points": [[2, 0], [2, 150], [40, 150]], "loop": false, "cars": [{"id": "car"}]}])");
         },
         "03.json: traffic \"loop\": points[1]: the way to points[2] leaves the road"},
        {"traffic point off the road",
         [](Json& l) {
             // Here the point itself is measured: 30 - 6 = 24.0 m past the edge.
             l["traffic"] =
                 Json::parse(R"([{"id": "t", "points": [[2, 0], [2, 150], [30, 150]], "cars": []}])");
         },
         "03.json: traffic \"t\": points[2]: 24.0 m off the road (nearest \"main\")"},
        {"station without passengers", [](Json& l) { l["stations"][1].erase("passengers"); },
         "03.json: station \"drop\": passengers: nobody rides here to step out"},
        {"unknown intro group",
         [](Json& l) { l["intro"] = Json::parse(R"({"group": "LevelMovingCharacters", "cut_scene": 0})"); },
         "03.json: intro: group: no cut-scene group \"LevelMovingCharacters\""},
        {"unknown cue operation",
         [](Json& l) {
             // The group name is a known one this time, unlike in the case above, so the check
             // gets as far as the cue's operation.
             l["intro"] = Json::parse(
                 R"({"group": "LevelMovedCharacters", "cut_scene": 0, "cues": [{"time": 1, "op": "Walk"}]})");
         },
         "03.json: intro: cues[0]: op: no operation \"Walk\" of \"LevelMovedCharacters\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // A new level for each case keeps faults from adding up.
        Json level = CleanLevel();
        c.spoil(level);
        const std::string all = Joined(Check(level));
        // A search rather than a comparison, because one fault may bring further lines with it.
        EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    }
}

// Faults in the values themselves are located by position, as in stations[0], where the faults of
// the previous test are mostly located by the object's id.
TEST_F(CheckTest, ValuesOfTheWrongTypeOrOutOfRangeAreReported) {
    struct Case {
        const char* fault;
        std::function<void(Json&)> spoil;
        const char* expected;
    };
    // Wraps an empty array 300 times, well past the limit of 256 levels. Json::array is spelled
    // out so that each turn really adds a level. The last case captures this value by reference,
    // so it has to be declared before the table and outlive it.
    Json deep = Json::array();
    for (int i = 0; i < 300; ++i)
        deep = Json::array({deep});
    const Case cases[] = {
        {"walker speed",
         [](Json& l) {
             l["stations"][0]["walkers"] =
                 Json::parse(R"([{"id": "w", "at": [1, 120], "to": [3, 120], "speed": "fast"}])");
         },
         "03.json: stations[0]: walkers[0]: speed: expected a number, got string"},
        {"passenger path",
         [](Json& l) {
             // A lone number where a list of points belongs.
             l["stations"][0]["passengers"] = Json::parse(R"([{"id": "p", "at": [1, 120], "path": 5}])");
         },
         "03.json: stations[0]: passengers[0]: path: expected a list of [x, z]"},
        {"station kind", [](Json& l) { l["stations"][0]["kind"] = 5; },
         "03.json: stations[0]: kind: expected a string"},
        {"intro group", [](Json& l) { l["intro"] = Json::parse(R"({"group": 7, "on_show": true})"); },
         "03.json: intro: group: expected a string, got number"},
        {"intro cue time",
         [](Json& l) {
             // The group is valid, so the cue's time is the value meant to be reported, although
             // the operation "X" is a made-up name too.
             l["intro"] = Json::parse(
                 R"({"group": "LevelMovedCharacters", "cut_scene": 0, "cues": [{"time": "soon", "op": "X"}]})");
         },
         "03.json: intro: cues[0]: time: expected a number, got string"},
        {"traffic car speed",
         [](Json& l) {
             // A JSON boolean does not pass for a number.
             l["traffic"] = Json::parse(
                 R"([{"id": "t", "points": [[0, 0], [0, 50]], "cars": [{"id": "c", "speed": true}]}])");
         },
         "03.json: traffic[0]: cars[0]: speed: expected a number, got boolean"},
        {"traffic car start",
         [](Json& l) {
             // The path has two points, so the valid indexes are 0 and 1, and 2 is the first one
             // past the end.
             l["traffic"] = Json::parse(
                 R"([{"id": "t", "points": [[0, 0], [0, 50]], "cars": [{"id": "c", "from": 2}]}])");
         },
         "03.json: traffic[0]: cars[0]: from: must be the index of one of the path's points"},
        {"marker far away",
         [](Json& l) {
             // A finite number of the right type that still fails, because coordinates may be at
             // most 1e+06 in size.
             l["markers"][0]["at"] = {1e20, 40};
         },
         "03.json: markers[0]: at[0]: out of range (at most 1e+06 in size)"},
        {"300-deep array", [&](Json& l) { l["markers"][0]["size"] = deep; },
         "03.json: nested deeper than 256 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Json level = CleanLevel();
        c.spoil(level);
        const std::string all = Joined(Check(level));
        EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    }
}

// Level text as written, not as a tree would print it: a key written twice (the last stands), keys in any
// order (reported in sorted order), an integer beyond 64 bits (read as a number, reported where it stands).
TEST_F(CheckTest, LevelTextIsReadAsWritten) {
    // The text in first goes right behind the opening brace and the text in last right before the
    // closing one, which fixes the order in which the file presents them.
    struct Case {
        const char* fault;
        const char* first;
        const char* last;
        const char* expected;
    };
    // In the first case 90 is acceptable and 0 is not, so the complaint shows that the later value
    // stood. In the second zeta is written first but alpha is reported first. In the third the
    // number is 2 to the power of 64, one more than the largest unsigned 64-bit integer, and the
    // added start replaces the one CleanLevel already has.
    const Case cases[] = {
        {"key twice", R"("countdown": 90)", R"("countdown": 0)",
         "03.json: countdown: expected whole seconds"},
        {"unknown keys", R"("zeta": 1)", R"("alpha": 2)",
         "03.json: alpha: unknown key\n03.json: zeta: unknown key\n"},
        {"integer beyond 64 bits", R"("countdown": 90)",
         R"("start": {"at": [0, 0], "heading": 18446744073709551616})",
         "03.json: start: heading: out of range (at most 10000 in size)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        std::string text = CleanLevel().dump();
        // The dumped text is compact and ends with the closing brace, so size() - 1 is the place
        // just before it.
        text.insert(text.size() - 1, std::string(", ") + c.last);
        text.insert(1, std::string(c.first) + ", ");
        const fs::path file = dir / "03.json";
        std::ofstream(file) << text;
        std::vector<std::string> problems;
        // Only reading is tested here, so the returned level is not used and CheckLevel is not
        // called.
        app::LoadLevel(file.string(), 3, problems);
        std::string all;
        // Cuts the folder off each line, leaving 03.json at its start. Without this the path would
        // stand between the two lines that the unknown-keys case expects back to back. It works
        // while the message itself holds no slash.
        for (const auto& line : problems)
            all += fs::path(line).filename().string() + "\n";
        EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    }
}

TEST_F(CheckTest, SceneFaultsAndALevelLongerThanItsCountdown) {
    const fs::path real = BUSLINE_ASSETS_DIR;
    // These folders are only read, so links are enough.
    for (const char* folder : {"audio", "fonts", "scripts", "sprites", "prefabs"})
        fs::create_directory_symlink(real / folder, dir / folder);
    // Copied, not linked: writing through a link would overwrite the real scene or level.
    fs::copy(real / "scenes", dir / "scenes");
    fs::copy(real / "levels", dir / "levels");

    // Level 1's drop-off four kilometres on: more than five minutes of driving.
    Json far = CleanLevel();
    // The road has to grow along with the move, or the station at z = 4000 would be off the road
    // and add a problem of its own.
    far["roads"][0]["points"] = {{0, -20}, {0, 4100}};
    // CleanLevel sets no countdown, so the 300 s in the message are the default. Covering 4000 m
    // in that time would take an average above 13.3 m/s.
    far["stations"][1]["at"] = {0, 4000};
    std::ofstream(dir / "levels" / "01.json") << far.dump();
    std::string all = Joined(app::CheckContent(dir.string()));
    // Compared as a whole: this must be the only problem, so the real scenes and the other real
    // levels have to be clean for the test to pass.
    EXPECT_EQ(all, (dir / "levels" / "01.json").string() +
                       ": level: route: the countdown of 300.0 s is shorter than the autopilot's drive\n");

    // Three faults in the gameplay scene.
    std::ifstream in(real / "scenes" / "GamePlay.json");
    std::stringstream text;
    text << in.rdbuf();
    Json scene = Json::parse(text.str());
    // Taken by reference so that the edits land in the scene that is written back.
    for (auto& object : scene["objects"]) {
        if (object["name"] == "GameManager") {
            // Levels keeps its length and gets a hole at index 4, while Bus_Fires loses its entry
            // 3 and becomes one shorter, so two different checks are exercised.
            object["components"][0]["Levels"][4] = nullptr;
            object["components"][0]["Bus_Fires"].erase(3);
        }
        // Spoils the second child, which the report names by its path, Buses/Bus1.
        if (object["name"] == "Buses") object["children"][1]["tag"] = "Plyer";
    }
    std::ofstream(dir / "scenes" / "GamePlay.json") << scene.dump(1);
    all = Joined(app::CheckContent(dir.string()));
    const std::string file = (dir / "scenes" / "GamePlay.json").string();
    for (const std::string& expected : {
             file + ": object \"GameManager\": component \"GameManager\": field \"Levels\": entry 4 is empty",
             file + ": object \"GameManager\": component \"GameManager\": field \"Bus_Fires\": has 3 "
                    "entries, 4 expected",
             file + ": object \"Buses/Bus1\": tag: unknown tag \"Plyer\"",
         }) {
        // The overlong level 1 is still in the folder and is reported again, so the scene faults
        // are searched for among the other lines.
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\nin\n" << all;
    }
}

TEST_F(CheckTest, EveryPictureAWidgetNamesIsASpriteFile) {
    const fs::path real = BUSLINE_ASSETS_DIR;
    for (const char* folder : {"audio", "fonts", "scripts", "sprites", "levels"})
        fs::create_directory_symlink(real / folder, dir / folder);
    // The files in this folder and in prefabs are edited below, so they are copies; the other
    // folders can stay links.
    fs::copy(real / "scenes", dir / "scenes");
    fs::copy(real / "prefabs", dir / "prefabs");
    std::ifstream in(real / "scenes" / "MainMenu.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string scene = text.str();
    // One picture that is not there, one name that would leave the folder, one on a button's lock.
    auto swap = [&](const std::string& from, const std::string& to) {
        const std::size_t at = scene.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        scene.replace(at, from.size(), to);
    };
    // The replacements are well-formed names or strings in valid JSON, so the scene still loads
    // and only the picture check can object.
    swap("\"sprite\": \"SoundOn\"", "\"sprite\": \"SoundOnn\"");
    swap("\"sprite\": \"Gift\"", "\"sprite\": \"../textures/Gift\"");
    std::ofstream(dir / "scenes" / "MainMenu.json") << scene;
    // The level buttons' lock is their prefab's.
    std::ifstream buttonIn(dir / "prefabs" / "level-button.json");
    std::stringstream buttonText;
    buttonText << buttonIn.rdbuf();
    std::string button = buttonText.str();
    // Closed before the same path is opened again for writing.
    buttonIn.close();
    const std::string lock = "\"disabledSprite\": \"Lock\"";
    ASSERT_NE(button.find(lock), std::string::npos);
    button.replace(button.find(lock), lock.size(), "\"disabledSprite\": \"Padlock\"");
    std::ofstream(dir / "prefabs" / "level-button.json") << button;
    const std::string all = Joined(app::CheckContent(dir.string()));
    const std::string file = (dir / "scenes" / "MainMenu.json").string();
    // The lock fault is expected under the prefab's own file and object, not under the scene whose
    // buttons use it.
    for (const std::string& expected : {
             file +
                 ": object \"Canvas/MainMenuPannel/SoundButton\": component \"Image\": field \"sprite\": no "
                 "sprite \"SoundOnn\" in sprites/",
             file + ": object \"Canvas/MainMenuPannel/GiftButton\": component \"Image\": field \"sprite\": "
                    "sprite "
                    "name \"../textures/Gift\" is not a plain name",
             (dir / "prefabs" / "level-button.json").string() +
                 ": object \"Level0\": component \"Button\": field \"disabledSprite\": no sprite \"Padlock\" "
                 "in "
                 "sprites/",
         }) {
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\nin\n" << all;
    }
    // Nothing else: every other picture of the real scenes is there.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3) << all;
}

TEST_F(CheckTest, TheAutopilotsDriveNamesWhatWentWrong) {
    // One level in a copied assets folder, driven once per fault: the drive must score the whole level at the
    // route's stations, and a failed one says why.
    const fs::path real = BUSLINE_ASSETS_DIR;
    // Scenes are linked here as well, because the only file this test writes is the level.
    for (const char* folder : {"audio", "fonts", "scripts", "sprites", "prefabs", "scenes"})
        fs::create_directory_symlink(real / folder, dir / folder);
    // Holds nothing but 00.json, which each case overwrites.
    fs::create_directory(dir / "levels");
    struct Case {
        const char* fault;
        std::function<void(Json&)> spoil;
        const char* expected; // "" for a clean drive
    };
    // The times and points in the expected texts come out of the simulated drive, so a change to
    // how the bus or the autopilot moves can alter them without any fault in the checker.
    const Case cases[] = {
        {"none", [](Json&) {}, ""},
        {"mine in the lane",
         [](Json& l) {
             l["markers"].push_back(
                 Json::parse(R"({"id": "boom", "tag": "Mine", "at": [0, 30], "size": [2, 1, 2]})"));
         },
         "the autopilot failed the level after 6.2 s: mine \"boom\""},
        {"fail zone across the road",
         [](Json& l) {
             // As wide as the road, so there is no way round it.
             l["markers"].push_back(
                 Json::parse(R"({"id": "shut", "tag": "Fail", "at": [0, 30], "size": [12, 1, 2]})"));
         },
         ": fail zone \"shut\""},
        {"checkpoint beside the line",
         [](Json& l) {
             // At x = 5.5 the marker is still inside the road's edge at 6, so its position is not
             // off the road; it takes a drive to find that the bus passes it by.
             l["markers"][2]["at"] = {5.5, 80};
         },
         "00.json: checkpoints[1]: id: the autopilot never reached \"c2\" (5 of the level's 10 points)"},
        {"countdown too short", [](Json& l) { l["countdown"] = 15; },
         "the countdown of 15.0 s is shorter than the autopilot's drive"},
        {"a car standing in the lane",
         [](Json& l) {
             // At 0.01 a second the car covers about 0.4 m in these 40 s, so it stays in the lane
             // near z = 60 for the whole drive.
             l["countdown"] = 40;
             l["traffic"] = Json::parse(
                 R"([{"id": "jam", "points": [[0, 60], [0, 61]], "loop": false, "cars": [{"id": "car", "speed": 0.01}]}])");
         },
         ": stuck at (0, "},
        {"drop-off on the way to the pick-up",
         [](Json& l) {
             // The route still asks for the pick-up first, but the drop-off at z = 60 now lies
             // ahead of the pick-up at z = 120, so the bus comes to the wrong station first.
             l["stations"][1]["at"] = {0, 60};
         },
         "the autopilot completed the level at a wrong station \"drop\" (the route stops at \"pick\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Json level = CleanLevel();
        c.spoil(level);
        const fs::path file = dir / "levels" / "00.json";
        std::ofstream(file) << level.dump();
        std::vector<std::string> problems;
        auto data = app::LoadLevel(file.string(), 0, problems);
        // Stops here if nothing was loaded, because the next call dereferences the level.
        ASSERT_TRUE(data) << Joined(problems);
        // CheckLevel is left out, so apart from reading problems the list holds only what the
        // drive found.
        app::CheckLevelDrive(dir.string(), 0, &*data, problems);
        const std::string all = Joined(problems);
        // The clean case needs its own comparison: a search for an empty string succeeds in any
        // text and would let every problem through.
        if (*c.expected == 0)
            EXPECT_EQ(all, "");
        else
            EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    }
}

} // namespace

// Works on the real assets and changes nothing, so it needs no temporary folder. Lines about the
// two excepted areas are dropped and the rest must be none.
TEST(LayoutDesign, TheMenusAndPanelsLeaveTheBannerAreasFreeWithoutMovingAWidget) {
    // The layout can still move a widget out of a banner's way, but moved widgets land out of order (a
    // route list's "Level 7" top left, a garage arrow split from its twin), so the screens keep the banner
    // areas free themselves, in every panel state and screen shape. The level's driving HUD still leans on
    // the moves (its countdown and arrows sit at the screen's edges when no banner shows, and recorded
    // sessions tap the intro's skip button where it is), and so does the developer's ad test scene.
    std::string all;
    for (const std::string& line : app::CheckLayoutDesign(BUSLINE_ASSETS_DIR)) {
        // The driving HUD is recognised by its widget paths. The skip button counts only in lines
        // that begin with "GamePlay [", so a widget of that name in another scene would still be
        // reported.
        const bool hud =
            line.find("Canvas/Drive_cavs/") != std::string::npos ||
            line.find("Canvas/Controllerbuttons/") != std::string::npos ||
            (line.find("GamePlay [") == 0 && line.find(": Canvas/Skipbutton: ") != std::string::npos);
        // rfind with a start of 0 can match only at the beginning, which makes this a test for the
        // prefix "AdTest ".
        if (!hud && line.rfind("AdTest ", 0) != 0) all += line + "\n";
    }
    // Comparing the collected text, not a count, makes a failure print the offending widgets.
    EXPECT_EQ(all, "");
}
