// busline: the game in a window (SDL2 + OpenGL 3.3), over the same game and scenes as busline-sim.

#include "app/common/Options.h"
#include "app/window/SdlPlatform.h"
#include "engine/core/Assets.h"
#include "engine/platform/NullPlatform.h"
#include "engine/store/Store.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int kExitNoWindow = 5;

// "WxH", both whole numbers from 16 to 8192, nothing before, between or after.
bool ParseSize(const std::string& text, int& width, int& height) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    auto number = [](std::string_view digits, int& out) {
        if (digits.empty() || digits.size() > 4) return false;
        out = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
        }
        return out >= 16 && out <= 8192;
    };
    const std::string_view all(text);
    return number(all.substr(0, x), width) && number(all.substr(x + 1), height);
}

} // namespace

int main(int argc, char** argv) {
    app::CommonFlags flags;
    app::GameOptions& options = flags.game;
    window::SdlPlatform::Settings settings;
    std::string size = "1280x720";
    bool headless = false, requireWindow = false, silent = false;

    CLI::App cli{"busline: plays Busline in a window. Without a display it plays headless instead."};
    // Players meet the ad network as it is live; busline-sim keeps the test profile its scripts pin.
    options.adsSimFile = "production";
    app::AddCommonFlags(cli, flags);
    std::string adsReport;
    cli.add_option("--ads-report", adsReport,
                   "At the end, print the ad figures (full-screen ads per 10 minutes of play among them) and "
                   "write them to FILE as JSON");
    cli.add_option(
        "--screenshot", settings.screenshot,
        "Play --frames frames (default 60) at a fixed 60 per second, write the last to FILE (PNG)");
    app::AddFramesFlag(cli, settings.frames,
                       "Frames to play, 0 to 100000000, then quit (default: until the window closes)");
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
    if (!ParseSize(size, settings.width, settings.height)) {
        std::fprintf(stderr, "busline: --size needs WxH between 16 and 8192, got \"%s\"\n", size.c_str());
        return app::kExitUsage;
    }
    if (!app::ApplySets(flags, "busline")) return app::kExitUsage;
    // A screenshot is a reference picture of fixed frames: it keeps every banner and ad it asks for.
    if (!settings.screenshot.empty() && cli.count("--ads-sim") == 0) options.adsSimFile = "test";
    if (!settings.screenshot.empty() && settings.frames < 0) settings.frames = 60;
    if (!settings.screenshot.empty() && settings.frames == 0) {
        std::fprintf(stderr, "busline: --screenshot needs at least one frame; --frames 0 draws none\n");
        return app::kExitUsage;
    }
    if (headless && (!settings.screenshot.empty() || !settings.record.empty())) {
        std::fprintf(stderr, "busline: --%s needs the window; --headless plays without one\n",
                     settings.screenshot.empty() ? "record" : "screenshot");
        return app::kExitUsage;
    }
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
    run.adsReportFile = adsReport;
    run.program = "busline";

    if (headless && !settings.inputScript.empty()) {
        // Not played without a window, but a refused file is still an error.
        window::InputScript script;
        std::string error;
        if (!script.Load(settings.inputScript, error)) {
            std::fprintf(stderr, "busline: %s\n", error.c_str());
            return app::kExitData;
        }
    }
    if (!headless) {
        window::SdlPlatform platform(settings);
        std::string error, soundError;
        if (!platform.LoadInputScript(error)) {
            std::fprintf(stderr, "busline: %s\n", error.c_str());
            return app::kExitData;
        }
        if (platform.Open(error, soundError)) {
            if (!soundError.empty()) std::fprintf(stderr, "busline: %s\n", soundError.c_str());
            run.quiet = true; // the window is the timeline; errors still go to stderr
            const int code = app::Game::Run(std::move(options), run, platform);
            if (!platform.Finish(error)) {
                std::fprintf(stderr, "busline: %s\n", error.c_str());
                return code == app::kExitOk ? app::kExitData : code;
            }
            return code;
        }
        if (requireWindow) {
            std::fprintf(stderr, "busline: %s\n", error.c_str());
            return kExitNoWindow;
        }
        // Headless play would drop what was asked to be written.
        if (!settings.screenshot.empty() || !settings.record.empty()) {
            std::fprintf(stderr, "busline: %s; --%s needs a window\n", error.c_str(),
                         settings.screenshot.empty() ? "record" : "screenshot");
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
