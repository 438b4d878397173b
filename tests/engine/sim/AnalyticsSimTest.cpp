/*
 * Checks the rules for event names and parameters, the spelling of dependency statuses, and the
 * simulated analytics service as a client sees it. The rule and spelling tests call free
 * functions, while the others share a fixture. There a test fills in the settings, calls Open to
 * build the simulator and connect a client, and moves a made-up clock with Step, which drains the
 * main thread queue so that delayed callbacks can run. Results are read back from the simulator's
 * recorded events or from the JSON lines of the trace. Settings have to be filled in before Open,
 * which is where they are handed over.
 */
#include "engine/base/Trace.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/sim/SimAnalytics.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace engine;

TEST(AnalyticsNames, ValidationFollowsTheServiceRules) {
    // Exactly at the length limit, so this name passes and the same name with one more letter
    // fails.
    const std::string forty(40, 'a');
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> params;
        std::string reason; // empty: valid
    };
    // Rows sit on both sides of a rule where they can: values of 100 and 101 characters, or
    // "firebase_level" against "Firebase_level", which passes because the reserved prefix is
    // matched by case. Parameters are numbered from 0 in the reason, so a bad second one is
    // "parameter 1".
    const std::vector<Case> cases = {
        {"User_Entered_Main_Menu", {}, ""},
        {"User_Clicked_Level_Button3", {}, ""},
        {forty, {}, ""},
        {forty + "a", {}, "event name is longer than 40 characters"},
        {"", {}, "event name is empty"},
        {"USER ENTERED IN GAMEPLAY", {}, "event name may hold only letters, digits and underscores"},
        {"USER CLICKED NEXT  BTN", {}, "event name may hold only letters, digits and underscores"},
        {"3rd_level", {}, "event name must start with a letter"},
        {"_level", {}, "event name must start with a letter"},
        {"level-done", {}, "event name may hold only letters, digits and underscores"},
        {"firebase_level", {}, "event name starts with the reserved prefix \"firebase_\""},
        {"google_level", {}, "event name starts with the reserved prefix \"google_\""},
        {"ga_level", {}, "event name starts with the reserved prefix \"ga_\""},
        {"Firebase_level", {}, ""},
        {"level", {{"level_id", "3"}}, ""},
        {"level", {{"level id", "3"}}, "parameter 0: name may hold only letters, digits and underscores"},
        {"level", {{"ok", "1"}, {"ga_x", "2"}}, "parameter 1: name starts with the reserved prefix \"ga_\""},
        {"level", {{"v", std::string(100, 'x')}}, ""},
        {"level", {{"v", std::string(101, 'x')}}, "parameter 0: value is longer than 100 characters"},
    };
    for (const Case& c : cases) {
        std::vector<AnalyticsParameter> params;
        for (const auto& [n, v] : c.params)
            params.push_back({n, v});
        EXPECT_EQ(ValidateAnalyticsEvent(c.name, params), c.reason) << c.name;
    }

    // The names are complete before any parameter is built from them and outlive the parameters,
    // so the test holds whether a parameter copies its name or refers to it.
    std::vector<std::string> names;
    for (int i = 0; i < 26; ++i)
        names.push_back("p" + std::to_string(i));
    std::vector<AnalyticsParameter> params;
    for (const auto& n : names)
        params.push_back({n, "v"});
    // The limit is inclusive: the first 25 of the 26 parameters pass, and the full list fails with
    // its actual count in the reason.
    EXPECT_EQ(ValidateAnalyticsEvent("many", std::span(params).first(25)), "");
    EXPECT_EQ(ValidateAnalyticsEvent("many", params), "26 parameters, more than 25");
}

TEST(AnalyticsNames, DependencyStatusNamesArePrintedAsTheSdkSpellsThem) {
    // Each pair is checked in both directions, so a status must survive the trip to text and back.
    // The text has to match letter for letter, including "UnavilableMissing".
    const std::pair<DependencyStatus, const char*> names[] = {
        {DependencyStatus::Available, "Available"},
        {DependencyStatus::UnavailableDisabled, "UnavailableDisabled"},
        {DependencyStatus::UnavailableInvalid, "UnavailableInvalid"},
        {DependencyStatus::UnavilableMissing, "UnavilableMissing"},
        {DependencyStatus::UnavailablePermission, "UnavailablePermission"},
        {DependencyStatus::UnavailableUpdaterequired, "UnavailableUpdaterequired"},
        {DependencyStatus::UnavailableUpdating, "UnavailableUpdating"},
        {DependencyStatus::UnavailableOther, "UnavailableOther"},
    };
    for (const auto& [status, name] : names) {
        EXPECT_EQ(DependencyStatusName(status), name);
        EXPECT_EQ(DependencyStatusFromName(name), status);
    }
}

class AnalyticsSim : public ::testing::Test {
protected:
    AnalyticsSim() { trace.SetRecording(true); }

    // Drops the client before the simulator it came from, and both before a new simulator opens,
    // so a second call can reopen the same events file. A failed assertion returns from this
    // helper alone and leaves sdk null.
    void Open() {
        sdk.reset();
        analytics.reset();
        std::string error;
        analytics = SimAnalytics::Open(settings, queue, trace, error);
        ASSERT_TRUE(analytics) << error;
        sdk = analytics->Connect();
    }

    // Advances in frames of 1/60 second and drains the queue at each, with the last frame cut to
    // land on the end. The small tolerance keeps rounding error from adding one more, nearly empty
    // frame.
    void Step(double seconds) {
        const double end = now + seconds;
        while (now < end - 1e-9) {
            now = std::min(end, now + 1.0 / 60.0);
            queue.Drain(now);
        }
    }

    // Returns the analytics entries for one call in the order they were traced. Entries without a
    // "call" field read as an empty string here and are skipped.
    std::vector<nlohmann::json> Traced(std::string_view call) const {
        std::vector<nlohmann::json> out;
        for (const auto& line : trace.Lines()) {
            auto j = nlohmann::json::parse(line);
            if (j["kind"] == "analytics" && j.value("call", "") == call) out.push_back(j);
        }
        return out;
    }

    AnalyticsSimSettings settings;
    MainThreadQueue queue;
    Trace trace;
    // Declared after the queue and trace it was opened with, and before the client, so destruction
    // runs client, simulator, then trace and queue.
    std::unique_ptr<SimAnalytics> analytics;
    std::unique_ptr<AnalyticsSdk> sdk;
    double now = 0;
};

TEST_F(AnalyticsSim, DependencyCheckContinuesOnTheMainThreadAfterItsLatency) {
    settings.dependencyStatus = DependencyStatus::UnavailableUpdating;
    settings.checkLatency = 0.5;
    Open();
    std::optional<DependencyStatus> status;
    double at = -1;
    sdk->CheckAndFixDependencies([&](DependencyStatus s) {
        status = s;
        at = now;
    });
    // Nothing may arrive inside the call itself; the result has to wait for a drain.
    EXPECT_FALSE(status);
    Step(1);
    EXPECT_EQ(status, DependencyStatus::UnavailableUpdating);
    // The callback can run only when a frame drains the queue, so it may come up to one frame
    // after the 0.5 second latency.
    EXPECT_NEAR(at, 0.5, 1 / 60.0 + 1e-9);

    // A connection destroyed before the result is in never hears of it.
    status.reset();
    sdk->CheckAndFixDependencies([&](DependencyStatus s) { status = s; });
    sdk.reset();
    // One second is twice the latency, so a callback still pending would have run by the end of
    // this step.
    Step(1);
    EXPECT_FALSE(status);
}

TEST_F(AnalyticsSim, EventsAreRecordedInTheTableAndTheTraceRejectedOnesWithTheirReason) {
    const auto path = std::filesystem::temp_directory_path() / "busline-analytics-test.db";
    std::filesystem::remove(path);
    settings.eventsPath = path.string();
    Open();
    // Moves the clock off zero, so an event time left at 0 would fail the comparison with now.
    Step(0.5);
    sdk->SetAnalyticsCollectionEnabled(true);
    sdk->SetUserProperty(kUserPropertySignUpMethod, "Google");
    sdk->SetSessionTimeoutDuration(std::chrono::minutes(30));
    sdk->LogEvent("USER ENTERED IN GAMEPLAY");
    sdk->LogEvent("User_Clicked_Level_Button3");
    sdk->LogEvent("level_done", "level", "3");
    const AnalyticsParameter group[] = {{"a", "1"}, {"b", "two \"quoted\""}};
    sdk->LogEvent("group", group);
    // The last event has a valid name, so its rejection can come only from collection being
    // switched off. It is still recorded.
    sdk->SetAnalyticsCollectionEnabled(false);
    sdk->LogEvent("after_off");

    struct Row {
        std::string name, params;
        bool accepted;
        std::string reason;
    };
    const std::vector<Row> expected = {
        {"USER ENTERED IN GAMEPLAY", "{}", false, "event name may hold only letters, digits and underscores"},
        {"User_Clicked_Level_Button3", "{}", true, ""},
        {"level_done", R"({"level":"3"})", true, ""},
        {"group", R"({"a":"1","b":"two \"quoted\""})", true, ""},
        {"after_off", "{}", false, "analytics collection is disabled"},
    };
    // Used for the live simulator and again after reopening. The size assertion leaves the lambda
    // early, which keeps the loop from indexing past the expected rows. The clock does not move
    // between the two uses, so now still equals the time of logging.
    auto check = [&](const std::vector<RecordedAnalyticsEvent>& rows) {
        ASSERT_EQ(rows.size(), expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].name, expected[i].name);
            EXPECT_EQ(rows[i].parametersJson, expected[i].params);
            EXPECT_EQ(rows[i].accepted, expected[i].accepted);
            EXPECT_EQ(rows[i].reason, expected[i].reason);
            EXPECT_NEAR(rows[i].realTime, now, 1e-9);
        }
    };
    check(analytics->RecordedEvents());

    const auto traced = Traced("logEvent");
    ASSERT_EQ(traced.size(), expected.size());
    for (std::size_t i = 0; i < traced.size(); ++i) {
        EXPECT_EQ(traced[i]["name"], expected[i].name);
        // The trace holds the parameters as JSON text inside a string, not as a nested object, so
        // the same expected text serves both checks.
        EXPECT_EQ(traced[i]["params"], expected[i].params);
        EXPECT_EQ(traced[i]["accepted"], expected[i].accepted);
        EXPECT_EQ(traced[i].value("reason", ""), expected[i].reason);
    }
    const auto property = Traced("setUserProperty");
    ASSERT_EQ(property.size(), 1u);
    EXPECT_EQ(property[0]["name"], "sign_up_method");
    EXPECT_EQ(property[0]["accepted"], true);
    EXPECT_EQ(Traced("setSessionTimeoutDuration").at(0)["seconds"], 1800);

    // The file keeps the rows for a later reader.
    Open();
    check(analytics->RecordedEvents());
    // Closes the client and the simulator before deleting the file they used. Removing a journal
    // that does not exist is no error.
    sdk.reset();
    analytics.reset();
    std::filesystem::remove(path);
    std::filesystem::remove(path.string() + "-journal");
}

TEST_F(AnalyticsSim, UnusableEventsFileIsAnErrorNamingIt) {
    settings.eventsPath = "/nonexistent-dir/events.db";
    std::string error;
    // Calls the simulator's own Open, since the fixture's helper treats a failure as a test
    // failure.
    EXPECT_FALSE(SimAnalytics::Open(settings, queue, trace, error));
    EXPECT_TRUE(error.starts_with("/nonexistent-dir/events.db: ")) << error;
}

} // namespace

namespace {

// The service sends nothing without its dependencies: every event is recorded as rejected.
TEST_F(AnalyticsSim, TheDependencyStatusDecidesWhetherEventsAreSent) {
    for (auto status : {DependencyStatus::Available, DependencyStatus::UnavailableUpdaterequired}) {
        settings.dependencyStatus = status;
        // Both rounds share one trace, so the first round's event has to go before the second is
        // counted.
        trace.ClearLines();
        Open();
        // No dependency check is requested first: the status in the settings decides by itself.
        sdk->LogEvent("level_done");
        const auto events = Traced("logEvent");
        ASSERT_EQ(events.size(), 1u);
        const bool available = status == DependencyStatus::Available;
        EXPECT_EQ(events[0]["accepted"], available);
        if (!available) {
            EXPECT_EQ(events[0]["reason"], "analytics dependencies are UnavailableUpdaterequired");
        }
    }
}

} // namespace
