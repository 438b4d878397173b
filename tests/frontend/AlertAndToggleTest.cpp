// The alert popup's three kinds, its auto-hide under a stopped clock, the box growing with its text, and
// the toggle button's ad on every second press.

#include "engine/core/Action.h"
#include "engine/ui/Image.h"
#include "engine/ui/PointerTrigger.h"
#include "engine/ui/Rect.h"
#include "frontend/AlertMessage.h"
#include "frontend/ButtonController.h"
#include "frontend/MenuFixture.h"

#include <string>
#include <vector>

namespace {

// Ends in a slash so that a child's name can be appended directly.
const std::string P = "Canvas/AlertPopup/Panel/";

class AlertTest : public testing_support::MenuFixture {
public:
    AlertMessage& Alert() { return Get<AlertMessage>("Canvas/AlertPopup"); }
    // Visibility is read from the panel, not from the popup object, which stays available through
    // Alert() while nothing is shown.
    bool Shown() { return ActiveSelf("Canvas/AlertPopup/Panel"); }
    /// A click on the panel itself, as the player would make it.
    void ClickPanel() {
        // The trigger is called directly, without going through Click. A panel that has no trigger
        // simply ignores the click.
        if (auto* trigger = Object("Canvas/AlertPopup/Panel").GetComponent<engine::PointerTrigger>())
            trigger->PointerClick();
    }
    // The order is Yes, No, Ok, so {true, true, false} stands for a yes/no alert.
    std::vector<bool> Buttons() {
        return {ActiveSelf(P + "YesButton"), ActiveSelf(P + "NoButton"), ActiveSelf(P + "OkButton")};
    }
};

TEST_F(AlertTest, ThreeKindsShowTheirButtonsAndTitle) {
    Menu({});
    ASSERT_EQ(AlertMessage::Instance.get(), &Alert());

    Alert().ShowAlert_Ok("Depot", "The bus is ready.");
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(ActiveSelf(P + "TitleBox"));
    Step();
    ClickPanel();
    EXPECT_TRUE(Shown()) << "a click on the panel does not close an OK alert";
    ASSERT_TRUE(Click(P + "OkButton"));
    EXPECT_FALSE(Shown());

    // Each pass answers with a different button while both callbacks are set. Final counts of one
    // and one show that a button runs its own callback once and never the other's. The callbacks
    // capture these locals by reference, so they must not run after the test ends.
    int yes = 0, no = 0;
    for (bool pressYes : {true, false}) {
        Alert().ShowAlert_YesNo("", "Leave the level?", engine::Action::Unowned([&] { ++yes; }),
                                engine::Action::Unowned([&] { ++no; }));
        EXPECT_EQ(Buttons(), (std::vector<bool>{true, true, false}));
        EXPECT_FALSE(ActiveSelf(P + "TitleBox")) << "an empty title hides its box";
        EXPECT_EQ(Get<engine::Text>(P + "DialogueBox/Message").GetText(), "Leave the level?");
        ASSERT_TRUE(Click(P + (pressYes ? "YesButton" : "NoButton")));
        EXPECT_FALSE(Shown());
    }
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(no, 1);

    Alert().ShowAlert_AutoHide("Tip", "Park on the marker.", 2);
    EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, false}));
    // Just short of the 2 seconds asked for; the next 0.2 carries the clock past them to 2.1.
    StepSeconds(1.9);
    EXPECT_TRUE(Shown());
    StepSeconds(0.2);
    EXPECT_FALSE(Shown());
}

TEST_F(AlertTest, AScriptShowsEachKindByItsArgumentsAndClosesIt) {
    // Auto-hide after its time, auto-hide closed by a click on the panel, OK closed by its button; and the
    // argument list checked against the operation.
    app::GameOptions options;
    options.prefsFile = ":memory:";
    options.scene = "MainMenu";
    options.scriptFile = "alert.json";
    // The first alert is shown at 0.5 for 2 seconds, so it is due to hide at 2.5; the checks at
    // 2.4 and 2.6 stand on either side of that. The second would last 60 seconds, so only the
    // click at 3.5 can explain its closing. Each "after" limits the search to events behind that
    // point, which keeps an earlier hide from satisfying a later check. The last call, at 5,
    // leaves out the message on purpose.
    options.scriptText = R"([
      {"at": 0.5, "do": "call", "component": "AlertMessage", "op": "ShowAlert_AutoHide",
       "args": ["Tip", "Park on the marker.", 2]},
      {"do": "expect_field", "object": "Canvas/AlertPopup/Panel/DialogueBox/Message", "field": "text",
       "value": "Park on the marker."},
      {"at": 2.4, "do": "expect_no_event", "after": {"kind": "script", "op": "ShowAlert_AutoHide"},
       "match": {"kind": "active", "path": "Canvas/AlertPopup/Panel", "value": false}},
      {"at": 2.6, "do": "expect_event", "after": {"kind": "script", "op": "ShowAlert_AutoHide"},
       "match": {"kind": "active", "path": "Canvas/AlertPopup/Panel", "value": false}},
      {"at": 3, "do": "call", "component": "AlertMessage", "op": "ShowAlert_AutoHide", "args": ["", "Tap me", 60]},
      {"at": 3.5, "do": "click", "object": "Canvas/AlertPopup/Panel"},
      {"do": "expect_event", "after": {"kind": "ui", "path": "Canvas/AlertPopup/Panel"},
       "match": {"kind": "active", "path": "Canvas/AlertPopup/Panel", "value": false}},
      {"at": 4, "do": "call", "component": "AlertMessage", "op": "ShowAlert_Ok", "args": ["Depot", "The bus is ready."]},
      {"at": 4.5, "do": "click", "object": "Canvas/AlertPopup/Panel/OkButton"},
      {"do": "expect_event", "after": {"kind": "ui", "path": "Canvas/AlertPopup/Panel/OkButton"},
       "match": {"kind": "active", "path": "Canvas/AlertPopup/Panel", "value": false}},
      {"at": 5, "do": "call", "component": "AlertMessage", "op": "ShowAlert_Ok", "args": ["Depot"]}
    ])";
    // Built here rather than through Menu, because the script has to be in the options the game is
    // created with.
    game = std::make_unique<app::Game>(options);
    World().Log().SetEcho(false);
    // Switched on before Start so that the script's expectations find the events they look for in
    // the trace.
    World().Trace().SetRecording(true);
    std::string error;
    ASSERT_EQ(game->Start(error), 0) << error;
    // Stops just before the faulty call at 5, so a failure seen here belongs to one of the earlier
    // steps.
    StepSeconds(4.9);
    // Reading the failure text is fine although there should be none: the streamed part is
    // evaluated only when the assertion fails.
    ASSERT_FALSE(game->Script()->Failure()) << *game->Script()->Failure();
    // The text stays in place after the alert has closed, so it still shows the title passed at 4.
    EXPECT_EQ(Get<engine::Text>(P + "TitleBox/Title").GetText(), "Depot");
    // Reaches 5.1, past the call with one argument too few. The script has to report it with the
    // expected types and the number received.
    StepSeconds(0.2);
    ASSERT_TRUE(game->Script()->Failure());
    EXPECT_NE(
        game->Script()->Failure()->find("\"ShowAlert_Ok\" takes string, string, got 1 values in \"args\""),
        std::string::npos)
        << *game->Script()->Failure();
}

TEST_F(AlertTest, AutoHideWaitsOnGameTimeAndGivesWayToOtherAlerts) {
    Menu({});
    // A stopped clock never times out; a click on the panel still closes it.
    World().SetTimeScale(0);
    Alert().ShowAlert_AutoHide("", "Paused", 1);
    // Three seconds of frames against a 1 second alert: a timer on real time would have hidden it.
    StepSeconds(3);
    EXPECT_TRUE(Shown());
    ClickPanel();
    EXPECT_FALSE(Shown());
    World().SetTimeScale(1);

    // A second auto-hide alert restarts the time with its own length.
    Alert().ShowAlert_AutoHide("", "First", 1);
    StepSeconds(0.5);
    Alert().ShowAlert_AutoHide("", "Second", 2);
    // The clock is now 2.3 seconds after the first alert. Its own timer would have ended at 1,
    // while the second's runs until 0.5 + 2 = 2.5. The next 0.3 goes past that.
    StepSeconds(1.8);
    EXPECT_TRUE(Shown());
    StepSeconds(0.3);
    EXPECT_FALSE(Shown());

    // An OK alert over a running auto-hide stays up; the timer ends without hiding.
    Alert().ShowAlert_AutoHide("", "Soon gone", 1);
    StepSeconds(0.2);
    Alert().ShowAlert_Ok("", "Stays");
    // Well past the 1 second of the replaced alert. If its timer still hid the panel, the OK alert
    // would be gone by now.
    StepSeconds(2);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Get<engine::Text>(P + "DialogueBox/Message").GetText(), "Stays");
}

TEST_F(AlertTest, TheBoxGrowsWithWrappedTextAtFourFifthsOfTheCanvas) {
    Menu({});
    auto& box = Get<engine::Rect>(P + "DialogueBox");
    Alert().ShowAlert_Ok("", "Short.");
    const float oneLine = box.Height();
    // 1536 units for a canvas 1920 wide. Even a short text gets the full width, so only the height
    // depends on the message.
    EXPECT_FLOAT_EQ(box.Width(), 1920 * 0.8f);
    std::string longText;
    for (int i = 0; i < 30; ++i)
        longText += "Drive carefully around the harbour. ";
    Alert().ShowAlert_Ok("", longText);
    EXPECT_FLOAT_EQ(box.Width(), 1920 * 0.8f);
    // Thirty copies of the sentence, over a thousand characters, must wrap to more than three
    // lines' height.
    EXPECT_GT(box.Height(), 3 * oneLine);
    // The box takes exactly the height the text asks for, with nothing added around it.
    EXPECT_FLOAT_EQ(box.Height(), Get<engine::Text>(P + "DialogueBox/Message").PreferredHeight());
}

class ToggleTest : public testing_support::MenuFixture {
public:
    const std::string kToggle = "Canvas/MainMenuPannel/AdToggle";
    std::string Sprite() { return Get<engine::Image>(kToggle).Sprite(); }
    // Counts over the whole trace, unlike AdsAsked, which counts from a given mark. The total can
    // therefore show that the reward was logged once in the entire run.
    std::size_t RewardLines() { return Count({{"kind", "log"}, {"msg", "CheetahLagaay"}}); }
    std::size_t AdsAsked(std::size_t from) {
        return Count({{"kind", "ads"}, {"call", "canShowAd"}, {"ad", "rewardedInterstitial"}}, from);
    }
};

TEST_F(ToggleTest, EverySecondPressAsksForAnAdAndTheRewardLogsOnce) {
    Menu({}, true);
    // The toggle sits under this panel, so the panel is made active before the button is clicked.
    Object("Canvas/MainMenuPannel").SetActive(true);
    ASSERT_TRUE(WaitForRewardedInterstitial()) << "the profile's start shows an interstitial";
    // Marks the trace just before each press, so that ad requests made at startup or by an earlier
    // press are not counted.
    std::size_t mark = Mark();
    ASSERT_TRUE(Click(kToggle));
    EXPECT_EQ(Sprite(), "ToggleOff");
    EXPECT_EQ(AdsAsked(mark), 1u);
    mark = Mark();
    ASSERT_TRUE(Click(kToggle));
    EXPECT_EQ(Sprite(), "ToggleOn");
    EXPECT_EQ(AdsAsked(mark), 0u);
    // The reward comes some time after the press that asked for the ad, so frames run until its
    // line appears, for at most 10 seconds.
    ASSERT_TRUE(RunUntil([&] { return RewardLines() > 0; }, 10));
    // Leaves time for a second reward line to turn up before the count is checked.
    StepSeconds(2);
    EXPECT_EQ(RewardLines(), 1u);
    mark = Mark();
    ASSERT_TRUE(Click(kToggle));
    EXPECT_EQ(Sprite(), "ToggleOff");
    EXPECT_EQ(AdsAsked(mark), 1u) << "third press: an ad again";
}

TEST_F(ToggleTest, WithoutAdsThePicturesStillFlip) {
    Menu({});
    Object("Canvas/MainMenuPannel").SetActive(true);
    // Three presses include both an odd one after a full cycle and the even one between, so the
    // picture is seen to follow the presses with no ad involved.
    for (const char* expected : {"ToggleOff", "ToggleOn", "ToggleOff"}) {
        ASSERT_TRUE(Click(kToggle));
        EXPECT_EQ(Sprite(), expected);
    }
    // A reward would arrive late, so its absence means something only after a wait.
    StepSeconds(6);
    EXPECT_EQ(RewardLines(), 0u);
}

} // namespace

namespace {

TEST_F(AlertTest, ASecondPopupGivesWayToTheFirst) {
    Menu({});
    // The copy goes under the same canvas as the first popup, so the two compete for the one
    // shared Instance.
    engine::GameObject* copy = World().Instantiate(Object("Canvas/AlertPopup"), &Object("Canvas"));
    ASSERT_NE(copy, nullptr);
    // The copy is given a frame to notice the existing popup and remove itself; the children are
    // counted only after that.
    Step();
    // The shared pointer must still lead to the first popup: neither the copy's start nor its
    // removal may replace or clear it.
    EXPECT_EQ(AlertMessage::Instance.get(), &Alert());
    int popups = 0;
    for (std::size_t i = 0; i < Object("Canvas").ChildCount(); ++i)
        popups += Object("Canvas").Child(i)->Name() == "AlertPopup";
    EXPECT_EQ(popups, 1) << "the copy destroyed its own object";
}

} // namespace
