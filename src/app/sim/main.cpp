// busline-sim: plays the game headless at a fixed frame rate, prints a timeline and writes a trace.

#include "app/common/Game.h"
#include "engine/core/Assets.h"
#include "engine/platform/NullPlatform.h"
#include "engine/sim/AdSimSettings.h"
#include "engine/store/Store.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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
    cli.add_option("--seconds", seconds, "Real seconds to simulate (default 10)")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--frames", frames, "Frames to simulate; overrides --seconds")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--fps", fps, "Frames per real second (default 60)")->check(CLI::PositiveNumber);
    cli.add_option("--prefs", options.prefsFile,
                   "Saved progress file (SQLite); ':memory:' keeps nothing (default: the user's data folder, "
                   "or $BUSLINE_PREFS)");
    cli.add_option(
        "--set", sets,
        "KEY=VALUE stored before the first frame; a whole number is stored as an integer, anything "
        "else as a string (repeatable)");
    cli.add_option("--script", options.scriptFile, "Scenario script (JSON steps) to play");
    cli.add_option("--trace", traceFile, "Write the trace as JSON Lines to FILE, or '-' for stdout");
    cli.add_option("--seed", options.seed, "Seed of the simulated services; replaces the --ads-sim file's seed (default: the file's, else 1)");
    cli.add_option("--memory-mb", options.memoryMB, "Device memory in megabytes the game sees");
    cli.add_option("--mobile", options.mobile, "Whether the game runs on a mobile platform (true/false)");
    cli.add_option("--ads-sim", options.adsSimFile,
                   "Settings of the simulated ad network, consent and analytics (JSON, docs/ads-sim.md); "
                   "default: every ad fills, no consent form outside test mode, analytics available")
        ->check(CLI::ExistingFile);
    bool printAdSimDefaults = false;
    cli.add_flag("--ads-sim-defaults", printAdSimDefaults,
                 "Print a settings file for --ads-sim that sets every key to its default, and exit");
    cli.add_option("--assets", options.assetsDir,
                   "Assets folder (default: the 'assets' folder beside the program or above it)")
        ->check(CLI::ExistingDirectory);
    cli.add_flag("--quiet", quiet, "Print no timeline (errors still go to stderr)");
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

    engine::NullPlatform::Settings platform;
    platform.frameSeconds = 1.0 / fps;
    platform.storeLocation = engine::Store::DefaultPath();
    engine::NullPlatform nullPlatform(std::move(platform));
    app::RunOptions run;
    run.frames = frames >= 0 ? frames : std::llround(seconds * fps);
    run.traceFile = traceFile;
    run.quiet = quiet;
    run.program = "busline-sim";
    return app::Game::Run(std::move(options), run, nullPlatform);
}
