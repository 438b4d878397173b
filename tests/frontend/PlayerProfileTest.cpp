// The profile chain: its start, the screens' timings with and without ads, the input listeners, the
// choices, the licence card and leaving early.

#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "frontend/MenuFixture.h"
#include "frontend/PlayerProfileSystem.h"

#include <string>
#include <vector>

namespace {

const std::string C = "Canvas/";
// In the order the chain visits them. ActiveScreens() reports in this order too, and a screen
// missing from the list would go unseen when a test checks that only one is shown.
const std::vector<std::string> kScreens = {"PrivacyPanel",
                                           "YourDataPanel",
                                           "EnterYourNamePanel",
                                           "SelectAvatarSelectionPanel",
                                           "EnterCompanyNamePanel",
                                           "SelectCompanyLogoPanel",
                                           "SelectCountrySelectionPanel",
                                           "DrivingLicencePanel"};

// The helpers look objects up by path in the running game, so Menu() has to come first. Menu()
// also replaces the game, so a reference taken before a second call to it is no longer valid
// afterwards.
class PlayerProfileTest : public testing_support::MenuFixture {
public:
    PlayerProfileSystem& Profile() { return Get<PlayerProfileSystem>("PlayerProfile"); }
    std::vector<std::string> ActiveScreens() {
        std::vector<std::string> out;
        for (const auto& s : kScreens)
            if (ActiveSelf(C + s)) out.push_back(s);
        return out;
    }
    bool Interactable(const std::string& path) { return Get<engine::Button>(path).Interactable(); }
    bool Type(const std::string& path, const std::string& text) {
        return Get<engine::InputField>(path).Type(text);
    }
    /// Steps until `screen` is the only profile screen shown; returns the game seconds it took.
    double Until(const std::string& screen) {
        // Game time, which an ad on screen pauses, so the same delay can be expected with and
        // without ads. On a time-out the failure is recorded, but the time is still returned and
        // the test goes on.
        const double from = World().Time().time;
        EXPECT_TRUE(RunUntil([&] { return ActiveScreens() == std::vector<std::string>{screen}; }, 30))
            << screen;
        return World().Time().time - from;
    }
};

TEST_F(PlayerProfileTest, StartShowsOnlyThePrivacyScreenAndAsksForAds) {
    for (bool ads : {false, true}) {
        SCOPED_TRACE(ads ? "with ads" : "without ads");
        Menu({}, ads);
        EXPECT_EQ(ActiveScreens(), std::vector<std::string>{"PrivacyPanel"});
        EXPECT_FALSE(ActiveSelf(C + "MainMenuPannel"));
        // Nothing has been typed or chosen yet, so no screen can be confirmed.
        for (const char* save : {"EnterYourNamePanel/SaveButton", "EnterCompanyNamePanel/SaveButton",
                                 "SelectAvatarSelectionPanel/SaveButton", "SelectCompanyLogoPanel/SaveButton",
                                 "SelectCountrySelectionPanel/SaveButton"})
            EXPECT_FALSE(Interactable(C + save)) << save;
        // Before a choice the marker sits directly under its panel. Once an item is chosen it is
        // found under that item instead, so these paths hold only at the start.
        for (const char* marker : {"SelectAvatarSelectionPanel/Marker", "SelectCompanyLogoPanel/Marker",
                                   "SelectCountrySelectionPanel/Marker"})
            EXPECT_FALSE(ActiveSelf(C + marker)) << marker;
        if (ads) {
            // By the time Menu() returns, one step after the menu scene loads, all three banner
            // flags are set and an interstitial has been requested.
            EXPECT_EQ(AdsController::Instance->_admobManager->_bannerShowing,
                      (std::vector<bool>{true, true, true}));
            EXPECT_TRUE(Seen({{"kind", "ads"}, {"call", "show"}, {"ad", "interstitial"}}));
        }
    }
}

TEST_F(PlayerProfileTest, TheChainAdvancesOnItsOwnTimersWithAndWithoutAds) {
    for (bool ads : {false, true}) {
        SCOPED_TRACE(ads ? "with ads" : "without ads");
        Menu({}, ads);
        // Calls the system directly, so what is measured is the timer behind the button: the
        // overlay goes up in the same call and comes down when the data screen appears.
        Profile().AgreeToPrivacyPolicy();
        EXPECT_TRUE(ActiveSelf(C + "AdvertiseLoad"));
        // A timer takes effect on a frame boundary, so the tolerance is a little over one frame:
        // 1/60 s is about 0.0167 s.
        EXPECT_NEAR(Until("YourDataPanel"), 2.5, 0.02);
        EXPECT_FALSE(ActiveSelf(C + "AdvertiseLoad"));

        Profile().AgreeToDataPolicy();
        EXPECT_EQ(ActiveScreens(), std::vector<std::string>{}) << "the data screen goes at once";
        EXPECT_NEAR(Until("EnterYourNamePanel"), 3.0, 0.02);

        ASSERT_TRUE(Type(C + "EnterYourNamePanel/NameInputField", "Mira"));
        ASSERT_TRUE(Click(C + "EnterYourNamePanel/SaveButton"));
        // The name screen hands over within the click, so there is no Until() here. The avatar
        // screen below is different: the company screen follows it only after 2.5 s.
        EXPECT_EQ(ActiveScreens(), std::vector<std::string>{"SelectAvatarSelectionPanel"}) << "at once";
        // The card puts a space before the entry, so the expected text has one too.
        EXPECT_EQ(Get<engine::Text>(C + "DrivingLicencePanel/Name").GetText(), " Mira");

        ASSERT_TRUE(Click(C + "SelectAvatarSelectionPanel/Items/Item1"));
        ASSERT_TRUE(Click(C + "SelectAvatarSelectionPanel/SaveButton"));
        EXPECT_NEAR(Until("EnterCompanyNamePanel"), 2.5, 0.02);

        ASSERT_TRUE(Type(C + "EnterCompanyNamePanel/CompanyNameInputField", "Harbour Lines"));
        ASSERT_TRUE(Click(C + "EnterCompanyNamePanel/SaveButton"));
        EXPECT_EQ(ActiveScreens(), std::vector<std::string>{"SelectCompanyLogoPanel"});
        EXPECT_EQ(Get<engine::Text>(C + "DrivingLicencePanel/Company").GetText(), " Harbour Lines");
        ASSERT_TRUE(Click(C + "SelectCompanyLogoPanel/Items/Item3"));
        ASSERT_TRUE(Click(C + "SelectCompanyLogoPanel/SaveButton"));
        EXPECT_EQ(ActiveScreens(), std::vector<std::string>{"SelectCountrySelectionPanel"});
        ASSERT_TRUE(Click(C + "SelectCountrySelectionPanel/Items/Item5"));
        // The logo screen's overlay goes first (game time: an ad on screen pauses it).
        const double logoAt = World().Time().time;
        // 2.6 s is past both overlay times checked below, 2.5 s with ads and 2.0 s without. Were
        // the save clicked sooner, the wait for the overlay to hide could measure the logo
        // screen's overlay and not the card's.
        RunUntil([&] { return World().Time().time >= logoAt + 2.6; }, 30);
        ASSERT_TRUE(Click(C + "SelectCountrySelectionPanel/SaveButton"));
        EXPECT_EQ(ActiveScreens(), std::vector<std::string>{"DrivingLicencePanel"}) << "the card at once";
        const double cardAt = World().Time().time;
        EXPECT_TRUE(RunUntil([&] { return !ActiveSelf(C + "AdvertiseLoad"); }, 30));
        // Without ads the overlay's routine ends at its first wait.
        EXPECT_NEAR(World().Time().time - cardAt, ads ? 2.5 : 2.0, 0.02)
            << "the overlay stays up over the card";

        // The card shows the same sprites as the clicked items, so comparing them proves that
        // choices 1, 3 and 5 each reached their own place. The numbers differ so that a mix-up
        // between screens is easier to see.
        auto sprite = [&](const std::string& path) { return Get<engine::Image>(path).Sprite(); };
        EXPECT_EQ(sprite(C + "DrivingLicencePanel/Photo"),
                  sprite(C + "SelectAvatarSelectionPanel/Items/Item1"));
        EXPECT_EQ(sprite(C + "DrivingLicencePanel/Logo"), sprite(C + "SelectCompanyLogoPanel/Items/Item3"));
        EXPECT_EQ(sprite(C + "DrivingLicencePanel/Flag"),
                  sprite(C + "SelectCountrySelectionPanel/Items/Item5"));

        ASSERT_TRUE(Click(C + "DrivingLicencePanel/ContinueButton"));
        EXPECT_TRUE(ActiveScreens().empty());
        EXPECT_TRUE(ActiveSelf("Garage")) << "the garage intro starts at once";
        const double introAt = World().Time().time;
        // The limit of 80 only bounds the wait. The length of the intro, 20 s of game time, is
        // what the next line checks.
        EXPECT_TRUE(RunUntil([&] { return ActiveSelf(C + "MainMenuPannel"); }, 80));
        EXPECT_NEAR(World().Time().time - introAt, 20, 0.02);
        // Looks for the typed name in the key field: a name is a value to store and must not
        // become the key of a preference.
        EXPECT_TRUE(Matching({{"kind", "prefs"}, {"key", "Mira"}}).empty());
    }
}

TEST_F(PlayerProfileTest, ConfirmButtonsFollowTheirFields) {
    Menu({});
    const std::string field = C + "EnterYourNamePanel/NameInputField";
    const std::string save = C + "EnterYourNamePanel/SaveButton";
    // Opened directly, so the field and its button are tested without walking the chain up to this
    // screen.
    Object(C + "EnterYourNamePanel").SetActive(true);
    struct Case {
        const char* text;
        bool enabled;
    };
    // Only emptiness counts: two spaces enable the button because the text is not trimmed. The
    // empty case comes after "A" so that it tests a button being disabled again, not one that was
    // never enabled.
    for (const Case& c : std::vector<Case>{{"A", true}, {"", false}, {"  ", true}, {"Jo", true}}) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(Type(field, c.text));
        EXPECT_EQ(Interactable(save), c.enabled);
    }
    Object(C + "EnterCompanyNamePanel").SetActive(true);
    ASSERT_TRUE(Type(C + "EnterCompanyNamePanel/CompanyNameInputField", "X"));
    EXPECT_TRUE(Interactable(C + "EnterCompanyNamePanel/SaveButton"));
}

TEST_F(PlayerProfileTest, AChoiceReplacedMovesTheMarkerAndTheCard) {
    Menu({});
    const std::string panel = C + "SelectAvatarSelectionPanel/";
    Object(C + "SelectAvatarSelectionPanel").SetActive(true);
    // The order carries the test: 2 and then 0 make a replaced choice, and the two bad indices
    // come last, so that accepting or clearing on either would change the selection of 0 checked
    // below.
    Profile().SelectPlayerAvatar(2);
    Profile().SelectPlayerAvatar(0);
    Profile().SelectPlayerAvatar(7); // outside the four avatars: nothing changes
    Profile().SelectPlayerAvatar(-1);
    EXPECT_EQ(Profile().SelectedAvatar(), 0);
    // Uses Find() because null is a real outcome here. One marker moves from button to button: it
    // must be under Item0 and gone from Item2, which a copy left behind would break.
    engine::GameObject* marker = World().Find(panel + "Items/Item0/Marker");
    ASSERT_NE(marker, nullptr) << "the marker sits under the chosen button";
    EXPECT_TRUE(marker->ActiveSelf());
    EXPECT_EQ(World().Find(panel + "Items/Item2/Marker"), nullptr);
    EXPECT_EQ(Get<engine::Image>(C + "DrivingLicencePanel/Photo").Sprite(),
              Get<engine::Image>(panel + "Items/Item0").Sprite());
    EXPECT_TRUE(Interactable(panel + "SaveButton"));
}

TEST_F(PlayerProfileTest, ConfirmingWithoutAnEntryLogsAndStays) {
    Menu({});
    struct Case {
        const char* screen;
        // A pointer to the confirm method, so one loop can serve all five screens. The object is
        // looked up anew at each call.
        void (PlayerProfileSystem::*confirm)();
        const char* line;
    };
    const std::vector<Case> cases = {
        {"EnterYourNamePanel", &PlayerProfileSystem::SavePlayerName, "Please enter your name."},
        {"EnterCompanyNamePanel", &PlayerProfileSystem::SavePlayerCompanyName,
         "Please enter your company name."},
        {"SelectAvatarSelectionPanel", &PlayerProfileSystem::SaveSelectedAvatar,
         "Please select an avatar first."},
        {"SelectCompanyLogoPanel", &PlayerProfileSystem::SaveSelectedLogo,
         "Please select a company logo first."},
        {"SelectCountrySelectionPanel", &PlayerProfileSystem::SaveSelectedCountry,
         "Please select a country first."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        // ActiveScreens() must give exactly one entry, so the privacy screen shown at the start is
        // hidden here, and each case hides its own screen at the end.
        Object(C + "PrivacyPanel").SetActive(false);
        Object(C + c.screen).SetActive(true);
        // Taken just before the call, so a line logged earlier cannot satisfy the check.
        const std::size_t mark = Mark();
        (Profile().*c.confirm)();
        EXPECT_TRUE(Seen({{"kind", "log"}, {"msg", c.line}}, mark));
        EXPECT_EQ(ActiveScreens(), std::vector<std::string>{c.screen});
        // With no overlay up, no timed move to another screen has begun.
        EXPECT_FALSE(ActiveSelf(C + "AdvertiseLoad"));
        Object(C + c.screen).SetActive(false);
    }
}

TEST_F(PlayerProfileTest, SkipAllOpensTheMainMenuWithoutTheIntro) {
    Menu({});
    Profile().AgreeToPrivacyPolicy();
    // The skip button belongs to the data screen, so that screen has to be up before the click.
    Until("YourDataPanel");
    ASSERT_TRUE(Click(C + "YourDataPanel/SkipButton"));
    EXPECT_TRUE(ActiveScreens().empty());
    EXPECT_TRUE(ActiveSelf(C + "MainMenuPannel"));
    // One second longer than the 20 s intro in the chain test, so a timer left running by the
    // chain would have had time to act.
    StepSeconds(21);
    EXPECT_FALSE(ActiveSelf("Garage"));
    EXPECT_FALSE(ActiveSelf("Garage2"));
}

} // namespace
