// Files and counts the runner is given that it cannot use: each is refused with a message and its exit
// code, never an abort, an endless run or a read until memory runs out.
#include "support/SimRunnerFixture.h"

#include <gtest/gtest.h>

namespace {

class RunnerFiles : public testing_support::SimRunnerFixture {};

TEST_F(RunnerFiles, UnusableFilesAndCountsAreRefusedWithTheirExitCode) {
    struct Case {
        const char* name;
        std::string args;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"a folder as the script", "--script " + dir.string(), 3, "the script is a folder, not a file"},
        {"an endless script", "--script /dev/zero", 3, "/dev/zero: the script is larger than 64 MB"},
        {"endless ad settings", "--ads-sim /dev/zero", 3, "/dev/zero: the file is larger than 64 MB"},
        {"a folder as ad settings", "--ads-sim " + dir.string(), 2, "--ads-sim"},
        {"frames beyond any run", "--frames 99999999999999999999", 2,
         "--frames: must be a whole number from 0 to 100000000"},
        {"frames just beyond the bound", "--frames 100000001", 2, "from 0 to 100000000"},
        {"frames with a fraction", "--frames 1.5", 2, "--frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run("--quiet " + c.args), c.code) << Err();
        EXPECT_NE(Err().find(c.says), std::string::npos) << Err();
    }
}

// The script is read once, so it can come through a pipe; a recorded session's frame times come with it.
TEST_F(RunnerFiles, ScriptFromStandardInput) {
    const std::string script =
        R"({"steps": [{"frame": 3, "do": "timescale", "value": 0.5}, {"frame": 4, "do": "timescale", "value": 1}],
            "frame_times": [0.02, 0.02, 0.02, 0.02, 0.02, 0.02]})";
    Write("script.json", script);
    EXPECT_EQ(Run("--trace - --script /dev/stdin < " + (dir / "script.json").string()), 0) << Err();
    const std::string fromPipe = Out();
    // Frame 3 begins after three recorded steps of 0.02 s; the six steps end the run.
    EXPECT_NE(fromPipe.find(R"("frame":3,"t":0.06,"rt":0.06,"kind":"timescale","value":0.5)"),
              std::string::npos)
        << fromPipe;
    EXPECT_NE(fromPipe.find("\"frame\":6,"), std::string::npos);
    EXPECT_EQ(fromPipe.find("\"frame\":7,"), std::string::npos);
    EXPECT_EQ(Run("--trace - --script " + (dir / "script.json").string()), 0) << Err();
    EXPECT_EQ(Out(), fromPipe) << "the same run as from the file";
}

} // namespace
