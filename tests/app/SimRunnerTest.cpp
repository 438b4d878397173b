// Runs the real busline-sim binary: exit codes, scripts and reproducible traces.

#include "support/SimRunnerFixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The shared fixture supplies the scratch folder and the helpers that start the program and read
// back its output. The class adds only a suite name.
class SimRunnerTest : public testing_support::SimRunnerFixture {};

TEST_F(SimRunnerTest, BootHandsOverToTheMenuAndTracesAreReproducible) {
    std::string a = (dir / "a.jsonl").string(), b = (dir / "b.jsonl").string();
    // Both runs get the same arguments and differ only in the trace file. A run that fails stops
    // the test here, since its trace would be of no use to the checks below.
    ASSERT_EQ(Run("--seconds 3 --quiet --trace " + a), 0) << Err();
    ASSERT_EQ(Run("--seconds 3 --quiet --trace " + b), 0) << Err();
    std::string trace = Read(a);
    EXPECT_NE(trace.find(R"("kind":"scene","name":"Boot","index":0)"), std::string::npos) << trace;
    EXPECT_NE(trace.find(R"("kind":"scene","name":"MainMenu","index":1)"), std::string::npos) << trace;
    // The traces are compared as whole texts, so a wall-clock time, an address or an unseeded
    // random number written into one would fail this line.
    EXPECT_EQ(trace, Read(b));
}

TEST_F(SimRunnerTest, TimelineShowsSceneLoads) {
    ASSERT_EQ(Run("--seconds 3"), 0) << Err();
    EXPECT_NE(Out().find("scene     name=MainMenu index=1"), std::string::npos) << Out();
}

TEST_F(SimRunnerTest, ExitCodes) {
    struct Case {
        const char* what;
        std::string args;
        int code;
        const char* message;
    };
    // The values agree with the --set Levels=3 and --set Name=Ann of the first case. The last step
    // waits for the menu and then asks for the scene event with index 0, which was logged before
    // it.
    std::string passing = Write("pass.json", R"([
        {"at": 0.5, "do": "expect_pref", "key": "Levels", "int": 3},
        {"do": "expect_pref", "key": "Name", "string": "Ann"},
        {"when": {"kind": "scene", "name": "MainMenu"}, "do": "expect_event", "match": {"kind": "scene", "index": 0}}
    ])");
    // It asks for 4 while its case stores 3, so the message has to carry both numbers.
    std::string failing =
        Write("fail.json", R"([{"at": 1, "do": "expect_pref", "key": "Levels", "int": 4}])");
    // The case using this script runs for 1 second, so a step at 100 never comes due and is still
    // left when the run ends.
    std::string late = Write("late.json", R"([{"at": 100, "do": "quit"}])");
    std::string unknown = Write("unknown.json", R"([{"do": "fly"}])");
    // The codes fall into groups: 0 for a run that went through, 2 for a bad command line, 3 for a
    // script, scene or trace file that cannot be used, and 4 for a script that failed an
    // expectation or did not finish.
    const Case cases[] = {
        {"script passes", "--seconds 3 --set Levels=3 --set Name=Ann --script " + passing, 0, ""},
        {"expectation fails", "--seconds 3 --set Levels=3 --script " + failing, 4,
         "expected \"Levels\" = 4, found 3"},
        {"script steps left", "--seconds 1 --script " + late, 4, "remaining steps"},
        {"unknown step", "--script " + unknown, 3, "unknown step \"fly\""},
        {"unknown scene", "--scene Nowhere", 3, "\"Nowhere\""},
        {"unknown flag", "--fly", 2, ""},
        {"bad --set", "--set novalue", 2, "KEY=VALUE"},
        {"mistyped step field", "--script " + Write("typed.json", R"([{"do": "load_scene", "scene": true}])"),
         3, "typed.json: step 1 (load_scene): \"scene\" must be a scene name or a build index"},
        {"--fps nan", "--fps nan", 2, "--fps: must be a number from 0.01 to 10000, got \"nan\""},
        {"--fps too small", "--fps 1e-300", 2, "--fps: must be a number from 0.01 to 10000"},
        {"--seconds nan", "--seconds nan", 2, "--seconds: must be a number from 0 to 1000000, got \"nan\""},
        {"--seconds huge", "--seconds 1e300", 2, "--seconds: must be a number from 0 to 1000000"},
        {"trace cannot be written", "--seconds 1 --quiet --trace /dev/full", 3,
         "cannot write the trace to \"/dev/full\""},
        {"trace cannot be opened", "--seconds 1 --trace " + (dir / "no" / "such" / "t.jsonl").string(), 3,
         "cannot write the trace"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT lets the remaining cases run after a failure, and Run must come before Err so
        // that the text belongs to this case.
        EXPECT_EQ(Run(c.args), c.code) << Err();
        EXPECT_NE(Err().find(c.message), std::string::npos) << Err();
    }
}

} // namespace

namespace {

TEST_F(SimRunnerTest, ACopiedProgramWithoutAssetsSaysSo) {
    // Nothing at or above a scratch folder holds assets, so a copy of the program there finds none.
    const std::filesystem::path copy = dir / "busline-sim";
    // A hard link is the program seen from elsewhere without writing 200 MB; across file systems only a copy
    // will do, and a disk that fills up can leave one short without an error, which then crashes at start.
    std::error_code linked;
    // With an error_code the call reports failure instead of throwing, which leaves room for the
    // copy on the next line.
    std::filesystem::create_hard_link(BUSLINE_SIM_EXE, copy, linked);
    if (linked) std::filesystem::copy_file(BUSLINE_SIM_EXE, copy);
    ASSERT_EQ(std::filesystem::file_size(copy), std::filesystem::file_size(BUSLINE_SIM_EXE))
        << "the copy of the program came out short; is the disk full?";
    // Each argument starts with a space because it is pasted straight after ":memory:". A normal
    // run and the check command must both stop the same way.
    for (const char* args : {" --frames 1", " check"}) {
        SCOPED_TRACE(args);
        const std::string cmd =
            copy.string() + " --prefs :memory:" + args + " 2>" + (dir / "err.txt").string();
        const int status = std::system(cmd.c_str());
        // std::system returns a wait status rather than an exit code: on Linux an exit with 3
        // arrives as 768. Anything but a normal exit becomes -1, which cannot pass for 3.
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 3) << "raw wait status " << status;
        EXPECT_NE(Err().find("busline-sim: found no assets folder"), std::string::npos) << Err();
        // The program has to stop at the missing folder, not go on and complain about a file
        // inside it.
        EXPECT_EQ(Err().find("build.json: cannot open"), std::string::npos) << Err();
    }
}

} // namespace
