/*
 * Checks where ad banners fall on a screen and how the canvas widgets are moved clear of them.
 * Small scenes written as JSON are laid out first, with areas worked out by hand; the game's real
 * scenes follow, on every listed screen shape. LayoutProblems both moves the widgets and returns
 * those it could not clear, so areas are read after that call. Banner areas are in screen pixels
 * and widget areas in canvas units, which the canvas scale converts; both start at the bottom left
 * with y upwards.
 */
#include "app/common/ScreenLayout.h"

#include "app/common/Game.h"
#include "engine/audio/Audio.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/ui/Text.h"
#include "support/SceneFixture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ScreenLayout, BannersSitAtTheScreensEdgesInDensityPixels) {
    // 1280x720: 720 / 540 pixels per dp.
    const float d = 720.0f / 540.0f;
    // With d = 1.333 the 320x50 banner becomes 426.7x66.7 pixels, centred from x = 426.7 with its
    // lower edge at y = 653.3. The last case would be 2666.7 wide: its width is cut to 1280, while
    // its height stays 60 dp, or 80 pixels.
    struct Case {
        engine::AdSize size;
        engine::AdPosition position;
        engine::RectArea expected;
    } cases[] = {
        {engine::AdSize::Banner(), engine::AdPosition::Top, {640 - 160 * d, 720 - 50 * d, 320 * d, 50 * d}},
        {engine::AdSize::MediumRectangle(), engine::AdPosition::BottomLeft, {0, 0, 300 * d, 250 * d}},
        {engine::AdSize::Banner(), engine::AdPosition::BottomRight, {1280 - 320 * d, 0, 320 * d, 50 * d}},
        {engine::AdSize::Leaderboard(),
         engine::AdPosition::Center,
         {640 - 364 * d, 360 - 45 * d, 728 * d, 90 * d}},
        // Wider than the screen: cut to its width.
        {{2000, 60, engine::AdSize::Type::AnchoredAdaptive},
         engine::AdPosition::Bottom,
         {0, 0, 1280, 60 * d}},
    };
    for (const Case& c : cases) {
        const engine::RectArea a = app::BannerArea(c.size, c.position, 1280, 720);
        EXPECT_NEAR(a.x, c.expected.x, 0.01f) << static_cast<int>(c.position);
        EXPECT_NEAR(a.y, c.expected.y, 0.01f) << static_cast<int>(c.position);
        EXPECT_NEAR(a.width, c.expected.width, 0.01f) << static_cast<int>(c.position);
        EXPECT_NEAR(a.height, c.expected.height, 0.01f) << static_cast<int>(c.position);
    }
}

class ScreenLayoutScene : public testing_support::SceneFixture {
protected:
    // Slots as the game's: a standard banner at the top, a medium rectangle bottom left.
    void LoadWith(const std::string& widgets) {
        // `widgets` is pasted in as the canvas's list of children, so several are joined with
        // commas. The Ads object is inactive, yet its slots count; their place in the list is the
        // number that problem messages give, as in "banner slot 0".
        Load(R"({"name": "Ads", "active": false, "components": [{"type": "AdmobManager", "_BannerAdUnit": [
                   {"ANDROID": "a", "IOS": "", "_AdPosition": 0, "adSize": 0},
                   {"ANDROID": "b", "IOS": "", "_AdPosition": 4, "adSize": 1}]}]},
                {"name": "Canvas", "components": [{"type": "Canvas", "size": {"x": 1920, "y": 1080}}],
                 "children": [)" +
             widgets + "]}");
    }
    engine::RectArea AreaOf(const std::string& path) { return Get<engine::Rect>(path).Area(); }
};

// Positions are of the widget's centre, measured from the canvas centre: (0, 480) with size 300x80
// on 1920x1080 covers x 810 to 1110 and y 980 to 1060. `type` is the whole JSON object of the next
// component, or several joined by commas.
std::string Widget(const std::string& name, const std::string& type, float x, float y, float w, float h) {
    return R"({"name": ")" + name + R"(", "components": [{"type": "Rect", "position": {"x": )" +
           std::to_string(x) + R"(, "y": )" + std::to_string(y) + R"(}, "size": {"x": )" + std::to_string(w) +
           R"(, "y": )" + std::to_string(h) + R"(}}, )" + type + "]}";
}

TEST_F(ScreenLayoutScene, WidgetsMoveOutOfBannersAndBackOnScreenByTheShortestWay) {
    LoadWith(Widget("Timer", R"({"type": "Text", "text": "05:00"})", 0, 480, 300, 80) + "," +
             Widget("Pause", R"({"type": "Button"})", 860, 480, 320, 96) + "," +
             Widget("Left", R"({"type": "PointerTrigger"})", -800, -400, 200, 200) + "," +
             Widget("Drag", R"({"type": "PointerTrigger"})", 0, 0, 1920, 1080) + "," +
             Widget("Empty", R"({"type": "Text", "text": ""})", 0, 500, 300, 80));
    // This call does the moving; the areas read below are its result for 1280x720.
    EXPECT_TRUE(app::LayoutProblems(*world, 1280, 720).empty());
    const float k = 1080.0f / 720.0f; // canvas units per pixel
    // 50 dp are 66.7 pixels or 100 canvas units, so the banner's lower edge is at 980. The timer
    // is designed at 980 to 1060, wholly inside the banner, and has to come down by at least its
    // own height.
    const float topBanner = 1080 - 50 * (720.0f / 540.0f) * k;
    const engine::RectArea timer = AreaOf("Canvas/Timer");
    EXPECT_LE(timer.y + timer.height, topBanner) << "under the top banner";
    EXPECT_NEAR(timer.x, 810, 0.01f) << "moved straight down, not aside";
    // Designed from x = 1660 to 1980, 60 past the canvas edge. It ends at 1914, as a margin of 4
    // pixels is 6 units. The banner only spans x 640 to 1280, so the height needs no change.
    const engine::RectArea pause = AreaOf("Canvas/Pause");
    EXPECT_NEAR(pause.x + pause.width, 1920 - 4 * k, 0.01f) << "back inside the right edge";
    EXPECT_NEAR(pause.y, 540 + 480 - 48, 0.01f) << "clear of the top banner already: only moved in";
    const engine::RectArea left = AreaOf("Canvas/Left");
    // The medium rectangle covers 600x500 units from the corner. The widget, designed at (60, 40),
    // may leave it over the top or past the right side, so either is accepted.
    const float mrec = 250 * (720.0f / 540.0f) * k, mrecWidth = 300 * (720.0f / 540.0f) * k;
    EXPECT_TRUE(left.y >= mrec || left.x >= mrecWidth) << left.x << ", " << left.y;
    EXPECT_NEAR(AreaOf("Canvas/Drag").x, 0, 0.01f) << "a full-screen drag surface stays where it is";
    // Its designed place, y 1000 to 1080, does overlap the banner; it stays because there is no
    // text to hide.
    EXPECT_NEAR(AreaOf("Canvas/Empty").y, 500 + 540 - 40, 0.01f) << "an empty label is nothing to read";

    // Another screen's layout starts from the designed places again.
    EXPECT_TRUE(app::LayoutProblems(*world, 1920, 1080).empty());
}

TEST_F(ScreenLayoutScene, AWidgetMovedOutOfABannerNeverLandsOnAnother) {
    // The shortest way out of the medium rectangle is straight up, onto the button above; a label designed
    // over the moving button stays where it is.
    LoadWith(Widget("Low", R"({"type": "Button"})", -660, -300, 220, 220) + "," +
             Widget("High", R"({"type": "Button"})", -660, 80, 220, 220) + "," +
             Widget("Badge", R"({"type": "Text", "text": "New"})", -660, -300, 100, 40));
    // Low is designed at y 130 to 350 and the rectangle reaches up to 500. Straight up it would
    // cover 500 to 720, while High takes 510 to 730 in the same columns, so it has to find another
    // place.
    EXPECT_TRUE(app::LayoutProblems(*world, 1280, 720).empty());
    const float k = 1080.0f / 720.0f;
    const float mrec = 250 * (720.0f / 540.0f) * k, mrecWidth = 300 * (720.0f / 540.0f) * k;
    const engine::RectArea low = AreaOf("Canvas/Low"), high = AreaOf("Canvas/High");
    EXPECT_TRUE(low.y >= mrec || low.x >= mrecWidth) << low.x << ", " << low.y;
    // Two areas are apart when one ends before the other begins on at least one axis; touching
    // edges count as apart.
    const bool apart = low.x >= high.x + high.width || high.x >= low.x + low.width ||
                       low.y >= high.y + high.height || high.y >= low.y + low.height;
    EXPECT_TRUE(apart) << "Low at " << low.x << ", " << low.y << " on High at " << high.x << ", " << high.y;
    EXPECT_NEAR(high.y, 540 + 80 - 110, 0.01f) << "clear of the banners: stays";
}

TEST_F(ScreenLayoutScene, AWidgetWithNoRoomLeftIsReported) {
    LoadWith(Widget("Body", R"({"type": "Text", "text": "Long text"})", 0, 0, 1900, 1000) + "," +
             R"({"name": "Panel", "active": false, "components": [{"type": "Rect"}], "children": [)" +
             Widget("Hidden", R"({"type": "Button"})", 0, 540, 320, 96) + "]}");
    // Body needs 1900x1000 units. Only 980 are free below the top banner and only 1320 to the
    // right of the medium rectangle, so no move clears either, and each slot gives a line of its
    // own. Hidden adds none, since its panel is inactive.
    EXPECT_EQ(
        app::LayoutProblems(*world, 1280, 720),
        (std::vector<std::string>{"Canvas/Body: under banner slot 0", "Canvas/Body: under banner slot 1"}));
}

TEST_F(ScreenLayoutScene, ALaterDialogInTheSamePlaceAndTheIdleSideOfTheSoundSwitchAreLeftOut) {
    // No position is given, so every dialog made here has the same centre and size; that shared
    // place is what lets a later one stand in for an earlier one.
    auto dialog = [](const std::string& name, const std::string& buttons) {
        return R"({"name": ")" + name +
               R"(", "components": [{"type": "Rect", "size": {"x": 1200, "y": 800}}], "children": [)" +
               buttons + "]}";
    };
    // Builds a button whose click calls `op` on the GamePlay component; the two switch sides
    // differ only in name and in that call.
    auto sound = [](const std::string& name, const std::string& op) {
        return R"({"name": ")" + name +
               R"(", "components": [{"type": "Rect"}, {"type": "Button", "onClick": [)" +
               R"({"target": "Canvas/Game", "component": "GamePlay", "op": ")" + op + R"("}]}]})";
    };
    // The switch's calls go to the level's game flow, kept asleep here.
    LoadWith(R"({"name": "Game", "active": false, "components": [{"type": "GamePlay"}]},)" +
             dialog("Pause", sound("Off", "SoundOff") + "," + sound("On", "SoundOn")) + "," +
             dialog("Controls", Widget("Select", R"({"type": "Button"})", 0, -300, 320, 96)));
    auto& audio = world->Service<engine::AudioSystem>();
    for (const bool paused : {false, true}) {
        // Superseded follows the live sound state: while the audio is paused the SoundOff button
        // is the idle side, otherwise the SoundOn button is, so exactly one of the pair is left
        // out.
        audio.SetPaused(paused);
        EXPECT_EQ(app::Superseded(Object("Canvas/Pause/Off")), paused);
        EXPECT_EQ(app::Superseded(Object("Canvas/Pause/On")), !paused);
    }
    // Controls comes after Pause among the canvas's children, is active and fills the same place,
    // so Pause counts as hidden behind it. Once Controls is switched off, Pause counts again
    // without a new layout.
    EXPECT_TRUE(app::Superseded(Object("Canvas/Pause")));
    EXPECT_FALSE(app::Superseded(Object("Canvas/Controls")));
    Object("Canvas/Controls").SetActive(false);
    EXPECT_FALSE(app::Superseded(Object("Canvas/Pause"))) << "back to the pause panel";
}

TEST_F(ScreenLayoutScene, NeighboursMoveOutOfABannerAsOne) {
    // The steering arrows side by side in the medium rectangle's corner, the pedals in the other corner.
    LoadWith(Widget("Left", R"({"type": "PointerTrigger"})", -800, -400, 200, 200) + "," +
             Widget("Right", R"({"type": "PointerTrigger"})", -560, -400, 200, 200) + "," +
             Widget("Brake", R"({"type": "PointerTrigger"})", 560, -400, 200, 200));
    // At 1280x720 the rectangle covers 600x500 units. On its own, Right (x from 300) would leave
    // sideways by 300 and Left (x from 60) upwards by 460, which would part the arrows; they must
    // shift by the same amount.
    for (const app::ScreenShape& shape : app::kScreenShapes) {
        SCOPED_TRACE(shape.name);
        EXPECT_TRUE(app::LayoutProblems(*world, shape.width, shape.height).empty());
        const engine::RectArea left = AreaOf("Canvas/Left"), right = AreaOf("Canvas/Right");
        EXPECT_NEAR(right.x - left.x, 240, 0.01f) << "side by side as designed";
        EXPECT_NEAR(right.y, left.y, 0.01f) << "on one row";
    }
}

// Loads its own scene because LoadWith has only two slots, and the label has to point at a third.
// Its `slot` is an index into the _BannerAdUnit list, counted from 0.
TEST_F(ScreenLayoutScene, AnAdLoadingLabelWaitsInItsBannerSlotBesideTheOthers) {
    // The game's slots: a standard banner on top, a medium rectangle bottom left, an adaptive one along
    // the bottom that the medium rectangle overlaps.
    Load(R"({"name": "Ads", "active": false, "components": [{"type": "AdmobManager", "_BannerAdUnit": [
               {"ANDROID": "a", "IOS": "", "_AdPosition": 0, "adSize": 0},
               {"ANDROID": "b", "IOS": "", "_AdPosition": 4, "adSize": 1},
               {"ANDROID": "c", "IOS": "", "_AdPosition": 1, "adSize": 4}]}]},
            {"name": "Canvas", "components": [{"type": "Canvas", "size": {"x": 1920, "y": 1080}}],
             "children": [)" +
         Widget("Label",
                R"({"type": "Text", "text": "Advertisement"}, {"type": "BannerSlotLabel", "slot": 2})", 0, 10,
                700, 80) +
         "," +
         Widget("Nowhere",
                R"({"type": "Text", "text": "Advertisement"}, {"type": "BannerSlotLabel", "slot": 7})", 0,
                300, 700, 80) +
         "]}");
    for (const app::ScreenShape& shape : app::kScreenShapes) {
        SCOPED_TRACE(shape.name);
        EXPECT_TRUE(app::LayoutProblems(*world, shape.width, shape.height).empty())
            << "the banner it waits for covers it by design";
        // Pixels per canvas unit, 0.667 at 1280x720. The scene has a single canvas, so the first
        // placement is the right one.
        const float scale = app::PlaceCanvases(*world, shape.width, shape.height).front().scale;
        const auto& slots = app::BannerSlotAreas(*world, shape.width, shape.height);
        ASSERT_EQ(slots.size(), 3u);
        const engine::RectArea a = AreaOf("Canvas/Label");
        // The label is converted to pixels to be compared with the slot areas; the half pixel
        // allowed below absorbs rounding.
        const engine::RectArea px{a.x * scale, a.y * scale, a.width * scale, a.height * scale};
        const engine::RectArea& own = slots[2].area;
        EXPECT_GE(px.x, own.x - 0.5f);
        EXPECT_LE(px.x + px.width, own.x + own.width + 0.5f);
        EXPECT_GE(px.y, own.y - 0.5f);
        EXPECT_LE(px.y + px.height, own.y + own.height + 0.5f);
        EXPECT_LT(px.y, own.y + 8) << "against the bottom edge, where a smaller banner still covers it";
        // Lying inside slot 2 is not enough: slot 1 covers part of it, so the label must also keep
        // to the part that the other two leave free.
        for (const int other : {0, 1}) {
            const engine::RectArea& o = slots[static_cast<std::size_t>(other)].area;
            const bool apart = px.x >= o.x + o.width || o.x >= px.x + px.width || px.y >= o.y + o.height ||
                               o.y >= px.y + px.height;
            EXPECT_TRUE(apart) << "on slot " << other << " at " << px.x << ", " << px.y;
        }
    }
    // A slot the game does not have: where designed.
    app::PlaceCanvases(*world, 1280, 720);
    // Slot 7 does not exist among the three, so the label keeps its designed lower edge at y =
    // 800.
    EXPECT_NEAR(AreaOf("Canvas/Nowhere").y, 540 + 300 - 40, 0.01f);
}

// The real screens, from the boot scene on so the ad manager holds its slots.
class GameScreens : public ::testing::Test {
protected:
    // Empty until Open has run, so each test calls that before the helpers below.
    std::unique_ptr<app::Game> game;

    // Starts the game and takes one step before switching to `scene`, so the first scene has run
    // by then. The 30 steps afterwards give the new scene half a second to settle before anything
    // is measured.
    void Open(int scene) {
        app::GameOptions options;
        options.assetsDir = BUSLINE_ASSETS_DIR;
        options.prefsFile = ":memory:";
        game = std::make_unique<app::Game>(options);
        game->World().Log().SetEcho(false);
        std::string error;
        ASSERT_EQ(game->Start(error), 0) << error;
        game->Step(1.0 / 60.0);
        ASSERT_TRUE(game->World().LoadSceneNow(scene));
        for (int f = 0; f < 30; ++f)
            game->Step(1.0 / 60.0);
    }
    engine::GameObject& Object(const std::string& path) {
        engine::GameObject* o = game->World().Find(path);
        // Throwing names the missing path and fails the test, where a null pointer would crash the
        // whole run.
        if (!o) throw std::runtime_error("no object " + path);
        return *o;
    }
    engine::RectArea AreaOf(const std::string& path) {
        return Object(path).GetComponent<engine::Rect>()->Area();
    }
};

// Both areas must be in the same unit. Areas that only share an edge are apart: one ending at x =
// 100 does not touch one beginning there.
bool Apart(const engine::RectArea& a, const engine::RectArea& b) {
    return a.x >= b.x + b.width || b.x >= a.x + a.width || a.y >= b.y + b.height || b.y >= a.y + a.height;
}

// Every widget the player reads or presses under `object`, as the screen shows it.
void Readable(engine::GameObject& object, float w, float h, std::vector<engine::GameObject*>& out) {
    // Leaves out the whole branch, so nothing under an inactive or superseded panel is collected.
    if (!object.ActiveInHierarchy() || app::Superseded(object)) return;
    // `w` and `h` are the canvas's size in its own units. A guarded widget is taken whole and its
    // children are not visited, so a label inside a button is covered by the button's area.
    if (object.GetComponent<engine::Rect>() && app::Guarded(object, w, h)) {
        out.push_back(&object);
        return;
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        Readable(*object.Child(i), w, h, out);
}

TEST_F(GameScreens, TheDriveControlsStayTogetherAndThePausePanelLeavesTheCountdownInView) {
    Open(2);
    for (const char* panel : {"Canvas/Drive_cavs", "Canvas/Controllerbuttons", "Canvas/pausePannel"})
        Object(panel).SetActive(true);
    // Measured once before the loop as the reference that every shape has to keep; a positive or
    // negative sign also fixes which arrow is on which side.
    const float gap = AreaOf("Canvas/Controllerbuttons/Right").x - AreaOf("Canvas/Controllerbuttons/Left").x;
    for (const app::ScreenShape& shape : app::kScreenShapes) {
        SCOPED_TRACE(shape.name);
        EXPECT_TRUE(app::LayoutProblems(game->World(), shape.width, shape.height).empty());
        const engine::RectArea left = AreaOf("Canvas/Controllerbuttons/Left");
        const engine::RectArea right = AreaOf("Canvas/Controllerbuttons/Right");
        EXPECT_NEAR(right.x - left.x, gap, 0.01f) << "the right arrow right of the left one, as designed";
        EXPECT_NEAR(right.y, left.y, 0.01f);
        EXPECT_TRUE(Apart(AreaOf("Canvas/Drive_cavs/TimerLabel"), AreaOf("Canvas/pausePannel")))
            << "the countdown under the pause panel";
    }
}

TEST_F(GameScreens, TheAdLoadingLabelsCoverNothingOfTheMenusPages) {
    Open(1);
    auto& world = game->World();
    struct Page {
        const char* panel;
        const char* overlay;
    } pages[] = {{"Canvas/PrivacyPanel", "Canvas/AdvertiseLoad"},
                 {"Canvas/VehicleSelectionPannel", "Canvas/LoadingAds"},
                 {"Canvas/LevelSelectionPannel", "Canvas/LoadingAds"},
                 {"Canvas/MainMenuPannel", "Canvas/LoadingAds"}};
    for (const Page& page : pages) {
        // All four pages are switched off first, so that only the one under test is shown and no
        // other page's widgets influence the layout.
        for (const char* other : {"Canvas/PrivacyPanel", "Canvas/VehicleSelectionPannel",
                                  "Canvas/LevelSelectionPannel", "Canvas/MainMenuPannel"})
            Object(other).SetActive(false);
        Object(page.panel).SetActive(true);
        Object(page.overlay).SetActive(true);
        for (const app::ScreenShape& shape : app::kScreenShapes) {
            SCOPED_TRACE(std::string(page.panel) + " " + shape.name);
            const auto& placed = app::PlaceCanvases(world, shape.width, shape.height);
            ASSERT_FALSE(placed.empty());
            const float w = placed.front().width, h = placed.front().height;
            const engine::RectArea label = AreaOf(std::string(page.overlay) + "/Message");
            std::vector<engine::GameObject*> widgets;
            Readable(Object(page.panel), w, h, widgets);
            // Without this, a page on which no widget is found would pass the loop below
            // unchecked.
            ASSERT_FALSE(widgets.empty());
            // Label and widgets are both in canvas units here; only the comparison with the banner
            // slot further down needs pixels.
            for (engine::GameObject* widget : widgets)
                EXPECT_TRUE(Apart(label, widget->GetComponent<engine::Rect>()->Area())) << widget->Path();
            const auto& slots = app::BannerSlotAreas(world, shape.width, shape.height);
            ASSERT_GE(slots.size(), 3u);
            const float k = placed.front().scale;
            const engine::RectArea px{label.x * k, label.y * k, label.width * k, label.height * k};
            // The reverse of the check above: the label has to overlap slot 2, since it stands in
            // the place where that banner will appear.
            EXPECT_FALSE(Apart(px, slots[2].area)) << "where the bottom banner comes";
        }
        // Three pages share one overlay, and the first uses another; switching it off keeps it
        // from lying over the next page.
        Object(page.overlay).SetActive(false);
    }
}

} // namespace
