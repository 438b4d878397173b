// busline-sim playing level 0 from its intro to the drop-off, to each kind of fail, and level 4's fuel point.

#include "support/SimRunnerFixture.h"

#include <string>
#include <vector>

namespace {

// Checks level 0's events, and level 4's fuel point, by the order in which the simulator prints
// them.
class Level0RunnerTest : public testing_support::SimRunnerFixture {
public:
    // Rows are pieces of lines, found one after another with other output allowed between them:
    // "tag=Gift type=volume" matches whichever object the contact names. After a missing row the
    // search goes on from the last one found, so one gap does not hide the next.
    void ExpectRows(const std::vector<std::string>& rows) {
        const std::string out = Out();
        std::size_t at = 0;
        for (const std::string& row : rows) {
            std::size_t found = out.find(row, at);
            EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << row;
            if (found != std::string::npos) at = found;
        }
    }
};

// Skips the intro, closes the instructions and starts the engine.
const std::string kStart = R"(
  {"when": {"kind": "active", "path": "Canvas/Skipbutton", "value": true},
   "do": "click", "object": "Canvas/Skipbutton"},
  {"do": "click", "object": "Canvas/Instructon_Panel/CloseButton"},
  {"do": "click", "object": "Canvas/StartEngineButton"},)";

TEST_F(Level0RunnerTest, DrivesFromTheIntroToTheDropOffComplete) {
    // The macro must be a string literal, because it is joined to its neighbours at compile time.
    // The driving itself is in the script among the assets, so a change to level 0's route can
    // call for a change there too.
    ASSERT_EQ(Run("--scene GamePlay --set Levels=0 --seconds 70 --script " BUSLINE_ASSETS_DIR
                  "/scripts/level0-dropoff.json"),
              0)
        << Err();
    // Where no comma stands between two literals they form one row, as with the timeline row that
    // ends in its component and op; a comma there would split it into two looser checks. The order
    // carries the station's rules: the engine goes off before the bus counts as parked, the door
    // opens after that, and the passengers sit before it departs.
    ExpectRows({
        "active    path=CutScenes/CutSceneLevel0 value=true",
        "timeline  path=CutScenes/CutSceneLevel0/Cues at=1 target=CutScenes/CutSceneLevel0/Actors "
        "component=PoliceCheckCutScene op=PoliceFn",
        "vehicle   object=Buses/Bus0 engine=true input=true",
        "contact   object=Buses/Bus0 other=Levels/Level0/Route/attention tag=AttentionSound type=volume "
        "phase=enter",
        "audio     path=Sounds/AttentionPlease op=play",
        "contact   object=Buses/Bus0 other=Levels/Level0/Route/letsgo tag=LetsGo",
        "contact   object=Buses/Bus0 other=Levels/Level0/CheckpointChain/Checkpoint1 tag=dollar",
        "prefs     op=set key=Points value=5",
        "tag=Gift type=volume",
        "active    path=Canvas/GiftText value=true",
        "tag=RewardCheck type=volume",
        "tag=Straight type=volume",
        "anim      path=Levels/Level0/Barrior op=bool name=BarriorOpen value=true",
        "anim      path=Levels/Level0/Barrior op=bool name=barriorClose value=true",
        "station   object=Buses/Bus0 event=pickup marker=Levels/Level0/Stations/Pickup/Marker",
        "vehicle   object=Buses/Bus0 engine=false",
        "station   object=Buses/Bus0 event=park marker=Levels/Level0/Stations/Pickup/Marker",
        "anim      path=Buses/Bus0/Door op=bool name=OpenDoor value=true",
        "timeline  path=Levels/Level0/Stations/Pickup/Cutscene at=5.5",
        "active    path=Levels/Level0/Stations/Pickup/Cutscene/Walkers/Boy/Body value=false",
        "anim      path=Buses/Bus0/Door op=bool name=CloseDoor value=true",
        "active    path=Buses/Bus0/SitPassengers value=true",
        "station   object=Buses/Bus0 event=depart",
        // One real left onto Central Avenue, one real right into the old town.
        "tag=Left type=volume",
        "tag=Right type=volume",
        "station   object=Buses/Bus0 event=park marker=Levels/Level0/Stations/Dropoff/Marker",
        "audio     path=Sounds/DearPassengers op=play",
        "audio     path=Sounds/ExcellentRide op=play",
        "active    path=Buses/Bus0/SitPassengers value=false",
        "active    path=Canvas/Complet_Pannel value=true",
        "prefs     op=set key=Level1 value=1",
    });
}

TEST_F(Level0RunnerTest, EachKindOfFail) {
    // One entry for each way to lose: its name for the failure message, the steps that provoke it,
    // and the rows that prove it. Most entries put the bus down at the hazard instead of driving
    // there; the time-out speeds the game up forty times so that the countdown can run out within
    // the run.
    const struct {
        const char* kind;
        // Appended to kStart, which ends in a comma, so an entry needs at least one step and no
        // comma after its last.
        std::string steps;
        // Rows that begin with a time also fix the delay, at 60 frames a second. The bus is placed
        // at 7 s: the fail volume ends the level in that same frame, 420; the wall half a second
        // later, at 450; the mine after two seconds, at 540, once the fire has shown.
        std::vector<std::string> rows;
    } cases[] = {
        {"mine",
         R"({"at": 7, "do": "place", "object": "Buses/Bus0", "position": [-4.5, 0, 175], "rotation": [0, 0, 0]})",
         {"contact   object=Buses/Bus0 other=Levels/Level0/Route/mine tag=Mine",
          "active    path=Buses/Bus0/Fire value=true",
          "9.000s f540    active    path=Canvas/FailPannel value=true"}},
        {"fail volume",
         R"({"at": 7, "do": "place", "object": "Buses/Bus0", "position": [-4.5, 0, 150], "rotation": [0, 0, 0]})",
         {"tag=Fail type=volume phase=enter", "7.000s f420    active    path=Canvas/FailPannel value=true"}},
        {"fail solid",
         R"({"at": 7, "do": "place", "object": "Buses/Bus0", "position": [3.1, 0, 185], "rotation": [0, 0, 0]})",
         {"other=Levels/Level0/Obstacles/Wall tag=Fail type=solid phase=enter",
          "7.500s f450    active    path=Canvas/FailPannel value=true"}},
        {"power meter",
         R"({"at": 7, "do": "place", "object": "Buses/Bus0", "position": [-1.5, 0, 160], "rotation": [0, 90, 0]},
            {"at": 7.5, "do": "place", "object": "Buses/Bus0", "position": [-1.5, 0, 165], "rotation": [0, 90, 0]},
            {"at": 8, "do": "place", "object": "Buses/Bus0", "position": [-1.5, 0, 170], "rotation": [0, 90, 0]})",
         {"other=Levels/Level0/Obstacles/Cone1 tag=Finish type=solid",
          "other=Levels/Level0/Obstacles/Cone2 tag=Finish type=solid",
          "other=Levels/Level0/Obstacles/Cone3 tag=Finish type=solid",
          "active    path=Canvas/FailPannel value=true"}},
        {"time-out",
         R"({"at": 6, "do": "timescale", "value": 40})",
         {"ui        path=Canvas/Drive_cavs/TimerLabel op=text text=00 : 00",
          "active    path=Canvas/FailPannel value=true"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string script = Write("fail.json", "[" + kStart + c.steps + "]");
        // A lost level still exits with 0: the code tells whether the run and its script worked,
        // not how the level ended.
        ASSERT_EQ(Run("--scene GamePlay --set Levels=0 --seconds 14 --script " + script), 0) << Err();
        ExpectRows(c.rows);
        // ExpectRows can only show that something is there. That the level was not completed as
        // well takes a search of the whole output.
        EXPECT_EQ(Out().find("Complet_Pannel value=true"), std::string::npos);
    }
}

TEST_F(Level0RunnerTest, TiltChosenOnTheSettingsPanelDrivesTheBus) {
    // No step drives the bus by throttle, so reaching the AttentionSound volume shows that the
    // tilt moved it; the preference is checked at that moment. The tilt vector has length 1: 0.36
    // + 0.64.
    const std::string script = Write("tilt.json", "[" + kStart + R"(
        {"do": "click", "object": "Canvas/Drive_cavs/PauseButton"},
        {"do": "click", "object": "Canvas/pausePannel/ControlsButton"},
        {"do": "click", "object": "Canvas/SettingPanel/TiltButton"},
        {"do": "click", "object": "Canvas/SettingPanel/SelectButton"},
        {"do": "click", "object": "Canvas/pausePannel/ResumeButton"},
        {"do": "tilt", "x": 0, "y": 0.6, "z": -0.8},
        {"when": {"kind": "contact", "tag": "AttentionSound"}, "do": "expect_pref", "key": "Controller",
         "string": "tilt"}
    ])");
    ASSERT_EQ(Run("--scene GamePlay --set Levels=0 --seconds 14 --script " + script), 0) << Err();
    // Follows the choice from the panel to the road: stored, taken up by the input, used by the
    // vehicle, and then the contact further along the route.
    ExpectRows({
        "prefs     op=set key=Controller value=tilt",
        "input     type=scheme scheme=tilt",
        "vehicle   object=Buses/Bus0 engine=true input=true scheme=tilt",
        "contact   object=Buses/Bus0 other=Levels/Level0/Route/attention tag=AttentionSound",
    });
}

TEST_F(Level0RunnerTest, FuelPointFillsTheGaugeAndCompletesLevelFour) {
    // The bus is put down at the fuel point, not driven there. Bus=3 on the command line and
    // Buses/Bus3 in the script and rows belong together; change one and the others must follow.
    const std::string script = Write("fuel.json", R"([
        {"do": "click", "object": "Canvas/StartEngineButton"},
        {"do": "click", "object": "Canvas/Instructon_Panel/CloseButton"},
        {"at": 1, "do": "place", "object": "Buses/Bus3", "position": [-280, 0, 462.5], "rotation": [0, -90, 0]}
    ])");
    ASSERT_EQ(Run("--scene GamePlay --set Levels=4 --set Bus=3 --seconds 6 --script " + script), 0) << Err();
    // The gauge's first two values show that it climbs in steps of a half and does not jump to
    // 100. Completion comes only after the full event.
    ExpectRows({
        "tag=FuelPoint type=volume phase=enter",
        "active    path=Canvas/FuelGauge value=true",
        "station   object=Buses/Bus3 event=fuel",
        "station   object=Buses/Bus3 event=gauge value=0.5",
        "station   object=Buses/Bus3 event=gauge value=1",
        "station   object=Buses/Bus3 event=gauge value=100",
        "active    path=Canvas/FuelText value=true",
        "station   object=Buses/Bus3 event=full",
        "active    path=Canvas/Complet_Pannel value=true",
    });
}

} // namespace
