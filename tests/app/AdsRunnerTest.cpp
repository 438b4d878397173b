// busline-sim with the simulated ad network: --ads-sim, the ad script steps and the ad test panel scene.

#include "support/SimRunnerFixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Runs busline-sim with scripted steps and ad settings, then judges it from outside: by exit code,
// by text in the trace, by printed output and by the ads report. Most tests put their JSON inputs
// into the fixture's folder with Write, start the program with Run and fetch results with Read,
// Out and Err. The two consent tests build the command line themselves, because they need a
// --prefs file of their own that survives from one run to the next. Trace checks look for exact
// substrings, so they depend on the key order and the unspaced JSON of the trace.
class AdsRunner : public testing_support::SimRunnerFixture {};

// The same script has to give the same evidence under both settings: the defaults, and a file that
// sets displaySeconds to null.
TEST_F(AdsRunner, TheTestPanelScriptDrivesEveryKindOfAd) {
    const std::string script = std::string(BUSLINE_ASSETS_DIR) + "/scripts/ad-test-panel.json";
    const std::string manual = Write("manual-close.json", R"({"fullScreen": {"displaySeconds": null}})");
    for (const std::string& settings : {std::string(), "--ads-sim " + manual}) {
        SCOPED_TRACE(settings);
        const std::string trace = (dir / "trace.jsonl").string();
        // An assertion rather than an expectation: after a failed run the trace would tell
        // nothing, and the searches below would only add noise.
        ASSERT_EQ(Run("--seconds 30 --quiet --script " + script + " " + settings + " --trace " + trace), 0)
            << Err();
        const std::string text = Read(trace);
        for (const char* kind : {"banner", "interstitial", "rewarded", "rewardedInterstitial", "appOpen"}) {
            // The quote after the kind and the following "id" key keep the names apart. Searching
            // for "ad":"rewarded without them would also match a rewardedInterstitial line.
            EXPECT_NE(text.find(std::string(R"("ad":")") + kind + R"(","id")"), std::string::npos) << kind;
        }
        // One close of an ad that was really showing is enough; the search does not ask which kind
        // it was.
        EXPECT_NE(text.find(R"("sim":"closeShownAd","shown":true)"), std::string::npos);
    }
}

// A step without a unit is traced with an empty unit and covers the kind; a step with a unit is
// traced with that unit's id.
TEST_F(AdsRunner, SetFillChangesAWholeKindOrOneUnit) {
    // No fill for interstitials from the start: every interstitial load of the boot scene fails.
    const std::string script = Write("fill.json", R"([
        {"do": "set_fill", "kind": "interstitial", "fillRate": 0},
        {"do": "set_fill", "kind": "banner", "unit": "ca-app-pub-1/2", "fillRate": 0.5}])");
    const std::string trace = (dir / "fill.jsonl").string();
    ASSERT_EQ(Run("--seconds 8 --quiet --script " + script + " --trace " + trace), 0) << Err();
    const std::string text = Read(trace);
    EXPECT_NE(text.find(R"("sim":"fill","ad":"interstitial","unit":"","fillRate":0)"), std::string::npos);
    EXPECT_NE(text.find(R"("sim":"fill","ad":"banner","unit":"ca-app-pub-1/2","fillRate":0.5)"),
              std::string::npos);
    EXPECT_NE(text.find(R"("callback":"loadFailed","ad":"interstitial")"), std::string::npos);
    // Read together with the loadFailed check above: the absence of a loaded line alone would also
    // hold if no interstitial had been requested at all.
    EXPECT_EQ(text.find(R"("callback":"loaded","ad":"interstitial")"), std::string::npos);
}

// Equal seeds must give traces equal to the byte, so anything in the trace that varies between
// runs, such as a wall-clock time, would break this test.
TEST_F(AdsRunner, TheSeedAndSettingsFileMakeRunsReproducible) {
    // Half fill rates and several error codes leave outcomes to the random draw. With a rate of 0
    // or 1 the fills would be the same for any seed and the seed would have little left to change.
    const std::string settings =
        Write("half.json", R"({"kinds": {"interstitial": {"fillRate": 0.5, "errors": [0, 2, 3]},
        "rewarded": {"fillRate": 0.5}}, "consent": {"outcome": "consent-given"}})");
    // The last step carries if_showing because at half fill there may be no ad to close, and a
    // plain close_ad with nothing showing ends the run with code 4.
    const std::string script = Write("ask.json", R"([
        {"at_real": 9, "do": "call", "object": "AdsManager", "component": "AdsController", "op": "ShowInterstitialAd_Admob"},
        {"at_real": 14, "do": "call", "object": "AdsManager", "component": "AdsController", "op": "Test_ShowReward_Admob"},
        {"at_real": 19, "do": "close_ad", "if_showing": true}])");
    // Returns the trace as a string, so the shared seed.jsonl can be reused by the next run. The
    // check inside is an EXPECT because an ASSERT cannot be used in a lambda that returns a value.
    auto runWith = [&](const std::string& seedFlag, const std::string& file) {
        const std::string trace = (dir / "seed.jsonl").string();
        EXPECT_EQ(Run("--seconds 22 --quiet " + seedFlag + " --ads-sim " + file + " --script " + script +
                      " --trace " + trace),
                  0)
            << Err();
        return Read(trace);
    };
    auto run = [&](int seed) { return runWith("--seed " + std::to_string(seed), settings); };
    const std::string a = run(7), b = run(7);
    EXPECT_EQ(a, b);
    // Two seeds may draw the same outcomes by chance, so seeds 8 to 13 are tried until one differs
    // from seed 7. If none does, other ends at 14 and the assertion fails.
    int other = 8;
    while (other < 14 && run(other) == a)
        ++other;
    ASSERT_LT(other, 14) << "the seed decides fills and errors";

    // The file's seed counts unless --seed is given.
    std::string seeded = Read(settings);
    // Position 1 is just behind the opening brace, so with other at 8 the file starts {"seed": 8,
    // "kinds": and so on.
    seeded.insert(1, "\"seed\": " + std::to_string(other) + ", ");
    const std::string file = Write("seeded.json", seeded);
    EXPECT_EQ(runWith("", file), run(other));
    // This can fail only because other was chosen to differ from seed 7: if the file's seed won,
    // the trace would not equal a.
    EXPECT_EQ(runWith("--seed 7", file), a);
}

// Exit codes tell the failures apart: 3 for content that can be read but is wrong, 2 for a file
// that is not there, 4 for a step that fails while the run is going.
TEST_F(AdsRunner, BadSettingsFilesAreDataErrors) {
    struct Case {
        const char* what;
        std::string args;
        int code;
        const char* message;
    };
    // The Write calls run while the array is built, before the first Run, so the input files need
    // different names or a later case would overwrite an earlier one.
    const Case cases[] = {
        {"a bad field", "--ads-sim " + Write("bad.json", R"({"kinds": {"rewarded": {"fillRate": 2}}})"), 3,
         "field 'kinds.rewarded.fillRate': must be a number from 0 to 1"},
        {"not JSON", "--ads-sim " + Write("broken.json", "{"), 3, "not valid JSON"},
        {"a missing file", "--ads-sim " + (dir / "none.json").string(), 2, "none.json"},
        {"a step without a showing ad",
         "--seconds 2 --script " + Write("close.json", R"([{"at": 1, "do": "close_ad"}])"), 4,
         "no full-screen ad is showing"},
        {"a bad clock step",
         "--seconds 2 --script " + Write("clock.json", R"([{"at": 1, "do": "advance_clock"}])"), 3,
         "advance_clock needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.args), c.code) << Err();
        EXPECT_NE(Err().find(c.message), std::string::npos) << Err();
    }
}

// A short run whose figures can be counted by hand: the start-up loads each full-screen kind once; the
// rewarded ad is shown and closed early (forfeited), its close asks for the next; the interstitial never
// fills, so the start-up load and the show's load both fail with code 3.
TEST_F(AdsRunner, TheAdsReportCountsAShortScriptedRun) {
    // A single entry in errors fixes the failure code at 3, and a fill rate of 0 makes each
    // interstitial load fail, so the counts do not depend on a draw.
    const std::string settings = Write("report.json", R"({"kinds": {"rewarded": {"valueMicros": 5000},
        "interstitial": {"fillRate": 0, "errors": [3]}}, "fullScreen": {"displaySeconds": null}})");
    // The close waits for the fullScreenShown event instead of a time, so it follows the show
    // however long that takes to begin.
    const std::string script = Write("report-steps.json", R"([
        {"at_real": 9, "do": "call", "object": "AdsManager", "component": "AdsController", "op": "Test_ShowReward_Admob"},
        {"when": {"kind": "ads", "sim": "fullScreenShown", "ad": "rewarded"}, "do": "close_ad", "early": true},
        {"at_real": 12, "do": "call", "object": "AdsManager", "component": "AdsController", "op": "ShowInterstitialAd_Admob"}])");
    const std::string report = (dir / "report-out.json").string();
    ASSERT_EQ(
        Run("--seconds 16 --quiet --ads-sim " + settings + " --script " + script + " --ads-report " + report),
        0)
        << Err();
    const auto j = nlohmann::json::parse(Read(report));
    const auto& k = j["kinds"];
    EXPECT_EQ(k["interstitial"]["requests"], 2);
    EXPECT_EQ(k["interstitial"]["fills"], 0);
    // The codes are object keys and therefore strings. The extra parentheses keep the comma inside
    // the braces from splitting the macro's arguments.
    EXPECT_EQ(k["interstitial"]["errorsByCode"], (nlohmann::json{{"3", 2}}));
    EXPECT_EQ(k["rewarded"]["requests"], 2);
    EXPECT_EQ(k["rewarded"]["fills"], 2);
    EXPECT_EQ(k["rewarded"]["shows"], 1);
    EXPECT_EQ(k["rewarded"]["impressions"], 1);
    EXPECT_EQ(k["rewarded"]["rewardsEarned"], 0);
    EXPECT_EQ(k["rewarded"]["rewardsForfeited"], 1);
    // One impression at 5000 micros; the forfeited reward does not reduce the revenue.
    EXPECT_EQ(k["rewarded"]["revenueMicros"], 5000);
    EXPECT_EQ(k["appOpen"]["shows"], 0) << "it loads after the boot scene has been left";
    EXPECT_EQ(j["revenueMicros"], 5000);
    // The pace a player meets: one full-screen ad in 16 s of play.
    EXPECT_EQ(j["fullScreenShows"], 1);
    EXPECT_NEAR(j["playSeconds"].get<double>(), 16, 1e-6);
    // One show in 16 s, scaled to 600 s: 1 * 600 / 16 = 37.5.
    EXPECT_NEAR(j["fullScreenPer10Minutes"].get<double>(), 37.5, 1e-6);
    EXPECT_NE(Out().find("ads report"), std::string::npos) << "the table is printed at the end";
    EXPECT_NE(Out().find("37.5 per 10 minutes"), std::string::npos) << Out();
}

// The consent decision is kept in the progress file itself, so a second run is a returning user, another
// progress file in the same folder is a user of its own, and --fresh-install forgets both.
TEST_F(AdsRunner, ASecondRunIsAReturningUserUntilAFreshInstall) {
    // The runs below build on each other through this file, so their order matters.
    const std::string prefs = (dir / "data" / "prefs.sqlite").string();
    const std::string kept =
        Write("kept.json", R"([{"at": 0, "do": "expect_pref", "key": "Coins", "int": 7}])");
    const std::string gone =
        Write("gone.json", R"([{"at": 0, "do": "expect_pref", "key": "Coins", "missing": true}])");
    // Runs the program once on the given progress file and returns whether the consent form
    // appeared. Exit code 0 is required as well.
    auto run = [&](const std::string& args, const std::string& file) {
        const std::string trace = (dir / "trace.jsonl").string();
        const std::string cmd = std::string(BUSLINE_SIM_EXE) + " --quiet --seconds 6 --prefs " + file +
                                " --trace " + trace + " " + args + " >" + (dir / "out.txt").string() + " 2>" +
                                (dir / "err.txt").string();
        const int status = std::system(cmd.c_str());
        // std::system returns a wait status, not an exit code, so WIFEXITED has to hold before
        // WEXITSTATUS means anything.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << args << "\n" << Err();
        return Read(trace).find(R"("sim":"consentFormShown")") != std::string::npos;
    };
    // Coins=7 is stored here so that the next run can show the progress survived, and the fresh
    // install that it did not.
    EXPECT_TRUE(run("--set Coins=7", prefs)) << "a first run asks for consent";
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "consent.json"))
        << "nothing beside the progress file";
    EXPECT_FALSE(run("--script " + kept, prefs)) << "a returning user was asked already";
    EXPECT_TRUE(run("", (dir / "data" / "other.sqlite").string())) << "another progress file, another user";
    EXPECT_TRUE(run("--fresh-install --script " + gone, prefs))
        << "a fresh install asks again and has no progress";
}

// A consent.json of an earlier version is folded into the progress file once; one of the wrong shape is
// set aside with one error line and the user is asked again, never an abort.
TEST_F(AdsRunner, AnEarlierConsentFileIsFoldedInOnceAndADamagedOneAskedAgain) {
    const struct {
        const char* name;
        const char* file;
        bool asked;
    } cases[] = {
        {"kept", R"({"status":"obtained","decision":"given","privacyOptions":"required"})", false},
        {"status of the wrong type", R"({"status": 5})", true},
        {"privacy options an array", R"({"status":"obtained","decision":"given","privacyOptions":[1]})",
         true},
        {"not JSON", "{not json", true},
        {"an array", "[]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps a decision saved by one from answering for the next.
        const fs::path folder = dir / (std::string("fold-") + c.name);
        fs::create_directories(folder);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the program starts.
        std::ofstream(folder / "consent.json") << c.file;
        auto run = [&] {
            const std::string trace = (dir / "trace.jsonl").string();
            // The progress path is quoted for the shell because the folder takes the case's name,
            // which may contain spaces.
            const std::string cmd = std::string(BUSLINE_SIM_EXE) + " --quiet --seconds 6 --prefs \"" +
                                    (folder / "prefs.sqlite").string() + "\" --trace " + trace + " 2>" +
                                    (dir / "err.txt").string();
            const int status = std::system(cmd.c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Err();
            return Read(trace).find(R"("sim":"consentFormShown")") != std::string::npos;
        };
        EXPECT_EQ(run(), c.asked);
        EXPECT_FALSE(fs::exists(folder / "consent.json")) << "read once";
        // Taken before the second run, which redirects its errors to the same err.txt.
        const std::string err = Err();
        std::size_t lines = 0;
        for (std::size_t at = err.find("consent decision"); at != std::string::npos;
             at = err.find("consent decision", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.asked ? 1u : 0u) << err;
        // Holds for the damaged files too: the first run asked, and its answer is now in
        // prefs.sqlite.
        EXPECT_FALSE(run()) << "the decision taken now is kept";
    }
}

} // namespace
