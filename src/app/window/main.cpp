// busline: the game in a window (SDL2 + OpenGL 3.3), over the same game and scenes as busline-sim.

#include "app/common/Options.h"
#include "app/window/SdlPlatform.h"
#include "engine/core/Assets.h"
#include "engine/platform/NullPlatform.h"
#include "engine/store/Store.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

namespace {

constexpr int kExitNoWindow = 5;

} // namespace

int main(int argc, char** argv) {
    app::CommonFlags flags;
    app::GameOptions& options = flags.game;
    window::SdlPlatform::Settings settings;
    std::string size = "1280x720";
    bool headless = false, requireWindow = false, silent = false;

    CLI::App cli{"busline: plays Busline in a window. Without a display it plays headless instead."};
    app::AddCommonFlags(cli, flags);
    cli.add_option(
        "--screenshot", settings.screenshot,
        "Play --frames frames (default 60) at a fixed 60 per second, write the last to FILE (PNG)");
    cli.add_option("--frames", settings.frames,
                   "Frames to play, then quit (default: until the window closes)")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--size", size, "Window size WxH in pixels (default 1280x720)");
    cli.add_option("--record", settings.record, "Write the session as a busline-sim script to FILE");
    cli.add_option("--input-script", settings.inputScript,
                   "Play the player's keys and presses from FILE (JSON: frame and key, click or quit)")
        ->check(CLI::ExistingFile);
    cli.add_flag("--silent", silent, "Play without sound");
    cli.add_flag("--stats", settings.stats,
                 "Draw every frame unpaced and print the median frame and draw-list times and draw calls");
    cli.add_flag("--headless", headless, "Play without a window, printing the timeline");
    cli.add_flag("--require-window", requireWindow,
                 "Fail (exit code 5) instead of playing headless when no window can open");
    if (const auto code = app::ParseCommandLine(cli, argc, argv)) return *code;
    if (std::sscanf(size.c_str(), "%dx%d", &settings.width, &settings.height) != 2 || settings.width < 16 ||
        settings.height < 16 || settings.width > 8192 || settings.height > 8192) {
        std::fprintf(stderr, "busline: --size needs WxH between 16 and 8192, got \"%s\"\n", size.c_str());
        return app::kExitUsage;
    }
    if (!app::ApplySets(flags, "busline")) return app::kExitUsage;
    if (!settings.screenshot.empty() && settings.frames < 0) settings.frames = 60;
    if (!settings.record.empty() && !options.scriptFile.empty()) {
        // A recording is one script of the player's inputs; a scenario's own steps would not interleave.
        std::fprintf(stderr, "busline: --record cannot be combined with --script\n");
        return app::kExitUsage;
    }
    if (!app::ApplyAssetsDir(options, "busline")) return app::kExitData;
    settings.assetsDir = engine::AssetsDir();
    settings.storeLocation = engine::Store::DefaultPath();
    settings.sound = !silent && settings.screenshot.empty();

    app::RunOptions run;
    run.frames = settings.frames;
    run.traceFile = flags.traceFile;
    run.program = "busline";

    if (!headless) {
        window::SdlPlatform platform(settings);
        std::string error, soundError;
        if (platform.Open(error, soundError)) {
            if (!soundError.empty()) std::fprintf(stderr, "busline: %s\n", soundError.c_str());
            run.quiet = true; // the window is the timeline; errors still go to stderr
            const int code = app::Game::Run(std::move(options), run, platform);
            if (!platform.Finish(error)) {
                std::fprintf(stderr, "busline: %s\n", error.c_str());
                return code == app::kExitOk ? app::kExitUsage : code;
            }
            return code;
        }
        if (requireWindow) {
            std::fprintf(stderr, "busline: %s\n", error.c_str());
            return kExitNoWindow;
        }
        std::fprintf(stderr, "busline: %s; playing headless instead\n", error.c_str());
    }
    // The headless runner's way: fixed frames, the timeline on stdout, ten seconds unless told otherwise.
    engine::NullPlatform::Settings null;
    null.storeLocation = settings.storeLocation;
    engine::NullPlatform platform(std::move(null));
    if (run.frames < 0) run.frames = 600;
    return app::Game::Run(std::move(options), run, platform);
}
