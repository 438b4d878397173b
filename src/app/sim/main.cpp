// busline-sim: plays the game headless at a fixed frame rate, prints a timeline and writes a trace.

#include "app/common/Check.h"
#include "app/common/Game.h"
#include "app/common/LevelPilot.h"
#include "engine/core/Assets.h"
#include "engine/platform/NullPlatform.h"
#include "engine/sim/AdSimSettings.h"
#include "engine/store/Store.h"

#include <CLI/CLI.hpp>
#include <fstream>
#include <nlohmann/json.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// CLI11's number checks let NaN through (every comparison with it is false); this one names its bounds.
CLI::Validator FiniteWithin(double lo, double hi, std::string bounds) {
    return CLI::Validator(
        [lo, hi, bounds](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < lo || v > hi)
                return "must be a number from " + bounds + ", got \"" + text + "\"";
            return {};
        },
        "NUMBER");
}

} // namespace

namespace {

/// The headless platform with the frame lengths of a recorded session; past their end, its own.
class RecordedFrames final : public engine::Platform {
public:
    RecordedFrames(engine::Platform& base, std::vector<double> times) : m_base(base), m_times(std::move(times)) {}
    std::size_t Count() const { return m_times.size(); }

    bool PumpEvents(engine::World& world) override { return m_base.PumpEvents(world); }
    void Present(engine::World& world) override { m_base.Present(world); }
    double NextFrameDelta() override { return m_next < m_times.size() ? m_times[m_next++] : m_base.NextFrameDelta(); }
    engine::AudioOutput& Audio() override { return m_base.Audio(); }
    engine::LinkOpener& Links() override { return m_base.Links(); }
    engine::DeviceSettings Device() const override { return m_base.Device(); }
    std::filesystem::path StoreLocation() const override { return m_base.StoreLocation(); }

private:
    engine::Platform& m_base;
    std::vector<double> m_times;
    std::size_t m_next = 0;
};

} // namespace

int main(int argc, char** argv) {
    app::GameOptions options;
    double seconds = 10;
    long long frames = -1;
    double fps = 60;
    std::vector<std::string> sets;
    std::string traceFile;
    bool quiet = false;

    CLI::App cli{
        "busline-sim: plays Busline headless and deterministically, printing a timeline of what happens."};
    cli.add_option("--scene", options.scene,
                   "Scene to start with, by name or build index (default: build index 0)");
    cli.add_option("--seconds", seconds, "Real seconds to simulate, 0 to 1000000 (default 10)")
        ->check(FiniteWithin(0, 1e6, "0 to 1000000"));
    cli.add_option("--frames", frames, "Frames to simulate; overrides --seconds")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--fps", fps, "Frames per real second, 0.01 to 10000 (default 60)")
        ->check(FiniteWithin(0.01, 1e4, "0.01 to 10000"));
    cli.add_option("--prefs", options.prefsFile,
                   "Saved progress file (SQLite); ':memory:' keeps nothing (default: the user's data folder, "
                   "or $BUSLINE_PREFS)");
    cli.add_option(
        "--set", sets,
        "KEY=VALUE stored before the first frame; a whole number is stored as an integer, anything "
        "else as a string (repeatable)");
    cli.add_option("--script", options.scriptFile, "Scenario script (JSON steps) to play");
    cli.add_option("--trace", traceFile, "Write the trace as JSON Lines to FILE, or '-' for stdout");
    cli.add_option(
        "--seed", options.seed,
        "Seed of the simulated services; replaces the --ads-sim file's seed (default: the file's, else 1)");
    cli.add_option("--memory-mb", options.memoryMB, "Device memory in megabytes the game sees");
    cli.add_option("--mobile", options.mobile, "Whether the game runs on a mobile platform (true/false)");
    cli.add_option("--ads-sim", options.adsSimFile,
                   "Settings of the simulated ad network, consent and analytics (JSON, docs/ads-sim.md); "
                   "default: every ad fills, no consent form outside test mode, analytics available")
        ->check(CLI::ExistingFile);
    cli.add_flag("--fresh-install", options.freshInstall,
                 "Start as a first run: remove the saved progress file and the consent decision beside it");
    std::string adsReport;
    cli.add_option(
        "--ads-report", adsReport,
        "At the end of the run, print the ad figures per kind (requests, fills, shows, impressions, "
        "rewards, errors, revenue, interstitials at level ends) and write them as JSON to FILE");
    bool printAdSimDefaults = false;
    cli.add_flag("--ads-sim-defaults", printAdSimDefaults,
                 "Print a settings file for --ads-sim that sets every key to its default, and exit");
    cli.add_option("--assets", options.assetsDir,
                   "Assets folder (default: the 'assets' folder beside the program or above it)")
        ->check(CLI::ExistingDirectory);
    cli.add_flag("--quiet", quiet, "Print no timeline (errors still go to stderr)");
    CLI::App* check = cli.add_subcommand(
        "check", "Checks every scene of the build list and every level file; prints each problem with its "
                 "file, object and field; exit code 0 only when there is none");
    CLI::App* play = cli.add_subcommand(
        "play",
        "The autopilot plays levels (all ten, one after another, unless --level names one) and prints "
        "one line per level; exit code 0 only when every level is completed");
    int level = -1;
    int bus = 0;
    play->add_option("--level", level, "Level index 0-9 (default: every level)")->check(CLI::Range(0, 9));
    play->add_option("--bus", bus, "Bus index 0-3 (default 0)")->check(CLI::Range(0, 3));
    check->fallthrough();
    play->fallthrough();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = cli.exit(e);
        return code == 0 ? app::kExitOk : app::kExitUsage;
    }
    if (printAdSimDefaults) {
        std::printf("%s\n", engine::AdSimSettingsToJson(engine::AdSimSettings{}).c_str());
        return app::kExitOk;
    }
    for (const std::string& set : sets) {
        auto eq = set.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "busline-sim: --set needs KEY=VALUE, got \"%s\"\n", set.c_str());
            return app::kExitUsage;
        }
        options.prefs.emplace_back(set.substr(0, eq), set.substr(eq + 1));
    }

    // The bundled font and clips come from the same folder as the scenes.
    if (!options.assetsDir.empty()) engine::SetAssetsDir(options.assetsDir);
    if (*check) {
        const std::vector<std::string> problems = app::CheckContent(engine::AssetsDir().string());
        for (const std::string& problem : problems)
            std::printf("%s\n", problem.c_str());
        if (problems.empty()) {
            std::printf("busline-sim check: no problems\n");
            return app::kExitOk;
        }
        std::printf("busline-sim check: %zu problem%s\n", problems.size(), problems.size() == 1 ? "" : "s");
        return app::kExitData;
    }

    if (*play) {
        const int first = level >= 0 ? level : 0;
        const int last = level >= 0 ? level : 9;
        // Each level gets a run of its own, capped well past its five-minute countdown and intro.
        const long long cap = std::llround(20 * 60 * fps);
        bool all = true;
        for (int n = first; n <= last; ++n) {
            app::GameOptions game = options;
            game.scene = "GamePlay";
            if (game.prefsFile.empty()) game.prefsFile = ":memory:";
            game.autopilot = true;
            game.prefs.emplace_back("Levels", std::to_string(n));
            game.prefs.emplace_back("Bus", std::to_string(bus));
            std::optional<app::LevelResult> result;
            const int code = app::PlayLevel(game, 1.0 / fps, cap, result);
            if (code != app::kExitOk) return code;
            if (result) {
                std::printf("%s\n", app::FormatResult(*result).c_str());
            } else {
                std::printf("level %d: no outcome within %lld frames\n", n, cap);
            }
            all = all && result && result->completed;
        }
        return all ? app::kExitOk : app::kExitExpectation;
    }

    engine::NullPlatform::Settings platform;
    platform.frameSeconds = 1.0 / fps;
    platform.storeLocation = engine::Store::DefaultPath();
    engine::NullPlatform nullPlatform(std::move(platform));
    // A session recorded in the window carries each frame's real time step: replay it frame for frame.
    std::vector<double> frameTimes;
    if (!options.scriptFile.empty()) {
        std::ifstream in(options.scriptFile);
        const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
        if (!doc.is_discarded() && doc.is_object() && doc.contains("frame_times")) {
            const auto& times = doc["frame_times"];
            bool ok = times.is_array();
            for (std::size_t i = 0; ok && i < times.size(); ++i) {
                ok = times[i].is_number() && times[i].get<double>() >= 0 && std::isfinite(times[i].get<double>());
                if (ok) frameTimes.push_back(times[i].get<double>());
            }
            if (!ok) {
                std::fprintf(stderr, "busline-sim: %s: \"frame_times\" must be an array of seconds >= 0\n",
                             options.scriptFile.c_str());
                return app::kExitData;
            }
        }
    }
    RecordedFrames recorded(nullPlatform, std::move(frameTimes));
    app::RunOptions run;
    run.frames = frames >= 0 ? frames : std::llround(seconds * fps);
    if (frames < 0 && recorded.Count() > 0) run.frames = static_cast<long long>(recorded.Count());
    run.traceFile = traceFile;
    run.quiet = quiet;
    run.program = "busline-sim";
    run.adsReportFile = adsReport;
    return app::Game::Run(std::move(options), run, recorded);
}
