// The garage: display, buying, browsing and its clean-up, the rewarded unlock, choosing, the intro and the
// orbit camera.

#include "engine/base/Log.h"
#include "engine/device/App.h"
#include "engine/input/Input.h"
#include "engine/store/Store.h"
#include "engine/ui/PointerTrigger.h"
#include "engine/ui/Text.h"
#include "engine/view/Animator.h"
#include "frontend/MenuFixture.h"
#include "frontend/RotateAround.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// The position in this list is the vehicle's index everywhere in the tests: `ShownIndex()`, the
// stored "Bus" value and the numbers from `ActiveVehicles()` all refer to it, so the order must
// match the scene's own list.
const std::vector<std::string> kVehicles = {"Vehicles/CityBus", "Vehicles/SchoolBus",
                                            "Vehicles/ArticulatedBus", "Vehicles/DoubleDecker"};
const std::string kPanel = "Canvas/VehicleSelectionPannel/";

class GarageTest : public testing_support::MenuFixture {
public:
    /// The menu with the profile skipped and the vehicle selection open.
    void Garage(std::vector<std::pair<std::string, std::string>> prefs, bool withAds = false) {
        // With arguments `Menu` builds a fresh menu scene from the given prefs; without arguments
        // it returns the menu object. A second `Garage` call in a loop therefore starts over and
        // carries nothing across from the previous case.
        Menu(std::move(prefs), withAds);
        // "Play" opens the vehicle selection and also starts an ad break whose last call comes 2.5
        // s in, so stepping 2.6 s leaves none of it pending to disturb a test.
        Menu().MainMenuFun("Play");
        StepSeconds(2.6); // past the ad break
    }
    std::string Label(const std::string& path) { return Get<engine::Text>(path).GetText(); }
    // Indices come out in ascending order, so a result can be compared directly with a literal
    // list such as {1, 2, 3}.
    std::vector<int> ActiveVehicles() {
        std::vector<int> out;
        for (int i = 0; i < 4; ++i)
            if (ActiveSelf(kVehicles[i])) out.push_back(i);
        return out;
    }
    // True needs both buttons on, so a false result alone does not tell which one is off; a test
    // that cares has to try each button separately.
    bool BrowseInteractable() {
        return Get<engine::Button>(kPanel + "NextButton").Interactable() &&
               Get<engine::Button>(kPanel + "PrevButton").Interactable();
    }
};

TEST_F(GarageTest, DisplayShowsPointsPriceAndBuyOrSelect) {
    Garage({{"Points", "730"}});
    // Labels and buttons are refreshed by a frame, not by the call that changes the data, so a
    // `Step()` comes before they are read.
    Step();
    EXPECT_EQ(Label(kPanel + "Coins"), "730");
    EXPECT_EQ(Label(kPanel + "Price"), "0");
    EXPECT_TRUE(ActiveSelf(kPanel + "SelectButton"));
    EXPECT_FALSE(ActiveSelf(kPanel + "Buy"));
    // The argument is a step relative to the vehicle on show, not an index: 1 from bus 0 shows bus
    // 1, which is locked here and costs 500.
    Menu().levelsInventroy(1);
    Step();
    EXPECT_EQ(Label(kPanel + "Price"), "500");
    EXPECT_FALSE(ActiveSelf(kPanel + "SelectButton"));
    EXPECT_TRUE(ActiveSelf(kPanel + "Buy"));
}

TEST_F(GarageTest, NameOnShowAndOwnedOrSelectedInPlaceOfThePrice) {
    // Bus 1 owned and the one a level would start with; bus 0 owned, bus 2 for sale.
    Garage({{"SchoolBusIsUnlock", "1"}, {"Bus", "1"}});
    Step();
    auto& price = Get<engine::Text>(kPanel + "Price");
    const struct {
        const char* name;
        const char* state;
        bool priceShown;
    } shown[] = {
        {"City Bus", "Owned", false}, {"School Bus", "Selected", false}, {"Articulated Bus", "", true}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The first pass looks at the garage as it opened: bus 0 on show while "Bus" holds 1,
        // hence "Owned" and not "Selected". Later passes step on by one, which gives bus 1 as the
        // stored choice and bus 2 as locked.
        if (i > 0) {
            // A browse step stores the bus on show as the chosen one: set it back to see "Owned" again.
            Menu().levelsInventroy(1);
            Prefs().SetInt("Bus", 1);
            Step();
        }
        EXPECT_EQ(Label(kPanel + "VehicleName"), shown[i].name);
        EXPECT_EQ(Label(kPanel + "State"), shown[i].state);
        // The price is hidden by disabling its text component. The string underneath keeps being
        // filled, which is why the next check can still read "0" or "500" from a label that is not
        // displayed.
        EXPECT_EQ(price.Enabled(), shown[i].priceShown);
        EXPECT_EQ(Label(kPanel + "Price"), i == 0   ? "0"
                                           : i == 1 ? "500"
                                                    : "1500")
            << "the price stays the label's";
    }
    // Bought: the price gives way on the next frame.
    Prefs().SetInt("Points", 1500);
    // 1500 points are exactly bus 2's price. Afterwards the state reads "Owned" and not
    // "Selected", because "Bus" was set back to 1 above and a purchase does not change the chosen
    // vehicle.
    Menu().BuyFun();
    Step();
    EXPECT_FALSE(price.Enabled());
    EXPECT_EQ(Label(kPanel + "State"), "Owned");
}

TEST_F(GarageTest, BuyingAtThePriceAndOnePointShort) {
    struct Case {
        const char* points;
        bool bought;
        int pointsAfter;
    };
    // The price is 500, so 500 leaves 0 and 2000 leaves 1500. With 499 the purchase is refused and
    // the balance stays at 499: the comparison must accept equality and must not deduct before it
    // checks.
    for (const Case& c : std::vector<Case>{{"500", true, 0}, {"499", false, 499}, {"2000", true, 1500}}) {
        SCOPED_TRACE(c.points);
        Garage({{"Points", c.points}});
        Menu().levelsInventroy(1); // the school bus, 500 points
        Step();
        // The mark is taken after the browse step, so the counts below see only what the click on
        // the buy button causes.
        const std::size_t mark = Mark();
        ASSERT_TRUE(Click(kPanel + "Buy/BuyButton"));
        EXPECT_EQ(Prefs().GetInt("SchoolBusIsUnlock"), c.bought ? 1 : 0);
        EXPECT_EQ(Prefs().GetInt("Points"), c.pointsAfter);
        EXPECT_EQ(Count({{"kind", "prefs"}, {"op", "save"}}, mark), c.bought ? 1u : 0u) << "one save or none";
        // Checked before any frame runs: the click itself has to show the notice, while the buy
        // and select buttons wait for the next `Step()`.
        EXPECT_EQ(ActiveSelf(kPanel + "NotEnoughCoinText"), !c.bought);
        EXPECT_TRUE(AnalyticsEvents(mark).empty());
        Step();
        EXPECT_EQ(ActiveSelf(kPanel + "SelectButton"), c.bought) << "the next frame swaps the buttons";
        // The notice lasts about one second. One frame plus 0.9 s is still inside that time, and
        // 0.2 s more is past it.
        StepSeconds(0.9);
        EXPECT_EQ(ActiveSelf(kPanel + "NotEnoughCoinText"), !c.bought);
        StepSeconds(0.2);
        EXPECT_FALSE(ActiveSelf(kPanel + "NotEnoughCoinText"));
    }
}

TEST_F(GarageTest, APurchaseReachesTheFileAsOneSave) {
    // The process id in the name keeps two test runs at the same time from sharing one database.
    const auto file = std::filesystem::temp_directory_path() /
                      ("busline-purchase-" + std::to_string(::getpid()) + ".sqlite");
    // A file left by an earlier run that had the same process id would bring its own stored values
    // into this one.
    std::filesystem::remove(file);
    {
        app::GameOptions options;
        options.prefsFile = file.string();
        options.prefs = {{"Points", "600"}};
        options.scene = "MainMenu";
        // The game is put together here because this test needs a real prefs file to read back.
        // Assigning the fixture's `game` makes `World()`, `Prefs()` and `Menu()` work on this
        // instance.
        game = std::make_unique<app::Game>(options);
        World().Log().SetEcho(false);
        World().Trace().SetRecording(true);
        std::string error;
        ASSERT_EQ(game->Start(error), 0) << error;
        Step();
        // Saving before the purchase writes out what the start and the seeded prefs left pending,
        // so the save counted below belongs to `BuyFun` alone.
        Prefs().Save();
        Menu().levelsInventroy(1);
        const std::size_t mark = Mark();
        Menu().BuyFun();
        EXPECT_EQ(Count({{"kind", "prefs"}, {"op", "save"}}, mark), 1u);

        // What a process killed right now would find in the file: both values of the purchase.
        engine::Log log;
        log.SetEcho(false);
        // A second store opens the same file while the game is still running, so it sees only what
        // has been written out already. Closing the game first could hide a missing save. Of the
        // 600 points, 100 remain after the price of 500.
        auto reader = engine::Store::OpenFile(file, log);
        EXPECT_EQ(reader->GetInt("SchoolBusIsUnlock"), 1);
        EXPECT_EQ(reader->GetInt("Points"), 100);
        // The reader and the game let go of the database before its files are deleted below.
        reader.reset();
        game.reset();
    }
    // SQLite keeps its write-ahead log and shared-memory index beside the database under these
    // suffixes. `remove` returns false for a file that does not exist, so it does not matter which
    // of them are left.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(file.string() + suffix);
}

TEST_F(GarageTest, BrowsingWrapsAndLeavesOnlyTheVehicleOnShow) {
    struct Case {
        const char* name;
        std::vector<int> steps;
        int shown, left; // `left`: the vehicle on show before the last step
    };
    // Each list starts from bus 0. Four steps forward go 0, 1, 2, 3, 0, so bus 0 is shown and bus
    // 3 was left; two steps back go 0, 3, 2, so bus 2 is shown and bus 3 was left.
    const std::vector<Case> cases = {
        {"forward", {1}, 1, 0},
        {"back from the first", {-1}, 3, 0},
        {"forward past the last", {1, 1, 1, 1}, 0, 3},
        {"back from 2 to 1", {1, 1, -1}, 1, 2},
        {"back twice", {-1, -1}, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Garage({});
        const std::size_t mark = Mark();
        for (int step : c.steps) {
            ASSERT_TRUE(Click(kPanel + (step > 0 ? "NextButton" : "PrevButton")));
            // The browse buttons rest for two seconds after a click. A shorter wait would make the
            // next `Click` fail and would also look at the vehicles before the clean-up has run.
            StepSeconds(2.05);
        }
        EXPECT_EQ(Menu().ShownIndex(), c.shown);
        EXPECT_EQ(ActiveVehicles(), std::vector<int>{c.shown});
        EXPECT_EQ(Prefs().GetInt("Bus"), c.shown) << "stored whether or not it is owned";
        EXPECT_TRUE(Seen({{"kind", "log"}, {"msg", "index :" + std::to_string(c.shown)}}, mark));
        auto& animator = Get<engine::Animator>(kVehicles[c.shown]);
        EXPECT_TRUE(animator.GetBool("Open"));
        EXPECT_FALSE(animator.GetBool("Close"));
        // The two flags must always be opposites on both vehicles. The one that was left is
        // inactive by now, but its animator parameters can still be read.
        auto& closed = Get<engine::Animator>(kVehicles[c.left]);
        EXPECT_FALSE(closed.GetBool("Open"));
        EXPECT_TRUE(closed.GetBool("Close"));
    }
}

TEST_F(GarageTest, CleanUpByFixedIndex) {
    // Which vehicles each delayed call leaves on, with all four shown beforehand.
    struct Case {
        int shown;
        std::vector<int> afterBusOff, afterPrev;
    };
    // With bus 2 on show, `BusOFFFn` switches off only its predecessor, bus 1, leaving {0, 2, 3}.
    // With bus 0 on show it switches off all the others. `BUSOFFPrev` leaves just the vehicle on
    // show in every case.
    const std::vector<Case> cases = {
        {0, {0}, {0}}, {1, {1, 2, 3}, {1}}, {2, {0, 2, 3}, {2}}, {3, {0, 1, 3}, {3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Garage({});
        // Calling the method directly gets round the resting buttons, so several steps fit into
        // one moment. No frame runs before the checks, so the delayed calls of these steps cannot
        // interfere.
        for (int i = 0; i < c.shown; ++i)
            Menu().levelsInventroy(1);
        for (const auto& v : kVehicles)
            Object(v).SetActive(true);
        Menu().BusOFFFn();
        EXPECT_EQ(ActiveVehicles(), c.afterBusOff);
        for (const auto& v : kVehicles)
            Object(v).SetActive(true);
        Menu().BUSOFFPrev();
        EXPECT_EQ(ActiveVehicles(), c.afterPrev);
    }
}

TEST_F(GarageTest, BrowseButtonsRestForTwoSeconds) {
    Garage({});
    ASSERT_TRUE(Click(kPanel + "NextButton"));
    EXPECT_FALSE(BrowseInteractable());
    EXPECT_FALSE(Click(kPanel + "NextButton")) << "a second step cannot start";
    EXPECT_FALSE(Click(kPanel + "PrevButton"));
    StepSeconds(1.95);
    EXPECT_FALSE(BrowseInteractable());
    StepSeconds(0.1);
    EXPECT_TRUE(BrowseInteractable());
    // The two refused clicks must not have been queued either: the index is 1, not 2.
    EXPECT_EQ(Menu().ShownIndex(), 1);
}

TEST_F(GarageTest, AnOutsizedBrowseStepStillWraps) {
    Garage({});
    Menu().levelsInventroy(1);
    // 1 plus the largest int does not fit an int, so the new index must not come from a plain
    // signed addition. A step past one end lands on the opposite end whatever its size: the
    // smallest int from bus 0 gives 3, where a remainder by 4 would give 0.
    Menu().levelsInventroy(std::numeric_limits<int>::max());
    EXPECT_EQ(Menu().ShownIndex(), 0);
    Menu().levelsInventroy(std::numeric_limits<int>::min());
    EXPECT_EQ(Menu().ShownIndex(), 3);
}

TEST_F(GarageTest, SelectingNeedsAnOwnedVehicle) {
    Garage({});
    Menu().levelsInventroy(1);
    std::size_t mark = Mark();
    Menu().SelectFun();
    EXPECT_FALSE(Seen({{"kind", "prefs"}, {"op", "save"}}, mark)) << "a locked bus is not chosen";
    EXPECT_TRUE(ActiveSelf("Canvas/VehicleSelectionPannel"));
    EXPECT_TRUE(ActiveSelf("Canvas/LoadingAds")) << "the ad break runs anyway";
    EXPECT_EQ(Prefs().GetInt("Bus"), 1) << "the browse step stored it";

    // Going back to bus 0, which is owned from the start, also stores 0 in "Bus". The new mark
    // then leaves the refused attempt out of the events compared below.
    Menu().levelsInventroy(-1);
    mark = Mark();
    Menu().SelectFun();
    EXPECT_EQ(Prefs().GetInt("Bus"), 0);
    EXPECT_TRUE(Seen({{"kind", "prefs"}, {"op", "save"}}, mark));
    EXPECT_FALSE(ActiveSelf("Canvas/VehicleSelectionPannel"));
    EXPECT_TRUE(ActiveSelf("Canvas/ModeSelectionPane"));
    EXPECT_EQ(AnalyticsEvents(mark), std::vector<std::string>{"User_Clicked_Vehicle_Selection_Button"});
    // The start raises a missing "Level1" to 1, and that count enables the first level button
    // only.
    EXPECT_TRUE(Get<engine::Button>("Canvas/LevelSelectionPannel/Levels/Level0").Interactable());
    EXPECT_FALSE(Get<engine::Button>("Canvas/LevelSelectionPannel/Levels/Level1").Interactable());
}

TEST_F(GarageTest, WatchingTheRewardedAdUnlocksTheVehicleOnShow) {
    // 50 points cannot pay the price of 500, so the unlock checked below can come only from the
    // reward.
    Garage({{"Points", "50"}}, true);
    Menu().levelsInventroy(1);
    StepSeconds(3); // the browse step's ad break
    // Until the break's own ads have gone and a rewarded interstitial is loaded.
    ASSERT_TRUE(WaitForRewardedInterstitial());
    const std::size_t mark = Mark();
    ASSERT_TRUE(Click(kPanel + "Buy/WatchAdButton"));
    // The reward arrives through a callback some frames after the click, so the test steps until
    // the key changes instead of checking at once.
    ASSERT_TRUE(RunUntil([&] { return Prefs().GetInt("SchoolBusIsUnlock") == 1; }, 15));
    EXPECT_TRUE(Seen({{"kind", "ads"}, {"callback", "userEarnedReward"}}, mark));
    EXPECT_EQ(Prefs().GetInt("Points"), 50) << "no points spent";
    EXPECT_FALSE(ActiveSelf(kPanel + "Buy"));
    EXPECT_TRUE(ActiveSelf(kPanel + "SelectButton"));
}

TEST_F(GarageTest, IntroEndsOnTheMainMenuAfterTwentySecondsOrWhenSkipped) {
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "skipped" : "watched");
        // `Garage` would use up 2.6 s first. `StepTo` counts from the scene start, so the intro
        // has to begin there for 19.9 and 20.1 to fall on either side of its end.
        Menu({});
        Menu().RunGarage();
        EXPECT_TRUE(ActiveSelf("Garage"));
        EXPECT_TRUE(ActiveSelf("Environment"));
        EXPECT_TRUE(ActiveSelf("Canvas/SkipButton"));
        const Json opened = {
            {"kind", "anim"}, {"path", "Vehicles/CityBus"}, {"name", "Open"}, {"value", true}};
        if (skip) {
            StepTo(5);
            ASSERT_TRUE(Click("Canvas/SkipButton"));
            EXPECT_TRUE(ActiveSelf("Canvas/MainMenuPannel")) << "at once";
        }
        StepTo(19.9);
        EXPECT_EQ(ActiveSelf("Canvas/MainMenuPannel"), skip);
        // In the skipped run this passes the moment the intro would have ended by itself, which
        // shows that nothing left over from it opens the bus late.
        StepTo(20.1);
        EXPECT_TRUE(ActiveSelf("Canvas/MainMenuPannel"));
        EXPECT_TRUE(ActiveSelf("Garage2"));
        EXPECT_FALSE(ActiveSelf("Garage"));
        EXPECT_FALSE(ActiveSelf("Canvas/SkipButton"));
        EXPECT_EQ(Seen(opened), !skip) << "only the intro's own end opens the first bus";
    }
}

TEST_F(GarageTest, OrbitCameraClampsPitchAndNeverWrapsYaw) {
    Garage({});
    auto& orbit = Get<RotateAround>("CAmeraOrbit");
    // The limit is set below the scene's own tilt, so the pitch has to be pulled from 15 down to
    // 10 on the next frame.
    orbit.yMaxLimit = 10; // the scene tilts it by 15
    orbit.rotationSpeed = 40;
    ASSERT_TRUE(Click(kPanel + "OrbitButton"));
    EXPECT_TRUE(ActiveSelf("Canvas/OrbitViewPanel"));
    EXPECT_FALSE(ActiveSelf("CameraGArage2"));
    Step();
    EXPECT_FLOAT_EQ(orbit.Pitch(), 10);
    const float start = orbit.Yaw();
    StepSeconds(2);
    // 40 x (dt x 250 x 0.02) per frame: 200 degrees a second.
    EXPECT_NEAR(orbit.Yaw() - start, 400, 1.0f);
    // After a turn of 400 degrees the yaw reads above 360. Wrapping it would make the differences
    // taken in this test jump by a full turn.
    EXPECT_GT(orbit.Yaw(), 360);
    const engine::Vec3 offset = Object("CAmeraOrbit").Position() - Object("OrbitTarget").Position();
    EXPECT_NEAR(offset.Length(), orbit.distance, 1e-3);

    // Dragging on the view turns it by the pointer instead.
    auto& input = *World().GetSystem<engine::InputSystem>();
    ASSERT_TRUE(Get<engine::PointerTrigger>("Canvas/OrbitViewPanel/DragArea").PointerDown());
    float before = orbit.Yaw();
    // While dragging, neither the frame time nor `rotationSpeed` counts: an axis value of 2 turns
    // the camera 2 x 250 x 0.02 = 10 degrees in a single frame.
    input.SetAxis("Mouse X", 2);
    Step();
    EXPECT_NEAR(orbit.Yaw() - before, 2 * 250 * 0.02f, 1e-3);
    before = orbit.Yaw();
    // The pointer is still held down but the axis value is used up after one frame. A held drag
    // also suspends the automatic turn, so the yaw stays put.
    Step();
    EXPECT_NEAR(orbit.Yaw(), before, 1e-4) << "no pointer movement, no turn";
    ASSERT_TRUE(Get<engine::PointerTrigger>("Canvas/OrbitViewPanel/DragArea").PointerUp());
    Step();
    EXPECT_GT(orbit.Yaw(), before + 1) << "turning by itself again";

    orbit.rotationSpeed = 0;
    before = orbit.Yaw();
    StepSeconds(1);
    EXPECT_FLOAT_EQ(orbit.Yaw(), before);
    // Without a target it leaves its object where it is.
    orbit.rotationSpeed = 40;
    // `target` may be null, and the component then has to skip the placement instead of following
    // the pointer.
    orbit.target = nullptr;
    const engine::Vec3 resting = Object("CAmeraOrbit").Position();
    StepSeconds(0.5);
    EXPECT_EQ(Object("CAmeraOrbit").Position(), resting);
    ASSERT_TRUE(Click("Canvas/OrbitViewPanel/BackButton"));
    EXPECT_TRUE(ActiveSelf("CameraGArage2"));
    EXPECT_FALSE(ActiveSelf("CAmeraOrbit"));
}

} // namespace

namespace {

TEST_F(GarageTest, OnAMobileTheFirstFingerDragsAndASecondEndsTheDrag) {
    Garage({});
    World().Service<engine::AppService>().SetDevice({4096, true});
    auto& orbit = Get<RotateAround>("CAmeraOrbit");
    orbit.rotationSpeed = 40;
    ASSERT_TRUE(Click(kPanel + "OrbitButton"));
    Step();
    auto& input = World().Service<engine::InputSystem>();
    input.SetTouch(0, 500, 500, engine::TouchPhase::Began);
    ASSERT_TRUE(Get<engine::PointerTrigger>("Canvas/OrbitViewPanel/DragArea").PointerDown());
    // One frame passes between the finger going down and the first reading, so the differences
    // below contain only the movement made by `MoveTouch`.
    Step();
    const float yaw = orbit.Yaw(), pitch = orbit.Pitch();
    input.MoveTouch(0, 10, 5);
    Step();
    // Touch has its own factor and ignores the frame time as well: 10 x 250 x 0.008 = 20 degrees
    // of yaw. A positive y movement lowers the pitch, here by 5 x 120 x 0.008 = 4.8 degrees.
    EXPECT_NEAR(orbit.Yaw() - yaw, 10 * 250 * 0.008f, 1e-3);
    EXPECT_NEAR(orbit.Pitch() - pitch, -5 * 120 * 0.008f, 1e-3);
    // `isDrag` is static, so its value belongs to the class and outlives the scene; a test that
    // left it true would pass it on to the next one.
    EXPECT_TRUE(RotateAround::isDrag);

    // The drag ends without a `PointerUp` and with the first finger still down; the touch count
    // alone decides it.
    input.SetTouch(1, 900, 500, engine::TouchPhase::Began);
    Step();
    EXPECT_FALSE(RotateAround::isDrag) << "two fingers end the drag";
    const float before = orbit.Yaw();
    Step();
    EXPECT_GT(orbit.Yaw(), before + 1) << "turning by itself again";
}

} // namespace
