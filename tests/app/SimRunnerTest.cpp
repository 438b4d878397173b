// Runs the real busline-sim binary: exit codes, scripts and reproducible traces.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

class SimRunnerTest : public ::testing::Test {
public:
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("busline-sim-test-" + std::to_string(::getpid()) + "-" +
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
    /// Runs the simulator with `args` (already shell-quoted), returning its exit code; stdout and stderr
    /// go to files under the test folder.
    int Run(const std::string& args) {
        std::string cmd = std::string(BUSLINE_SIM_EXE) + " " + args + " >" + (dir / "out.txt").string() +
                          " 2>" + (dir / "err.txt").string();
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Out() { return Read((dir / "out.txt").string()); }
    std::string Err() { return Read((dir / "err.txt").string()); }
};

TEST_F(SimRunnerTest, BootHandsOverToTheMenuAndTracesAreReproducible) {
    std::string a = (dir / "a.jsonl").string(), b = (dir / "b.jsonl").string();
    ASSERT_EQ(Run("--prefs :memory: --seconds 3 --quiet --trace " + a), 0) << Err();
    ASSERT_EQ(Run("--prefs :memory: --seconds 3 --quiet --trace " + b), 0) << Err();
    std::string trace = Read(a);
    EXPECT_NE(trace.find(R"("kind":"scene","name":"Boot","index":0)"), std::string::npos) << trace;
    EXPECT_NE(trace.find(R"("kind":"scene","name":"MainMenu","index":1)"), std::string::npos) << trace;
    EXPECT_EQ(trace, Read(b));
}

TEST_F(SimRunnerTest, TimelineShowsSceneLoads) {
    ASSERT_EQ(Run("--prefs :memory: --seconds 3"), 0) << Err();
    EXPECT_NE(Out().find("scene     name=MainMenu index=1"), std::string::npos) << Out();
}

TEST_F(SimRunnerTest, ExitCodes) {
    struct Case {
        const char* what;
        std::string args;
        int code;
        const char* message;
    };
    std::string passing = Write("pass.json", R"([
        {"at": 0.5, "do": "expect_pref", "key": "Levels", "int": 3},
        {"do": "expect_pref", "key": "Name", "string": "Ann"},
        {"when": {"kind": "scene", "name": "MainMenu"}, "do": "expect_event", "match": {"kind": "scene", "index": 0}}
    ])");
    std::string failing =
        Write("fail.json", R"([{"at": 1, "do": "expect_pref", "key": "Levels", "int": 4}])");
    std::string late = Write("late.json", R"([{"at": 100, "do": "quit"}])");
    std::string unknown = Write("unknown.json", R"([{"do": "fly"}])");
    const Case cases[] = {
        {"script passes", "--prefs :memory: --seconds 3 --set Levels=3 --set Name=Ann --script " + passing, 0,
         ""},
        {"expectation fails", "--prefs :memory: --seconds 3 --set Levels=3 --script " + failing, 4,
         "expected \"Levels\" = 4, found 3"},
        {"script steps left", "--prefs :memory: --seconds 1 --script " + late, 4, "remaining steps"},
        {"unknown step", "--prefs :memory: --script " + unknown, 3, "unknown step \"fly\""},
        {"unknown scene", "--prefs :memory: --scene Nowhere", 3, "\"Nowhere\""},
        {"unknown flag", "--fly", 2, ""},
        {"bad --set", "--set novalue", 2, "KEY=VALUE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.args), c.code) << Err();
        EXPECT_NE(Err().find(c.message), std::string::npos) << Err();
    }
}

} // namespace
