#include "app/window/SdlPlatform.h"

#include "app/common/ScreenLayout.h"
#include "engine/core/GameObject.h"
#include "engine/core/System.h"
#include "engine/core/World.h"
#include "engine/sim/SdkServices.h"
#include "engine/sim/SimAdNetwork.h"
#include "engine/ui/Rect.h"

#include <algorithm>
#include <cstdio>

namespace window {

namespace {

int Scaled(Sint32 v, double ratio) {
    return static_cast<int>(static_cast<double>(v) * ratio);
}

void ScaleToDrawable(SDL_Event& e, double ratioX, double ratioY) {
    if (ratioX == 1.0 && ratioY == 1.0) return;
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        e.button.x = Scaled(e.button.x, ratioX);
        e.button.y = Scaled(e.button.y, ratioY);
    } else if (e.type == SDL_MOUSEMOTION) {
        e.motion.x = Scaled(e.motion.x, ratioX);
        e.motion.y = Scaled(e.motion.y, ratioY);
        e.motion.xrel = Scaled(e.motion.xrel, ratioX);
        e.motion.yrel = Scaled(e.motion.yrel, ratioY);
    }
}

} // namespace

/// Hands the player's input to the game where a script's steps run (services begin the frame), so a
/// recording replayed headless sees every input at the same point of the same frame.
class SdlPlatform::InputBridge final : public engine::System {
public:
    explicit InputBridge(SdlPlatform& platform) : m_platform(platform) {}
    void BeginFrame(engine::World& world) override {
        m_platform.m_overlays.Apply(world, m_platform.m_controls, m_platform.m_recorder, world.Frame());
        m_platform.m_controls.Apply(world, world.Frame());
        // Last of the systems in a frame, so the fixed steps are timed from here to its last FixedStep.
        m_platform.m_fixedSteps = 0;
        m_platform.m_stepStart = m_platform.m_lastFixed = std::chrono::steady_clock::now();
    }
    void FixedStep(engine::World&, double) override {
        ++m_platform.m_fixedSteps;
        m_platform.m_lastFixed = std::chrono::steady_clock::now();
    }

private:
    SdlPlatform& m_platform;
};

SdlPlatform::SdlPlatform(Settings settings) : m_settings(std::move(settings)) {
    if (!m_settings.record.empty()) m_recorder.Start(m_settings.record);
    m_controls.SetOverlay([this](float x, float y, bool down) { return m_overlays.Pointer(x, y, down); });
}

bool SdlPlatform::LoadInputScript(std::string& error) {
    return m_settings.inputScript.empty() || m_inputScript.Load(m_settings.inputScript, error);
}

bool SdlPlatform::Open(std::string& error, std::string& soundError) {
    const bool screenshot = !m_settings.screenshot.empty();
    if (!m_window.Open(m_settings.width, m_settings.height, !screenshot, error)) return false;
    if (!m_scene.Init(m_settings.assetsDir, error) || !m_ui.Init(m_settings.assetsDir, error) ||
        !m_painter.Init(m_ui, error))
        return false;
    if (m_settings.sound && !m_audio.Open(soundError)) soundError += "; playing silent";
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
    // A device's accelerometer, where SDL has one, tilts the bus.
    for (int i = 0; i < SDL_NumSensors(); ++i) {
        if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
            SDL_SensorOpen(i);
            break;
        }
    }
    return true;
}

bool SdlPlatform::PumpEvents(engine::World& world) {
    int w = 0, h = 0;
    m_window.Size(w, h);
    const auto& canvases = m_ui.Layout(world, w, h);
    // Added after every service (and where a script's runner would be), on the first frame.
    if (!m_bridged) world.AddSystem<InputBridge>(*this), m_bridged = true;
    m_inputScript.Push(world.Frame() + 1);
    // Pointer positions come in window coordinates and the canvases are laid out in drawable pixels: the two
    // differ wherever the pixel ratio is above 1 (every phone, a HiDPI desktop).
    int windowW = 0, windowH = 0;
    SDL_GetWindowSize(m_window.Handle(), &windowW, &windowH);
    const double ratioX = windowW > 0 ? static_cast<double>(w) / windowW : 1.0;
    const double ratioY = windowH > 0 ? static_cast<double>(h) / windowH : 1.0;
    SDL_Event event;
    bool running = true;
    while (SDL_PollEvent(&event)) {
        ScaleToDrawable(event, ratioX, ratioY);
        // The inspector's key always reaches the toggle, even while a field of the inspector has the keys.
        const bool toggleKey = event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_F1;
        if (!toggleKey && m_inspector.Handle(event)) continue;
        if (!m_controls.Handle(event, canvases, h)) running = false;
    }
    if (m_controls.TakeInspectorToggle()) {
        std::string error;
        if (!m_inspector.Toggle(m_window.Handle(), world, error))
            std::fprintf(stderr, "busline: %s\n", error.c_str());
    }
    return running;
}

bool SdlPlatform::WidgetCenter(engine::World& world, std::string_view path, float& x, float& y) {
    const engine::GameObject* object = world.Find(path);
    if (!object || !object->ActiveInHierarchy()) return false;
    const auto* rect = object->GetComponent<engine::Rect>();
    if (!rect) return false;
    int w = 0, h = 0;
    m_window.Size(w, h);
    int windowW = 0, windowH = 0;
    SDL_GetWindowSize(m_window.Handle(), &windowW, &windowH);
    const auto& canvases = m_ui.Layout(world, w, h);
    for (const CanvasView& view : canvases) {
        for (const engine::GameObject* o = object; o; o = o->Parent()) {
            if (o != view.canvas) continue;
            const ScreenRect r = ToScreen(rect->Area(), view, h);
            const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
            if (m_overlays.Covering()) return false;
            const engine::Component* hit = HitTest(canvases, cx, cy, h);
            if (!hit || &hit->gameObject() != object) return false;
            x = cx * static_cast<float>(windowW) / static_cast<float>(w > 0 ? w : 1);
            y = cy * static_cast<float>(windowH) / static_cast<float>(h > 0 ? h : 1);
            return true;
        }
    }
    return false;
}

namespace {

bool Overlap(const ScreenRect& a, const ScreenRect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

bool WidgetIn(const engine::GameObject& object, const CanvasView& view, const ScreenRect& box, int height) {
    if (!object.ActiveInHierarchy()) return false;
    if (const auto* rect = object.GetComponent<engine::Rect>();
        rect && app::Guarded(object, view.width, view.height) &&
        Overlap(ToScreen(rect->Area(), view, height), box))
        return true;
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        if (WidgetIn(*object.Child(i), view, box, height)) return true;
    return false;
}

} // namespace

bool SdlPlatform::AreaClear(engine::World& world, float x0, float y0, float x1, float y1) {
    int w = 0, h = 0;
    m_window.Size(w, h);
    int windowW = 0, windowH = 0;
    SDL_GetWindowSize(m_window.Handle(), &windowW, &windowH);
    const float sx = static_cast<float>(w) / static_cast<float>(windowW > 0 ? windowW : 1);
    const float sy = static_cast<float>(h) / static_cast<float>(windowH > 0 ? windowH : 1);
    const ScreenRect box{x0 * sx, y0 * sy, x1 * sx, y1 * sy};
    if (auto* sdk = world.GetSystem<engine::SdkServices>()) {
        bool banner = false;
        sdk->SimAds().ForEachVisibleBanner([&](const engine::SimAdNetwork::BannerInfo& b) {
            const engine::RectArea r = app::BannerArea(b.size, b.position, w, h);
            const float top = static_cast<float>(h) - r.y - r.height; // banner areas are y up
            banner = banner || Overlap({r.x, top, r.x + r.width, top + r.height}, box);
        });
        if (banner) return false;
    }
    for (const CanvasView& view : m_ui.Layout(world, w, h)) {
        for (std::size_t i = 0; i < view.canvas->ChildCount(); ++i)
            if (WidgetIn(*view.canvas->Child(i), view, box, h)) return false;
    }
    return true;
}

double SdlPlatform::NextFrameDelta() {
    auto now = std::chrono::steady_clock::now();
#ifdef __EMSCRIPTEN__
    // The browser's animation frames pace the page; a wait here would spin its only thread.
    constexpr bool kPaced = true;
#else
    constexpr bool kPaced = false;
#endif
    if (!kPaced && m_settings.screenshot.empty() && m_started && !m_settings.stats) {
        // At most 60 frames a second where the display does not pace the swaps (a virtual one).
        const double spent = std::chrono::duration<double>(now - m_last).count();
        if (spent < 1.0 / 60.0) {
            SDL_Delay(static_cast<Uint32>((1.0 / 60.0 - spent) * 1000.0) + 1);
            now = std::chrono::steady_clock::now();
        }
    }
    double dt = 1.0 / 60.0;
    if (m_settings.screenshot.empty() && m_started) dt = std::chrono::duration<double>(now - m_last).count();
    m_started = true;
    m_last = now;
    // A stall (a window drag, a debugger, a minimised window) must not become one giant step.
    m_dt = std::clamp(dt, 0.0, 0.1);
    m_recorder.FrameTime(m_dt);
    return m_dt;
}

void SdlPlatform::Present(engine::World& world) {
    ++m_presented;
    const auto presented = std::chrono::steady_clock::now();
    if (m_presented > 1) m_frameTime = presented - m_lastPresent;
    m_lastPresent = presented;
    const ViewPose view = m_rig.Update(world, m_dt);
    const bool screenshot = !m_settings.screenshot.empty();
    const bool minimised = (SDL_GetWindowFlags(m_window.Handle()) & SDL_WINDOW_MINIMIZED) != 0;
    if (minimised) {
        // Nothing to show; the game goes on and is all there when the window comes back.
        SDL_Delay(10);
        return;
    }
    if (screenshot && m_presented != m_settings.frames) return;
    int w = 0, h = 0;
    m_window.Size(w, h);
    const auto start = std::chrono::steady_clock::now();
    m_lists.Build(world);
    world.Local<engine::DebugDraw>().Paint(world, m_debug);
    AddDebugBoxes(m_lists, m_debug);
    const auto listed = std::chrono::steady_clock::now();
    m_drawCalls = m_scene.Draw(m_lists, view, w, h);
    // The frame may have opened a panel since the events were read: lay out what is shown now.
    m_ui.Layout(world, w, h);
    m_ui.QueueWidgets(m_controls.Pointer(world.Time().unscaledTime));
    m_overlays.Draw(m_ui, world, m_debug, w, h);
    m_drawCalls += m_painter.Flush(m_ui, w, h);
    if (m_inspector.Visible()) {
        const auto now = std::chrono::steady_clock::now();
        auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        m_stats.frameMs = ms(m_frameTime);
        m_stats.physicsMs = ms(m_lastFixed - m_stepStart);
        m_stats.fixedSteps = m_fixedSteps;
        m_stats.drawMs = ms(now - start);
        m_stats.drawCalls = m_drawCalls;
        m_inspector.Draw(world, m_stats);
    }
    if (screenshot) {
        std::string error;
        if (!m_window.WritePng(m_settings.screenshot, error)) m_failure = error;
    }
    m_window.Swap();
    if (m_settings.stats) {
        glFinish(); // the software renderer's work counts too
        const auto end = std::chrono::steady_clock::now();
        m_frameMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        m_listsMs.push_back(std::chrono::duration<double, std::milli>(listed - start).count());
        m_calls.push_back(m_drawCalls);
    }
}

namespace {
template <class T> T Median(std::vector<T> v) {
    if (v.empty()) return T{};
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}
} // namespace

bool SdlPlatform::Finish(std::string& error) {
    if (m_settings.stats && !m_frameMs.empty()) {
        std::printf("busline stats: %zu frames drawn at %dx%d: median draw %.3f ms (max %.3f), median draw "
                    "lists %.4f ms, median draw calls %d (max %d)\n",
                    m_frameMs.size(), m_settings.width, m_settings.height, Median(m_frameMs),
                    *std::max_element(m_frameMs.begin(), m_frameMs.end()), Median(m_listsMs), Median(m_calls),
                    *std::max_element(m_calls.begin(), m_calls.end()));
    }
    if (!m_settings.screenshot.empty() && m_presented < m_settings.frames && m_failure.empty())
        m_failure = "the run ended after " + std::to_string(m_presented) + " frames, before the screenshot";
    if (m_recorder.Active() && !m_recorder.Write(error)) return false;
    if (!m_failure.empty()) {
        error = m_failure;
        return false;
    }
    return true;
}

} // namespace window
