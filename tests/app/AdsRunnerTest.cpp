// busline-sim with the simulated ad network: --ads-sim, the ad script steps and the ad test panel scene.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

class AdsRunner : public ::testing::Test {
public:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("busline-ads-runner-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& text) {
        fs::path p = dir / name;
        std::ofstream(p) << text;
        return p.string();
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int Run(const std::string& args) {
        std::string cmd = std::string(BUSLINE_SIM_EXE) + " --prefs :memory: " + args + " >" +
                          (dir / "out.txt").string() + " 2>" + (dir / "err.txt").string();
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Err() { return Read((dir / "err.txt").string()); }
};

TEST_F(AdsRunner, TheTestPanelScriptDrivesEveryKindOfAd) {
    const std::string script = std::string(BUSLINE_ASSETS_DIR) + "/scripts/ad-test-panel.json";
    const std::string manual = Write("manual-close.json", R"({"fullScreen": {"displaySeconds": null}})");
    for (const std::string& settings : {std::string(), "--ads-sim " + manual}) {
        SCOPED_TRACE(settings);
        const std::string trace = (dir / "trace.jsonl").string();
        ASSERT_EQ(Run("--seconds 30 --quiet --script " + script + " " + settings + " --trace " + trace), 0)
            << Err();
        const std::string text = Read(trace);
        for (const char* kind : {"banner", "interstitial", "rewarded", "rewardedInterstitial", "appOpen"}) {
            EXPECT_NE(text.find(std::string(R"("ad":")") + kind + R"(","id")"), std::string::npos) << kind;
        }
        EXPECT_NE(text.find(R"("sim":"closeShownAd","shown":true)"), std::string::npos);
    }
}

TEST_F(AdsRunner, TheSeedAndSettingsFileMakeRunsReproducible) {
    const std::string settings =
        Write("half.json", R"({"kinds": {"interstitial": {"fillRate": 0.5, "errors": [0, 2, 3]},
        "rewarded": {"fillRate": 0.5}}, "consent": {"outcome": "consent-given"}})");
    const std::string script = Write("ask.json", R"([
        {"at": 9, "do": "call", "object": "AdsManager", "component": "AdsController", "op": "ShowInterstitialAd_Admob"},
        {"at": 14, "do": "call", "object": "AdsManager", "component": "AdsController", "op": "Test_ShowReward_Admob"},
        {"at": 19, "do": "close_ad", "if_showing": true}])");
    auto run = [&](int seed) {
        const std::string trace = (dir / ("seed" + std::to_string(seed) + ".jsonl")).string();
        EXPECT_EQ(Run("--seconds 22 --quiet --seed " + std::to_string(seed) + " --ads-sim " + settings +
                      " --script " + script + " --trace " + trace),
                  0)
            << Err();
        return Read(trace);
    };
    const std::string a = run(7), b = run(7);
    EXPECT_EQ(a, b);
    bool differs = false;
    for (int seed = 8; seed < 14 && !differs; ++seed)
        differs = run(seed) != a;
    EXPECT_TRUE(differs) << "the seed decides fills and errors";
}

TEST_F(AdsRunner, BadSettingsFilesAreDataErrors) {
    struct Case {
        const char* what;
        std::string args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"a bad field", "--ads-sim " + Write("bad.json", R"({"kinds": {"rewarded": {"fillRate": 2}}})"), 3,
         "field 'kinds.rewarded.fillRate': must be a number from 0 to 1"},
        {"not JSON", "--ads-sim " + Write("broken.json", "{"), 3, "not valid JSON"},
        {"a missing file", "--ads-sim " + (dir / "none.json").string(), 2, "none.json"},
        {"a step without a showing ad",
         "--seconds 2 --script " + Write("close.json", R"([{"at": 1, "do": "close_ad"}])"), 4,
         "no full-screen ad is showing"},
        {"a bad clock step",
         "--seconds 2 --script " + Write("clock.json", R"([{"at": 1, "do": "advance_clock"}])"), 4,
         "advance_clock needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.args), c.code) << Err();
        EXPECT_NE(Err().find(c.message), std::string::npos) << Err();
    }
}

} // namespace
