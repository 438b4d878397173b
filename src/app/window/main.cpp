// busline: the game in a window (SDL2 + OpenGL 3.3), over the same game and scenes as busline-sim.

#include "app/common/Game.h"
#include "app/window/Controls.h"
#include "app/window/DrawLists.h"
#include "app/window/Mixer.h"
#include "app/window/Overlays.h"
#include "app/window/Recorder.h"
#include "app/window/SceneRenderer.h"
#include "app/window/SdlWindow.h"
#include "app/window/UiRenderer.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

enum ExitCode { kOk = 0, kUsage = 2, kData = 3, kExpectation = 4, kNoWindow = 5 };

struct Flags {
    app::GameOptions options;
    std::vector<std::string> sets;
    std::string screenshot;
    long long frames = -1;
    std::string size = "1280x720";
    std::string record;
    std::string traceFile;
    bool headless = false;
    bool requireWindow = false;
};

/// The headless fall-back: what busline-sim would do with the same flags, printing the timeline.
int RunHeadless(app::Game& game, long long frames) {
    const long long total = frames >= 0 ? frames : 600;
    for (long long i = 0; i < total; ++i) {
        game.Step(1.0 / 60.0);
        if (game.World().FatalError() || game.World().QuitRequested()) break;
        if (game.Script() && game.Script()->Failure()) break;
    }
    return kOk;
}

int Finish(app::Game& game) {
    engine::World& world = game.World();
    if (world.FatalError()) {
        std::fprintf(stderr, "busline: %s\n", world.FatalError()->c_str());
        return kData;
    }
    if (game.Script() && game.Script()->Failure()) {
        std::fprintf(stderr, "busline: %s\n", game.Script()->Failure()->c_str());
        return kExpectation;
    }
    return kOk;
}

} // namespace

int main(int argc, char** argv) {
    Flags f;
    CLI::App cli{"busline: plays Busline in a window. Without a display it plays headless instead."};
    cli.add_option("--scene", f.options.scene, "Scene to start with, by name or build index (default: 0)");
    cli.add_option("--prefs", f.options.prefsFile, "Saved progress file (SQLite); ':memory:' keeps nothing");
    cli.add_option("--set", f.sets, "KEY=VALUE stored before the first frame (repeatable)");
    cli.add_option("--script", f.options.scriptFile, "Scenario script (JSON steps) to play");
    cli.add_option("--seed", f.options.seed, "Seed of the simulated services (default 1)");
    cli.add_option("--ads-sim", f.options.adsSimFile, "Settings of the simulated ad network (docs/ads-sim.md)")
        ->check(CLI::ExistingFile);
    cli.add_option("--assets", f.options.assetsDir, "Assets folder")->check(CLI::ExistingDirectory);
    cli.add_option("--memory-mb", f.options.memoryMB, "Device memory in megabytes the game sees");
    cli.add_option("--mobile", f.options.mobile, "Whether the game runs on a mobile platform (true/false)");
    cli.add_option("--screenshot", f.screenshot,
                   "Render --frames frames at a fixed 60 per second, write the last one to FILE (PNG), quit");
    cli.add_option("--frames", f.frames, "Frames to play, then quit (default: until the window closes)")
        ->check(CLI::NonNegativeNumber);
    cli.add_option("--size", f.size, "Window size WxH in pixels (default 1280x720)");
    cli.add_option("--record", f.record, "Write the session as a busline-sim script to FILE");
    cli.add_option("--trace", f.traceFile, "Write the trace as JSON Lines to FILE");
    cli.add_flag("--headless", f.headless, "Play without a window, printing the timeline");
    cli.add_flag("--require-window", f.requireWindow,
                 "Fail (exit code 5) instead of playing headless when no window can open");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = cli.exit(e);
        return code == 0 ? kOk : kUsage;
    }
    int width = 0, height = 0;
    if (std::sscanf(f.size.c_str(), "%dx%d", &width, &height) != 2 || width < 16 || height < 16 || width > 8192 ||
        height > 8192) {
        std::fprintf(stderr, "busline: --size needs WxH between 16 and 8192, got \"%s\"\n", f.size.c_str());
        return kUsage;
    }
    for (const std::string& set : f.sets) {
        const auto eq = set.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "busline: --set needs KEY=VALUE, got \"%s\"\n", set.c_str());
            return kUsage;
        }
        f.options.prefs.emplace_back(set.substr(0, eq), set.substr(eq + 1));
    }
    const bool screenshot = !f.screenshot.empty();
    if (screenshot && f.frames < 0) f.frames = 60;

    std::FILE* trace = nullptr;
    if (!f.traceFile.empty() && !(trace = std::fopen(f.traceFile.c_str(), "wb"))) {
        std::fprintf(stderr, "busline: cannot write the trace to \"%s\"\n", f.traceFile.c_str());
        return kUsage;
    }
    struct Closer {
        std::FILE*& file;
        ~Closer() {
            if (file) std::fclose(file);
        }
    } closer{trace};

    window::SdlWindow win;
    std::string why;
    const bool windowed = !f.headless && win.Open(width, height, !screenshot, why);
    if (!windowed && !f.headless) {
        if (f.requireWindow) {
            std::fprintf(stderr, "busline: %s\n", why.c_str());
            return kNoWindow;
        }
        std::fprintf(stderr, "busline: %s; playing headless instead\n", why.c_str());
    }

    app::Game game(f.options);
    engine::World& world = game.World();
    world.Log().SetEcho(false);
    world.Trace().SetFile(trace);
    if (!windowed) {
        world.Trace().AddListener([](const engine::TraceEvent&, std::string_view line) {
            std::printf("%s\n", app::TimelineRow(line).c_str());
        });
    } else {
        world.Trace().AddListener([](const engine::TraceEvent& e, std::string_view line) {
            if (e.kind == "log" && e.fields.size() && e.fields.begin()->value.s == "error")
                std::fprintf(stderr, "%s\n", app::TimelineRow(line).c_str());
        });
    }

    if (!windowed) {
        std::string error;
        if (const int code = game.Start(error); code != kOk) {
            std::fprintf(stderr, "busline: %s\n", error.c_str());
            return code;
        }
        RunHeadless(game, f.frames);
        return Finish(game);
    }

    window::SceneRenderer scene;
    window::UiRenderer ui;
    if (!scene.Init(f.options.assetsDir, why) || !ui.Init(f.options.assetsDir, why)) {
        std::fprintf(stderr, "busline: %s\n", why.c_str());
        return kNoWindow;
    }
    window::Mixer mixer;
    if (!screenshot) {
        if (mixer.Open(f.options.assetsDir, why)) mixer.Attach(world);
        else std::fprintf(stderr, "busline: %s; playing silent\n", why.c_str());
    }
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);

    std::string error;
    if (const int code = game.Start(error); code != kOk) {
        std::fprintf(stderr, "busline: %s\n", error.c_str());
        return code;
    }

    window::Recorder recorder;
    if (!f.record.empty()) recorder.Start(f.record);
    window::Controls controls(&recorder);
    window::Overlays overlays;
    controls.SetOverlay([&](float x, float y, bool down) { return overlays.Pointer(x, y, down); });
    window::DrawLists lists;
    window::CameraRig rig;

    auto last = std::chrono::steady_clock::now();
    bool running = true;
    long long frame = 0;
    while (running) {
        int w = 0, h = 0;
        win.Size(w, h);
        const bool minimised = (SDL_GetWindowFlags(win.Handle()) & SDL_WINDOW_MINIMIZED) != 0;
        const auto& canvases = ui.Layout(world, w, h);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (!controls.Handle(event, canvases, h)) running = false;
        }
        if (!running) break;

        const auto now = std::chrono::steady_clock::now();
        double dt = screenshot ? 1.0 / 60.0 : std::chrono::duration<double>(now - last).count();
        last = now;
        // A stall (a window drag, a debugger) must not become one giant step.
        dt = std::clamp(dt, 0.0, 0.1);
        overlays.Apply(world, controls, recorder, world.Frame() + 1);
        controls.Apply(world, world.Frame() + 1);
        recorder.FrameTime(dt);
        game.Step(dt);
        ++frame;
        const bool last_frame = f.frames >= 0 && frame >= f.frames;
        if (world.FatalError() || world.QuitRequested() || (game.Script() && game.Script()->Failure()))
            running = false;

        // Headless-equal frames for screenshots: only the picture that is written gets drawn.
        const window::ViewPose view = rig.Update(world, dt);
        const bool draw = !minimised && (!screenshot || last_frame);
        if (draw) {
            lists.Build(world);
            int calls = scene.Draw(lists, view, w, h);
            ui.QueueWidgets(controls.Pointer(world.Time().unscaledTime));
            overlays.Draw(ui, world, w, h);
            calls += ui.Flush(w, h);
            overlays.SetDrawCalls(calls);
            if (screenshot && last_frame && !win.WritePng(f.screenshot, error)) {
                std::fprintf(stderr, "busline: %s\n", error.c_str());
                return kUsage;
            }
            win.Swap();
        } else if (minimised) {
            SDL_Delay(16);
        }
        if (last_frame) running = false;
    }
    if (recorder.Active() && !recorder.Write(error)) {
        std::fprintf(stderr, "busline: %s\n", error.c_str());
        return kUsage;
    }
    return Finish(game);
}
