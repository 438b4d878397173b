#pragma once

#ifdef __EMSCRIPTEN__
#include "app/window/BrowserLinks.h"
#endif
#include "app/window/Controls.h"
#include "app/window/DrawLists.h"
#include "app/window/InputScript.h"
#include "app/window/Inspector.h"
#include "app/window/Overlays.h"
#include "app/window/Recorder.h"
#include "app/window/SceneRenderer.h"
#include "app/window/SdlAudio.h"
#include "app/window/SdlWindow.h"
#include "app/window/UiPainter.h"
#include "app/window/UiRenderer.h"
#include "engine/device/App.h"
#include "engine/platform/Platform.h"
#include "engine/view/DebugDraw.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace window {

/// The desktop machine: an SDL window drawn with OpenGL, keyboard, mouse, touch and game controllers,
/// SDL2_mixer sound, links through the desktop's opener, the measured frame time.
class SdlPlatform final : public engine::Platform {
public:
    struct Settings {
        int width = 1280, height = 720;
        std::filesystem::path assetsDir;
        /// Write the frame `frames` to this PNG; frames then run at a fixed 60 per second and only that one
        /// is drawn, so the picture is the same on every machine.
        std::string screenshot;
        long long frames = -1;
        /// Write the session as a busline-sim script.
        std::string record;
        /// Play the player's part from this file (InputScript).
        std::string inputScript;
        bool sound = true;
        /// Draw every frame at full speed and report frame times and draw calls at the end (benchmarking).
        bool stats = false;
        engine::DeviceSettings device;
        std::filesystem::path storeLocation;
    };

    explicit SdlPlatform(Settings settings);
    /// Reads the input script, when there is one, once; false and `error` when it is refused.
    bool LoadInputScript(std::string& error);
    /// Opens the window and its renderers; false and `error` (one line) when there is no display or no
    /// OpenGL 3.3. Sound that cannot open is reported in `soundError` and the game plays silent.
    bool Open(std::string& error, std::string& soundError);
    /// After the run: writes the recording; false and `error` when it, or the screenshot, failed.
    bool Finish(std::string& error);

    bool PumpEvents(engine::World& world) override;
    void Present(engine::World& world) override;
    double NextFrameDelta() override;

    engine::AudioOutput& Audio() override { return m_audio; }
    engine::LinkOpener& Links() override { return m_links; }
    engine::DeviceSettings Device() const override { return m_settings.device; }
    std::filesystem::path StoreLocation() const override { return m_settings.storeLocation; }
    bool DrawsLooks() const override { return true; }

    /// Where the widget at `path` is on screen: the centre of its rectangle in window coordinates (what a
    /// pointer gives), as laid out for the last frame. False when a tap there would not reach it: it is not
    /// on an active canvas, an ad or the consent form covers the game, or another widget lies over it.
    bool WidgetCenter(engine::World& world, std::string_view path, float& x, float& y);
    /// Whether the box from (x0, y0) to (x1, y1) in window coordinates (y down) is free of the game: no
    /// banner on screen and no widget a banner must leave clear (buttons, fields, labels) as laid out for
    /// the last frame. The page puts its own controls only there.
    bool AreaClear(engine::World& world, float x0, float y0, float x1, float y1);

    /// Draw calls of the last drawn frame (the inspector and benchmarks read it).
    int DrawCalls() const { return m_drawCalls; }

private:
    class InputBridge;

    Settings m_settings;
    InputScript m_inputScript;
    bool m_bridged = false;
    SdlWindow m_window;
    SdlAudio m_audio;
#ifdef __EMSCRIPTEN__
    BrowserLinkOpener m_links;
#else
    engine::SpawnLinkOpener m_links{"xdg-open"};
#endif
    SceneRenderer m_scene;
    UiRenderer m_ui;
    UiPainter m_painter;
    Recorder m_recorder;
    Controls m_controls{&m_recorder};
    Overlays m_overlays;
    Inspector m_inspector;
    FrameStats m_stats;
    std::chrono::steady_clock::time_point m_stepStart, m_lastFixed, m_lastPresent;
    std::chrono::steady_clock::duration m_frameTime{};
    int m_fixedSteps = 0;
    DrawLists m_lists;
    engine::DebugDrawList m_debug; // refilled by the game's painters every drawn frame
    CameraRig m_rig;
    std::chrono::steady_clock::time_point m_last;
    bool m_started = false;
    double m_dt = 0;
    long long m_presented = 0;
    int m_drawCalls = 0;
    std::string m_failure;
    std::vector<double> m_frameMs, m_listsMs; // per drawn frame, with --stats
    std::vector<int> m_calls;
};

} // namespace window
