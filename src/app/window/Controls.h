#pragma once

#include "app/window/UiRenderer.h"
#include "engine/core/Object.h"
#include "engine/input/Input.h"

#include <SDL2/SDL.h>
#include <functional>
#include <string>
#include <vector>

namespace engine {
class World;
class GameObject;
} // namespace engine

namespace window {

class Recorder;

/// Where the window's own overlays take the pointer (ads, the steering wheel); asked before the widgets.
using OverlayHit = std::function<bool(float x, float y, bool down)>;

/// Turns keyboard, mouse, touch and game controller into what the game sees: driving inputs, tilt, and
/// presses of widgets. Events are gathered between frames and reach the game just before the next one,
/// where a recording notes them as script steps of that frame.
class Controls {
public:
    explicit Controls(Recorder* recorder) : m_recorder(recorder) {}
    ~Controls();

    /// False when the player closes the window.
    bool Handle(const SDL_Event& event, const std::vector<CanvasView>& canvases, int screenHeight);
    /// Sends what changed to the game; `frame` is the frame about to run.
    void Apply(engine::World& world, long long frame);
    /// Whether the scene shows the on-screen steering wheel's place (the wheel scheme is on).
    void SetWheelSteer(float steer, bool held) {
        m_wheelSteer = steer;
        m_wheelHeld = held;
    }
    void SetOverlay(OverlayHit hit) { m_overlay = std::move(hit); }

    PointerState Pointer(double realTime) const;
    const std::string& EditText() const { return m_edit; }
    /// The inspector key was pressed since the last call.
    bool TakeInspectorToggle() {
        const bool t = m_inspector;
        m_inspector = false;
        return t;
    }

private:
    struct Action {
        enum Kind { Click, PointerDown, PointerUp, Slide, SliderRelease, Type, Pause, Lights } kind;
        engine::Ref<engine::GameObject> object;
        float value = 0;
        std::string text;
    };

    void Press(float x, float y, const std::vector<CanvasView>& canvases, int screenHeight);
    void Release(float x, float y, const std::vector<CanvasView>& canvases, int screenHeight);
    void Drag(float x, const std::vector<CanvasView>& canvases, int screenHeight);
    void Commit();
    void Record(long long frame, const std::string& fields);
    engine::DriveInput Wanted() const;

    Recorder* m_recorder;
    OverlayHit m_overlay;
    std::vector<Action> m_pending;
    engine::Ref<engine::GameObject> m_pressed;
    engine::Ref<engine::GameObject> m_hovered;
    engine::Ref<engine::GameObject> m_focused;
    std::string m_edit;
    bool m_keys[SDL_NUM_SCANCODES] = {};
    float m_padSteer = 0, m_padThrottle = 0, m_padBrake = 0;
    bool m_padHandbrake = false;
    float m_wheelSteer = 0;
    bool m_wheelHeld = false;
    float m_sensorTiltX = 0, m_sensorTiltY = 0;
    float m_keyTilt = 0; // Q/E lean, g
    bool m_hasSensor = false;
    engine::DriveInput m_sent{};
    engine::Vec3 m_sentTilt{0, 0, -1};
    bool m_lightsHeld = false, m_lightsSent = false;
    std::uint64_t m_horn = 0; // the horn's voice while it sounds
    bool m_inspector = false;
    SDL_GameController* m_pad = nullptr;
};

} // namespace window
