// What the window build does with files it is asked to write or read when that cannot work: it says so
// and fails, instead of exiting 0 with nothing written. Runs under a virtual display.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs the window executable as a child process through the shell and judges it by its exit code
// and by what it prints. RunWindow builds the command line, drains the child's output and fills an
// Outcome, which the tests then compare with what they expect. One test goes through a table of
// refused arguments and then a good script; the other asks for a screenshot and a recording and
// looks at the files on disk.
struct Outcome {
    int code = -1;
    std::string output; // stdout and stderr
};

Outcome RunWindow(const std::string& args) {
    // The arguments reach the shell unquoted, so a path in them must hold no spaces or shell
    // characters. The small default size is added only when they name none: "--frames 2" runs at
    // 320x240, while "--size 16x16x16" is passed on alone.
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 \"" + std::string(BUSLINE_WINDOW_EXE) + "\" --prefs :memory: --silent " +
        (args.find("--size") == std::string::npos ? "--size 320x240 " : "") + args + " 2>&1";
    Outcome out;
    std::FILE* pipe = popen(command.c_str(), "r");
    // The code stays -1 here, which no test expects, so a failed start can't pass.
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    // Reads up to the end of the output before pclose; a child still writing could otherwise block
    // on a full pipe or be cut off.
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        out.output.append(buffer.data(), got);
    const int status = pclose(pipe);
    // pclose gives a wait status, not the exit code. An exit with 3 yields 3; death by signal 11
    // yields 139, so a crash can't be taken for a refusal.
    out.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return out;
}

TEST(WindowOutputs, UnwritableOrImpossibleOutputsFailWithAMessage) {
    const std::string corpus = std::string(BUSLINE_SOURCE_DIR) + "/fuzz/corpus/input/";
    struct Case {
        const char* name;
        std::string args;
        int code;
        const char* says;
    };
    // Code 2 goes with refused arguments, 3 with a file that can't be written or an input script
    // whose content is refused.
    const Case cases[] = {
        {"screenshot to a full device", "--frames 2 --screenshot /dev/full", 3,
         "/dev/full: cannot be written"},
        {"recording to a full device", "--frames 2 --record /dev/full", 3, "/dev/full: cannot be written"},
        {"screenshot of no frame", "--frames 0 --screenshot shot.png", 2,
         "--screenshot needs at least one frame"},
        {"screenshot without the window", "--headless --screenshot shot.png", 2,
         "--screenshot needs the window"},
        {"recording without the window", "--headless --frames 2 --record rec.json", 2,
         "--record needs the window"},
        {"size with a third number", "--size 16x16x16", 2, "--size needs WxH"},
        {"size with a sign", "--size +640x480", 2, "--size needs WxH"},
        {"input script of the wrong type", "--frames 2 --input-script " + corpus + "down-wrong-type.json", 3,
         "\"down\" must be true or false"},
        {"input script refused headless too",
         "--headless --frames 2 --input-script " + corpus + "quit-wrong-type.json", 3,
         "\"quit\" must be true or false"},
        {"click far outside any window", "--frames 2 --input-script " + corpus + "click-1e300.json", 3,
         "\"click\" needs [x, y]"},
        {"frame near the integer limit", "--frames 2 --input-script " + corpus + "frame-at-limit.json", 3,
         "\"frame\" must be 0 to"},
    };
    // Only EXPECT checks are used, so one failing case doesn't hide the later ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = RunWindow(c.args);
        EXPECT_EQ(out.code, c.code) << out.output;
        EXPECT_NE(out.output.find(c.says), std::string::npos) << out.output;
    }
    // The same session with a good script plays and quits on its own.
    const Outcome good = RunWindow("--frames 200 --input-script " + corpus + "session.json");
    EXPECT_EQ(good.code, 0) << good.output;
}

TEST(WindowOutputs, ScreenshotAndRecordingAreWrittenWhole) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path dir = fs::path(testing::TempDir()) / ("window-outputs-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const Outcome out = RunWindow("--frames 3 --screenshot " + (dir / "shot.png").string() + " --record " +
                                  (dir / "rec.json").string());
    ASSERT_EQ(out.code, 0) << out.output;
    std::ifstream png(dir / "shot.png", std::ios::binary);
    // Zeroed first, so a missing or short file compares unequal to the eight signature bytes.
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string(magic, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_GT(fs::file_size(dir / "rec.json"), 20u);
    fs::remove_all(dir);
}

} // namespace
