// Scene loading: a headless start into one level beside a bare parse of the files it reads, the size of
// those files, and scene loads of 1 to 16 MB beside a fresh parse of the same text.

#include "app/common/Game.h"
#include "app/common/LevelData.h"
#include "engine/core/Assets.h"
#include "engine/core/SceneLoader.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <simdjson.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const fs::path& file) {
    std::string text;
    engine::ReadWholeFile(file.string(), text);
    return text;
}

/// The files a headless start into the gameplay scene reads: the build list, the frame, every level file and
/// the prefabs they instance.
std::vector<fs::path> GamePlayFiles() {
    const fs::path assets = engine::AssetsDir();
    std::vector<fs::path> files = {assets / "scenes" / "build.json", assets / "scenes" / "GamePlay.json"};
    const int levels = app::CountLevelFiles(assets.string());
    for (int i = 0; i < levels; ++i)
        files.emplace_back(app::LevelFile(assets.string(), i));
    // Every prefab but the scenery ones, which only a window reads.
    for (const auto& entry : fs::directory_iterator(assets / "prefabs")) {
        const std::string name = entry.path().stem().string();
        if (name == "road" || name == "building" || name == "tree" || name == "ground" || name == "panel")
            continue;
        files.push_back(entry.path());
    }
    return files;
}

std::size_t TotalSize(const std::vector<fs::path>& files) {
    std::size_t total = 0;
    for (const auto& f : files)
        total += fs::file_size(f);
    return total;
}

app::GameOptions LevelZero() {
    app::GameOptions options;
    options.scene = "GamePlay";
    options.prefsFile = ":memory:";
    options.prefs = {{"Levels", "0"}, {"Bus", "0"}};
    return options;
}

// In one process: the game built, its gameplay scene loaded with level 0 shown, and its first frame run.
void BM_HeadlessStartIntoLevel(benchmark::State& state) {
    for (auto _ : state) {
        app::Game game(LevelZero());
        game.World().Log().SetEcho(false);
        std::string error;
        if (game.Start(error) != 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        game.Step(1.0 / 60.0);
    }
    const auto files = GamePlayFiles();
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["files_kB"] = static_cast<double>(TotalSize(files)) / 1000.0;
}
BENCHMARK(BM_HeadlessStartIntoLevel)->Unit(benchmark::kMillisecond);

// Anchor: reading and parsing those same files, nothing built from them.
void BM_AnchorParseTheFilesItReads(benchmark::State& state) {
    const auto files = GamePlayFiles();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        for (const auto& f : files) {
            const std::string text = ReadFile(f);
            simdjson::dom::element doc;
            if (parser.parse(text).get(doc)) {
                state.SkipWithError(("cannot parse " + f.string()).c_str());
                return;
            }
            benchmark::DoNotOptimize(doc);
        }
    }
}
BENCHMARK(BM_AnchorParseTheFilesItReads)->Unit(benchmark::kMillisecond);

double RunProcess(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    const auto t1 = Clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

// From process start to the end of the first frame of level 0, beside a process that does nothing.
void BM_ProcessStartToFirstLevelFrame(benchmark::State& state) {
    const std::vector<std::string> sim = {BUSLINE_SIM_EXE, "--prefs", ":memory:", "--quiet",  "--scene",
                                          "GamePlay",      "--set",   "Levels=0", "--frames", "1"};
    double simSeconds = 0, bareSeconds = 0, runs = 0;
    for (auto _ : state) {
        const double s = RunProcess(sim);
        const double b = RunProcess({"/bin/true"});
        if (s < 0 || b < 0) {
            state.SkipWithError("a process failed");
            return;
        }
        simSeconds += s;
        bareSeconds += b;
        runs += 1;
    }
    state.counters["sim_ms"] = simSeconds / runs * 1e3;
    state.counters["empty_process_ms"] = bareSeconds / runs * 1e3;
}
BENCHMARK(BM_ProcessStartToFirstLevelFrame)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A scene of about `bytes` of text: rows of objects with a collider, a look and two children each.
std::string SyntheticScene(std::size_t bytes) {
    std::ostringstream out;
    out << R"({"scene": "Big", "objects": [)";
    for (int i = 0; static_cast<std::size_t>(out.tellp()) < bytes; ++i) {
        if (i) out << ",";
        out << R"({"name": "Row)" << i << R"(", "position": [)" << i
            << R"(, 0, 3.5], "tag": "Finish", "components": [)"
            << R"({"type": "BoxCollider", "isTrigger": true, "size": [4, 1, 4]},)"
            << R"({"type": "Render", "primitive": "box", "size": [1, 2, 3], "offset": [0, 0.5, 0]}], "children": [)"
            << R"({"name": "A", "position": [1, 0, 0]}, {"name": "B", "active": false}]})";
    }
    out << "]}";
    return out.str();
}

// Scene loads of 1 to 16 MB (headless: the looks are checked but not built), beside a fresh parse.
void BM_LoadSceneOfSize(benchmark::State& state) {
    const std::string text = SyntheticScene(static_cast<std::size_t>(state.range(0)) << 20);
    app::GameOptions options;
    options.prefsFile = ":memory:";
    app::Game game(options);
    game.World().Log().SetEcho(false);
    const engine::SceneData data{"Big", "Big.json", text};
    for (auto _ : state) {
        if (!game.World().LoadSceneData(data)) {
            state.SkipWithError(game.World().LastFailure().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LoadSceneOfSize)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// Anchor: a fresh parser parsing the same text, as a load would see it for the first time.
void BM_AnchorFreshParseOfSize(benchmark::State& state) {
    const std::string text = SyntheticScene(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        simdjson::dom::parser parser;
        simdjson::dom::element doc;
        if (parser.parse(text).get(doc)) {
            state.SkipWithError("cannot parse");
            return;
        }
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_AnchorFreshParseOfSize)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
