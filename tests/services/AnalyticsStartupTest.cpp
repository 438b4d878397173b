// Analytics start-up after the dependency check, the logging operations, and the screens' direct events.

#include "engine/sim/SimAnalytics.h"
#include "services/FireBaseInitializer.h"
#include "services/FirebaseAnalyticsHandler.h"
#include "support/AdsFixture.h"

namespace {

using testing_support::AdLayerOptions;
using testing_support::AdsFixture;

// Boots a scene whose one object holds the dependency check and the analytics handler, then
// compares the calls reaching the simulated service with what each start-up state allows. The
// check answers only after some time has been stepped, and until then the handler's own logging
// operations send nothing. Events logged directly by the screens skip that gate and are judged by
// the service instead. The trace shows the calls made, while the service's record also tells
// whether an event was accepted.
class AnalyticsStartup : public AdsFixture {
public:
    // Both components sit on one object. The name is a parameter so that a later copy can be
    // loaded beside the first and found by its own name.
    static nlohmann::json FirebaseObject(const std::string& name = "Firebase") {
        return {{"name", name},
                {"components", {{{"type", "FireBaseInitializer"}}, {{"type", "FirebaseAnalyticsHandler"}}}}};
    }
    void Start(bool debug = true) {
        AdLayerOptions options;
        options.testMode = false;
        options.debugMode = debug;
        options.extraObjects = nlohmann::json::array({FirebaseObject()});
        Boot(options);
    }
    // This and Initializer() read static instances, so they can be used only after Start has
    // booted a scene holding the components.
    FirebaseAnalyticsHandler& Handler() { return *FirebaseAnalyticsHandler::Instance; }
    FireBaseInitializer& Initializer() { return *FireBaseInitializer::Instance; }
    // Returns the matching rows in trace order. Rows without a "call" entry read as empty text and
    // are skipped.
    std::vector<nlohmann::json> Analytics(const std::string& call) {
        std::vector<nlohmann::json> out;
        for (const auto& e : Parsed()) {
            if (e["kind"] == "analytics" && e.value("call", "") == call) out.push_back(e);
        }
        return out;
    }
    std::vector<engine::RecordedAnalyticsEvent> Recorded() { return services->SimEvents().RecordedEvents(); }
};

TEST_F(AnalyticsStartup, OnlyAnAvailableDependencyStatusStartsAnalytics) {
    using S = engine::DependencyStatus;
    for (S status : {S::Available, S::UnavailableDisabled, S::UnavailableInvalid, S::UnavilableMissing,
                     S::UnavailablePermission, S::UnavailableUpdaterequired, S::UnavailableUpdating,
                     S::UnavailableOther}) {
        const std::string name(engine::DependencyStatusName(status));
        SCOPED_TRACE(name);
        Reset();
        // The simulated answer is put in place before Start, ahead of the check that will report
        // it.
        sim.analytics.dependencyStatus = status;
        Start(false);
        // UnavailableOther is also the value held before the answer arrives. In the last row the
        // status therefore looks the same before and after, and the other checks have to show that
        // nothing started.
        EXPECT_EQ(Initializer().DependencyStatus(), S::UnavailableOther) << "until the check answers";
        StepSeconds(1);
        const bool ok = status == S::Available;
        EXPECT_EQ(Initializer().DependencyStatus(), status);
        EXPECT_EQ(Initializer()._firebaseInitialized, ok);
        EXPECT_EQ(Handler().isInitialized, ok);
        EXPECT_EQ(Analytics("setAnalyticsCollectionEnabled").size(), ok ? 1u : 0u);
        auto property = Analytics("setUserProperty");
        // Stops the test on a wrong count, since the lines below index the first entry.
        ASSERT_EQ(property.size(), ok ? 1u : 0u);
        if (ok) {
            EXPECT_EQ(property[0]["name"], "sign_up_method");
            EXPECT_EQ(property[0]["value"], "Google");
            EXPECT_EQ(Analytics("setSessionTimeoutDuration")[0]["seconds"], 1800);
        }
        // Works in both directions: the line must be present for each unavailable status and
        // absent for Available.
        EXPECT_EQ(Logged("Could not resolve all Firebase dependencies: " + name), !ok)
            << "at error level whatever DebugMode says";
    }
}

TEST_F(AnalyticsStartup, StatusLinesGoToTheInfoLogOnlyInDebugMode) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        Reset();
        Start(debug);
        StepSeconds(1);
        const std::vector<std::string> expected =
            debug ? std::vector<std::string>{"Enabling data collection.", "Set user properties."}
                  : std::vector<std::string>{};
        // The whole info log is compared, so an extra line or another order fails as well.
        EXPECT_EQ(LogLines("info"), expected);
    }
}

TEST_F(AnalyticsStartup, LoggingOperationsSendNothingBeforeStartUp) {
    Start();
    auto& h = Handler();
    h.LogFirebaseEvent("early");
    EXPECT_TRUE(Analytics("logEvent").empty());

    StepSeconds(1);
    h.LogFirebaseEvent("level_start");
    h.LogFirebaseEvent("level_end", "level", "3");
    h.LogFirebaseEvent_Group("garage", 0, {}, {});
    // The count decides how many pairs are sent: with 2, bus and price go out and the third pair
    // is dropped. A count of 3 over arrays of one cannot be filled, so that event is refused whole
    // rather than sent in part.
    h.LogFirebaseEvent_Group("bus_bought", 2, {"bus", "price", "unused"}, {"2", "500", "x"});
    h.LogFirebaseEvent_Group("bad_count", 3, {"a"}, {"1"});
    auto sent = Analytics("logEvent");
    // Five calls follow start-up and one is refused, leaving four. The first sent is level_start,
    // so the "early" event was dropped and not queued for later.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0]["params"], "{}");
    EXPECT_EQ(sent[1]["params"], R"({"level":"3"})");
    EXPECT_EQ(sent[2]["params"], "{}");
    EXPECT_EQ(sent[3]["params"], R"({"bus":"2","price":"500"})");
    EXPECT_TRUE(
        Logged("LogFirebaseEvent_Group: totalParameters 3 does not fit the parameter arrays, so bad_count "
               "was not sent"));
}

TEST_F(AnalyticsStartup, TheScreensEventsAreSentAsTheyComeAndCheckedByTheService) {
    Start();
    // Before start-up has finished: sent all the same.
    engine::LogAnalyticsEvent(*world, "USER ENTERED IN GAMEPLAY");
    StepSeconds(1);
    engine::LogAnalyticsEvent(*world, "User_Clicked_Level_Button3");
    engine::LogAnalyticsEvent(*world, "USER CLICKED NEXT  BTN");
    auto rows = Recorded();
    // Refused events stay in the record, so all three are listed and the accepted flag tells them
    // apart. The spaces in the first and last names are what the service rejects.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "USER ENTERED IN GAMEPLAY");
    EXPECT_FALSE(rows[0].accepted);
    EXPECT_EQ(rows[0].reason, "event name may hold only letters, digits and underscores");
    EXPECT_EQ(rows[1].name, "User_Clicked_Level_Button3");
    EXPECT_TRUE(rows[1].accepted);
    EXPECT_EQ(rows[2].name, "USER CLICKED NEXT  BTN") << "sent exactly as the game names it";
    EXPECT_FALSE(rows[2].accepted);
}

TEST_F(AnalyticsStartup, LaterCopiesStayIdleOrRemoveThemselves) {
    Start();
    StepSeconds(1);
    // Sets the baseline of one check, so that the same count after the second load proves that no
    // new check ran.
    ASSERT_EQ(Analytics("checkAndFixDependencies").size(), 1u);
    auto* first = &Handler();
    engine::SceneData data{"Again", "Again.json",
                           nlohmann::json({{"objects", {FirebaseObject("Firebase2")}}}).dump()};
    ASSERT_TRUE(world->LoadSceneData(data, 1));
    StepSeconds(1);
    EXPECT_EQ(Analytics("checkAndFixDependencies").size(), 1u) << "a second initializer starts nothing";
    EXPECT_NE(world->Find("Firebase2")->GetComponent<FireBaseInitializer>(), nullptr) << "it stays, idle";
    // The two components treat a duplicate differently: the second handler removes itself, while
    // the second initializer stays on the object without starting anything.
    EXPECT_EQ(world->Find("Firebase2")->GetComponent<FirebaseAnalyticsHandler>(), nullptr);
    EXPECT_NE(world->Find("Firebase2"), nullptr) << "only the component goes";
    EXPECT_EQ(&Handler(), first);
}

} // namespace
