// busline in the browser: the window build's platform over WebGL 2, stepped by the page's animation frames.
// The page (src/app/web/index.html) mounts the saved progress folder from IndexedDB before main runs and
// passes the query string's flags as arguments.

#include "app/common/Game.h"
#include "app/common/Options.h"
#include "app/window/SdlPlatform.h"
#include "engine/base/Trace.h"
#include "engine/core/Assets.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <memory>
#include <string>

namespace {

struct WebRun {
    std::unique_ptr<window::SdlPlatform> platform;
    std::unique_ptr<app::RunLoop> loop;
    bool saved = false; // the store committed this frame: IndexedDB is brought up to date after it
};

WebRun* g_run = nullptr;

void SyncStore() {
    EM_ASM({
        if (Module.syncProgress) Module.syncProgress();
    });
}

void Frame(void*) {
    WebRun& run = *g_run;
    const bool going = run.loop->Frame();
    if (run.saved) {
        run.saved = false;
        SyncStore();
    }
    if (going) return;
    emscripten_cancel_main_loop();
    const int code = run.loop->Finish();
    std::string error;
    run.platform->Finish(error);
    SyncStore();
    EM_ASM(
        {
            if (Module.onGameEnd) Module.onGameEnd($0);
        },
        code);
}

} // namespace

// For the page's tests: where a widget is, in CSS pixels of the canvas ("x y"), or "" when it is not shown.
extern "C" EMSCRIPTEN_KEEPALIVE const char* busline_widget_center(const char* path) {
    static char text[64];
    text[0] = 0;
    float x = 0, y = 0;
    if (g_run && g_run->loop->Running() &&
        g_run->platform->WidgetCenter(g_run->loop->Running()->World(), path, x, y))
        std::snprintf(text, sizeof text, "%.1f %.1f", static_cast<double>(x), static_cast<double>(y));
    return text;
}

// For the page's own controls: 1 when the box (CSS pixels of the canvas, y down) holds no banner and no
// widget.
extern "C" EMSCRIPTEN_KEEPALIVE int busline_area_clear(float x0, float y0, float x1, float y1) {
    return g_run && g_run->loop->Running() &&
                   g_run->platform->AreaClear(g_run->loop->Running()->World(), x0, y0, x1, y1)
               ? 1
               : 0;
}

int main(int argc, char** argv) {
    app::CommonFlags flags;
    app::GameOptions& options = flags.game;
    window::SdlPlatform::Settings settings;
    bool silent = false;
    CLI::App cli{"busline in the browser"};
    app::AddCommonFlags(cli, flags);
    cli.add_flag("--silent", silent, "Play without sound");
    if (const auto code = app::ParseCommandLine(cli, argc, argv)) return *code;
    if (!app::ApplySets(flags, "busline")) return app::kExitUsage;
    if (options.assetsDir.empty()) options.assetsDir = "/assets";
    if (!app::ApplyAssetsDir(options, "busline")) return app::kExitData;
    if (options.prefsFile.empty()) options.prefsFile = "/progress/prefs.sqlite";

    double cssWidth = 0, cssHeight = 0;
    emscripten_get_element_css_size("#canvas", &cssWidth, &cssHeight);
    settings.width = cssWidth >= 16 ? static_cast<int>(cssWidth) : 1280;
    settings.height = cssHeight >= 16 ? static_cast<int>(cssHeight) : 720;
    settings.assetsDir = engine::AssetsDir();
    settings.storeLocation = options.prefsFile;
    settings.sound = !silent;
    settings.device.mobilePlatform =
        EM_ASM_INT({ return / Android | iPhone | iPad | Mobile /.test(navigator.userAgent) ? 1 : 0; }) != 0;

    g_run = new WebRun; // lives as long as the page: the browser's loop never returns to main
    g_run->platform = std::make_unique<window::SdlPlatform>(settings);
    std::string error, soundError;
    if (!g_run->platform->Open(error, soundError)) {
        std::fprintf(stderr, "busline: %s\n", error.c_str());
        return app::kExitData;
    }
    if (!soundError.empty()) std::fprintf(stderr, "busline: %s\n", soundError.c_str());

    app::RunOptions run;
    run.program = "busline";
    run.quiet = true; // errors still reach the console
    g_run->loop = std::make_unique<app::RunLoop>(std::move(options), run, *g_run->platform);
    if (!g_run->loop->Begin()) {
        return g_run->loop->Finish();
    }
    g_run->loop->Running()->World().Trace().AddListener(
        [](const engine::TraceEvent& event, std::string_view line) {
            if (event.kind == "prefs" && line.find("\"op\":\"save\"") != std::string_view::npos)
                g_run->saved = true;
            // The page's tests follow the game through its trace on the console.
            EM_ASM(
                {
                    if (Module.onTrace) Module.onTrace(UTF8ToString($0, $1));
                },
                line.data(), line.size());
        });
    emscripten_set_main_loop_arg(Frame, nullptr, 0, false);
    return 0;
}
