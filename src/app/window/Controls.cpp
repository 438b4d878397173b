/*
 * Turns SDL events into game input in two stages. Handle keeps the held state (keys, gamepad,
 * sensor, and the pressed, hovered and focused widgets) and queues one-off actions such as clicks
 * and slides. Apply then drains that queue into the world's widgets and derives driving, tilt,
 * horn and lights from the held state. Apart from the horn, what Apply sends is also written as
 * script steps when a recorder is active, so a session can be replayed.
 */
#include "app/window/Controls.h"

#include "app/window/Recorder.h"
#include "engine/audio/Audio.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/input/PlayerActions.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/PointerTrigger.h"
#include "engine/ui/Rect.h"
#include "engine/ui/Slider.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace window {

namespace {

// JSON's own escaping keeps a path or typed text with quotes or line breaks a single valid string
// inside a recorded step.
std::string Quoted(std::string_view text) {
    return nlohmann::json(std::string(text)).dump();
}

// Nine significant digits are enough to read back exactly the same float, so a replay gets the
// value that was sent.
std::string Num(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
    return buffer;
}

/// The on-screen driving button the object is, by its place among the scene's driving buttons.
enum class Pedal { None, Left, Right, Brake, Throttle };
// The parent's name is part of the test, so a widget called "Left" elsewhere in the scene is not
// taken for a pedal. Null gives None, which lets callers pass an empty reference's pointer.
Pedal PedalOf(const engine::GameObject* object) {
    if (!object || !object->Parent() || object->Parent()->Name() != "Controllerbuttons") return Pedal::None;
    const std::string& n = object->Name();
    if (n == "Left") return Pedal::Left;
    if (n == "Right") return Pedal::Right;
    if (n == "Brake") return Pedal::Brake;
    if (n == "Throttle") return Pedal::Throttle;
    return Pedal::None;
}

// Q/E lean: g at full lean (past the vehicle's full-lock tilt), and how fast the lean grows and settles.
constexpr float kKeyTiltFull = 0.6f;
// In g per second: from rest to the full 0.6 takes 0.6 s.
constexpr float kKeyTiltRate = 1.0f;
// Letting go from full lean takes 0.2 s.
constexpr float kKeyTiltReturn = 3.0f;

// Scales a raw axis to -1..1. Values under 0.12 count as zero, so a stick that rests slightly off
// centre does not steer: a raw 3000 is about 0.09 and gives 0. The clamp is for the lowest raw
// value, -32768, which would come out just below -1.
float Axis(SDL_GameController* pad, SDL_GameControllerAxis axis) {
    const float v = static_cast<float>(SDL_GameControllerGetAxis(pad, axis)) / 32767.0f;
    return std::fabs(v) < 0.12f ? 0.0f : std::clamp(v, -1.0f, 1.0f);
}

} // namespace

Controls::~Controls() {
    if (m_pad) SDL_GameControllerClose(m_pad);
}

// Returns false for a quit event and true for everything else, whether or not the event was used.
// Widgets are not touched here; what should happen to them is queued for Apply.
bool Controls::Handle(const SDL_Event& e, const std::vector<CanvasView>& canvases, int screenHeight) {
    switch (e.type) {
    case SDL_QUIT:
        return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool down = e.type == SDL_KEYDOWN;
        // While a field is being edited, keys belong to the text and do not reach m_keys, so
        // typing a "w" does not press the throttle.
        if (m_focused) {
            if (down && e.key.keysym.scancode == SDL_SCANCODE_BACKSPACE && !m_edit.empty()) {
                // Back over one whole UTF-8 sequence.
                std::size_t n = m_edit.size() - 1;
                // Continuation bytes have the form 10xxxxxx. For "é" (C3 A9) the loop starts at
                // A9, steps back to C3, and the resize drops both bytes.
                while (n > 0 && (static_cast<unsigned char>(m_edit[n]) & 0xC0) == 0x80)
                    --n;
                m_edit.resize(n);
            } else if (down && (e.key.keysym.scancode == SDL_SCANCODE_RETURN ||
                                e.key.keysym.scancode == SDL_SCANCODE_ESCAPE)) {
                // Escape keeps the edited text just as Return does; there is no way here to cancel
                // an edit.
                Commit();
            }
            return true;
        }
        m_keys[e.key.keysym.scancode] = down;
        // Auto-repeat is left out, so holding Escape queues one pause and not a stream of them.
        if (down && !e.key.repeat) {
            // By key position, so a layout without a keymap (a virtual display) still pauses.
            if (e.key.keysym.scancode == SDL_SCANCODE_ESCAPE) m_pending.push_back({Action::Pause, {}, 0, {}});
            if (e.key.keysym.scancode == SDL_SCANCODE_F1 || e.key.keysym.scancode == SDL_SCANCODE_GRAVE)
                m_inspector = true;
        }
        return true;
    }
    case SDL_TEXTINPUT:
        if (m_focused) m_edit += e.text.text;
        return true;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT)
            Press(static_cast<float>(e.button.x), static_cast<float>(e.button.y), canvases, screenHeight);
        return true;
    case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT)
            Release(static_cast<float>(e.button.x), static_cast<float>(e.button.y), canvases, screenHeight);
        return true;
    case SDL_MOUSEMOTION: {
        const float x = static_cast<float>(e.motion.x), y = static_cast<float>(e.motion.y);
        // The overlay is asked first. When it takes the motion, the hovered widget stays as it was
        // and no slider is dragged.
        if (m_overlay && m_overlay(x, y, (e.motion.state & SDL_BUTTON_LMASK) != 0)) return true;
        const engine::Component* hit = HitTest(canvases, x, y, screenHeight);
        m_hovered = engine::Ref<engine::GameObject>(hit ? &hit->gameObject() : nullptr);
        // The drag follows the pressed slider and not the widget under the pointer, so it goes on
        // when the pointer slips off.
        if (m_pressed && m_pressed->GetComponent<engine::Slider>()) Drag(x, canvases, screenHeight);
        return true;
    }
    case SDL_CONTROLLERDEVICEADDED:
        // One gamepad is used at a time; others plugged in meanwhile are ignored. SDL gives a
        // device index in this event but an instance id in the removal event, hence the different
        // lookup there.
        if (!m_pad) m_pad = SDL_GameControllerOpen(e.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (m_pad && SDL_GameControllerFromInstanceID(e.cdevice.which) == m_pad) {
            SDL_GameControllerClose(m_pad);
            m_pad = nullptr;
            // Apply refreshes these only while a pad is open, so without the reset the last stick
            // and trigger positions would go on driving.
            m_padSteer = m_padThrottle = m_padBrake = 0;
            m_padHandbrake = false;
        }
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
        if (e.cbutton.button == SDL_CONTROLLER_BUTTON_START) m_pending.push_back({Action::Pause, {}, 0, {}});
        return true;
    case SDL_SENSORUPDATE: {
        // Device acceleration in m/s²; the game reads g.
        m_hasSensor = true;
        // A reading of 4.905 becomes 0.5. Once a sensor has reported, Apply takes the tilt from it
        // and no longer from keys or stick.
        m_sensorTiltX = e.sensor.data[0] / 9.81f;
        m_sensorTiltY = e.sensor.data[1] / 9.81f;
        return true;
    }
    default:
        return true;
    }
}

void Controls::Press(float x, float y, const std::vector<CanvasView>& canvases, int screenHeight) {
    if (m_overlay && m_overlay(x, y, true)) return;
    const engine::Component* hit = HitTest(canvases, x, y, screenHeight);
    // Pressing anywhere outside the focused field ends the edit, and this has to come before the
    // return below so that empty space counts too.
    if (m_focused && (!hit || &hit->gameObject() != m_focused.get())) Commit();
    if (!hit) return;
    engine::GameObject& object = hit->gameObject();
    // Remembered until the release: Wanted reads it to see which pedal is held, and Drag to know
    // which slider to move.
    m_pressed = engine::Ref<engine::GameObject>(&object);
    if (object.GetComponent<engine::PointerTrigger>())
        m_pending.push_back({Action::PointerDown, m_pressed, 0, {}});
    // The slider jumps to the pointer on the press itself, before any motion.
    if (object.GetComponent<engine::Slider>()) Drag(x, canvases, screenHeight);
}

void Controls::Release(float x, float y, const std::vector<CanvasView>& canvases, int screenHeight) {
    if (m_overlay && m_overlay(x, y, false)) {
        m_pressed = {};
        return;
    }
    // Taken out before m_pressed is cleared, so that each return below leaves nothing pressed.
    engine::GameObject* pressed = m_pressed.get();
    m_pressed = {};
    if (!pressed) return;
    // A spring-loaded slider (the steering wheel) turns back once let go, wherever the pointer is.
    if (auto* slider = pressed->GetComponent<engine::Slider>(); slider && slider->Held())
        m_pending.push_back({Action::SliderRelease, engine::Ref<engine::GameObject>(pressed), 0, {}});
    // Sent to the widget that got the press even if the pointer has moved off it, so that a down
    // is matched by an up.
    if (pressed->GetComponent<engine::PointerTrigger>())
        m_pending.push_back({Action::PointerUp, engine::Ref<engine::GameObject>(pressed), 0, {}});
    const engine::Component* hit = HitTest(canvases, x, y, screenHeight);
    if (!hit || &hit->gameObject() != pressed) return; // released elsewhere: no click
    if (auto* field = pressed->GetComponent<engine::InputField>()) {
        if (field->Interactable()) {
            m_focused = engine::Ref<engine::GameObject>(pressed);
            // Editing works on a copy; the field itself changes when the Type action queued by
            // Commit is applied.
            m_edit = field->GetText();
            SDL_StartTextInput();
        }
        return;
    }
    // Pedals act through Wanted for as long as they are pressed, so they get no click on top.
    if (pressed->GetComponent<engine::Button>() && PedalOf(pressed) == Pedal::None)
        m_pending.push_back({Action::Click, engine::Ref<engine::GameObject>(pressed), 0, {}});
}

// Maps the pointer's x to a slider value. With a slider from pixel 100 to 300 and a range of 0 to
// 10, x = 150 gives t = 0.25 and the value 2.5, while x = 400 is clamped to 10.
void Controls::Drag(float x, const std::vector<CanvasView>& canvases, int screenHeight) {
    engine::GameObject* object = m_pressed.get();
    if (!object) return;
    auto* slider = object->GetComponent<engine::Slider>();
    auto* rect = object->GetComponent<engine::Rect>();
    if (!slider || !rect) return;
    for (const CanvasView& view : canvases) {
        // The slider's area has to be converted with the view of the canvas that holds it.
        if (!object->IsChildOf(*view.canvas)) continue;
        const ScreenRect r = ToScreen(rect->Area(), view, screenHeight);
        // A slider without width has no position to work out, and the division below would be by
        // zero.
        if (r.x1 <= r.x0) return;
        const float t = std::clamp((x - r.x0) / (r.x1 - r.x0), 0.0f, 1.0f);
        const float value = slider->MinValue() + t * (slider->MaxValue() - slider->MinValue());
        m_pending.push_back({Action::Slide, m_pressed, value, {}});
        return;
    }
}

// The text is queued before the focus is dropped, because the action needs the reference to the
// field.
void Controls::Commit() {
    if (m_focused) m_pending.push_back({Action::Type, m_focused, 0, m_edit});
    m_focused = {};
    SDL_StopTextInput();
}

// A snapshot for drawing. The caret follows the fraction of the second: on at 12.3, off at 12.7.
PointerState Controls::Pointer(double realTime) const {
    PointerState p;
    p.hovered = m_hovered.get();
    p.pressed = m_pressed.get();
    p.focused = m_focused.get();
    p.caretOn = std::fmod(realTime, 1.0) < 0.55;
    p.editText = m_edit;
    return p;
}

// The fields are the inside of a JSON object without its braces. Nothing happens without an active
// recorder, so callers need not check.
void Controls::Record(long long frame, const std::string& fields) {
    if (m_recorder && m_recorder->Active()) m_recorder->Add(frame, fields);
}

// Combines the sources of driving input from the held state. For throttle and brake the strongest
// source wins; steering adds up, so left and right together cancel out, and a right key with the
// stick at 0.5 makes 1.5, clamped to 1.
engine::DriveInput Controls::Wanted() const {
    auto key = [&](SDL_Scancode a, SDL_Scancode b) { return m_keys[a] || m_keys[b]; };
    engine::DriveInput d;
    const Pedal pedal = PedalOf(m_pressed.get());
    d.throttle = std::max({key(SDL_SCANCODE_W, SDL_SCANCODE_UP) ? 1.0f : 0.0f, m_padThrottle,
                           pedal == Pedal::Throttle ? 1.0f : 0.0f});
    d.brake = std::max({key(SDL_SCANCODE_S, SDL_SCANCODE_DOWN) ? 1.0f : 0.0f, m_padBrake,
                        m_keys[SDL_SCANCODE_SPACE] ? 1.0f : 0.0f, pedal == Pedal::Brake ? 1.0f : 0.0f});
    float steer = (key(SDL_SCANCODE_D, SDL_SCANCODE_RIGHT) ? 1.0f : 0.0f) -
                  (key(SDL_SCANCODE_A, SDL_SCANCODE_LEFT) ? 1.0f : 0.0f) + m_padSteer;
    if (pedal == Pedal::Left) steer -= 1;
    if (pedal == Pedal::Right) steer += 1;
    if (m_wheelHeld) steer += m_wheelSteer;
    d.steer = std::clamp(steer, -1.0f, 1.0f);
    // Space works both as full brake, above, and as handbrake.
    d.handbrake = m_keys[SDL_SCANCODE_SPACE] || m_padHandbrake;
    return d;
}

// Queued widget actions go first, in the order they came in, and the held controls follow. The
// frame number is used for the recorded steps.
void Controls::Apply(engine::World& world, long long frame) {
    // Sticks and triggers are polled here, since Handle takes no axis events.
    if (m_pad) {
        m_padSteer = Axis(m_pad, SDL_CONTROLLER_AXIS_LEFTX);
        m_padThrottle = std::max(0.0f, Axis(m_pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        m_padBrake = std::max(0.0f, Axis(m_pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        m_padHandbrake = SDL_GameControllerGetButton(m_pad, SDL_CONTROLLER_BUTTON_A) != 0;
    }
    for (Action& a : m_pending) {
        // The target may be gone since the action was queued, so the cases below skip a null
        // object.
        engine::GameObject* object = a.object.get();
        switch (a.kind) {
        case Action::Pause: {
            // The game says what pausing presses; the press is the script step's, so a replay sees it too.
            engine::GameObject* button = world.Local<engine::PlayerActions>().TargetOf("pause", world);
            if (auto* b = button ? button->GetComponent<engine::Button>() : nullptr) {
                // Recorded ahead of the press, while the button and its path are sure to be there
                // still.
                Record(frame, "\"do\": \"click\", \"object\": " + Quoted(button->Path()));
                b->Click();
            }
            break;
        }
        case Action::Click:
            if (!object) break;
            Record(frame, "\"do\": \"click\", \"object\": " + Quoted(object->Path()));
            // The same presses the script step makes, so a replay sees the same events.
            for (engine::Button* b : object->GetComponents<engine::Button>()) {
                engine::Ref<engine::Button> ref(b);
                // The object is tested again on each turn, since an earlier button's click may
                // have removed it.
                if (a.object && ref) ref->Click();
            }
            break;
        case Action::PointerDown:
        case Action::PointerUp:
            if (!object) break;
            if (auto* t = object->GetComponent<engine::PointerTrigger>()) {
                const bool down = a.kind == Action::PointerDown;
                Record(frame, std::string("\"do\": \"") + (down ? "pointer_down" : "pointer_up") +
                                  "\", \"object\": " + Quoted(object->Path()));
                t->Fire(down ? engine::PointerEvent::Down : engine::PointerEvent::Up);
            }
            break;
        case Action::Slide:
            if (!object) break;
            // A drag queues a slide per mouse motion; those that would not change the value are
            // neither recorded nor applied.
            if (auto* s = object->GetComponent<engine::Slider>(); s && s->Value() != a.value) {
                Record(frame, "\"do\": \"slide\", \"object\": " + Quoted(object->Path()) +
                                  ", \"value\": " + Num(a.value));
                s->Slide(a.value);
            }
            break;
        case Action::Type:
            if (!object) break;
            if (auto* f = object->GetComponent<engine::InputField>()) {
                Record(frame, "\"do\": \"type\", \"object\": " + Quoted(object->Path()) +
                                  ", \"text\": " + Quoted(a.text));
                f->Type(a.text);
            }
            break;
        case Action::SliderRelease:
            if (!object) break;
            if (auto* slider = object->GetComponent<engine::Slider>()) {
                Record(frame, "\"do\": \"call\", \"object\": " + Quoted(object->Path()) +
                                  ", \"component\": \"Slider\", \"op\": \"Release\"");
                slider->Release();
            }
            break;
        case Action::Lights:
            break;
        }
    }
    m_pending.clear();

    engine::InputSystem* input = world.GetSystem<engine::InputSystem>();
    // Without an input system the horn and lights below are skipped as well.
    if (!input) return;
    // An edit in progress lets go of the pedals and the wheel.
    const engine::DriveInput wanted = m_focused ? engine::DriveInput{} : Wanted();
    // Sent on change only: holding W over many frames makes one step when it goes down and one
    // when it comes up.
    if (!(wanted == m_sent)) {
        m_sent = wanted;
        Record(frame, "\"do\": \"drive\", \"throttle\": " + Num(wanted.throttle) +
                          ", \"brake\": " + Num(wanted.brake) + ", \"steer\": " + Num(wanted.steer) +
                          ", \"handbrake\": " + (wanted.handbrake ? "true" : "false"));
        input->SetDrive(wanted);
    }

    // Tilt: the device's sensor where there is one, else the gamepad's stick or Q/E lean the screen. Keys
    // lean it gradually, as a hand would, so the vehicle's dead zone and ramp turn a tap into a nudge.
    engine::Vec3 tilt{0, 0, -1};
    if (m_hasSensor) {
        tilt = {m_sensorTiltX, m_sensorTiltY, -1};
    } else {
        const float keys = (m_keys[SDL_SCANCODE_E] ? 1.0f : 0.0f) - (m_keys[SDL_SCANCODE_Q] ? 1.0f : 0.0f);
        // Unscaled time keeps the lean independent of the game's time scale. The cap of 0.1 s
        // limits what one long frame can add to 0.1 g.
        const float dt = std::clamp(static_cast<float>(world.Time().unscaledDeltaTime), 0.0f, 0.1f);
        const float target = keys * kKeyTiltFull;
        // The slow rate applies when the lean grows further to the side it is already on, or
        // starts from zero. Pressing Q at a lean of 0.3 makes the product negative, so the lean
        // first runs back at the fast rate and slows down after crossing zero.
        const float rate =
            keys * m_keyTilt >= 0 && std::abs(target) > std::abs(m_keyTilt) ? kKeyTiltRate : kKeyTiltReturn;
        // The min and max stop the lean exactly at the target, so it does not swing around it.
        m_keyTilt = m_keyTilt < target ? std::min(target, m_keyTilt + rate * dt)
                                       : std::max(target, m_keyTilt - rate * dt);
        // Few distinct values, so a recording holds few tilt steps.
        const float keyTilt = std::round(m_keyTilt * 50.0f) / 50.0f;
        // Keys and stick add up: both at full would make 1.2, hence the clamp.
        tilt.x = std::clamp(keyTilt + m_padSteer * kKeyTiltFull, -1.0f, 1.0f);
    }
    if (!(tilt == m_sentTilt)) {
        m_sentTilt = tilt;
        Record(frame, "\"do\": \"tilt\", \"x\": " + Num(tilt.x) + ", \"y\": " + Num(tilt.y) +
                          ", \"z\": " + Num(tilt.z));
        input->SetTilt(tilt);
    }

    // The horn sounds for as long as H is held, where the game says there is one to sound (while driving).
    if (auto* audio = world.GetSystem<engine::AudioSystem>()) {
        // Asked on each call, so the horn also stops when the game no longer offers a target or a
        // field gets the focus, even with H still down.
        const bool horn = !m_focused && m_keys[SDL_SCANCODE_H] &&
                          world.Local<engine::PlayerActions>().TargetOf("horn", world);
        // m_horn is the playing cue's handle, with 0 for silence. If PlayCue gives 0, the next
        // call tries again while H is held.
        if (horn && !m_horn) {
            m_horn = audio->PlayCue("Horn", 0.9f, true);
        } else if (!horn && m_horn) {
            audio->StopCue(m_horn);
            m_horn = 0;
        }
    }

    // Lights and reverse: L held presses the scene's lights trigger for as long as it is held.
    const bool lights = !m_focused && (m_keys[SDL_SCANCODE_L] || m_keys[SDL_SCANCODE_R]);
    // L and R share one state, so pressing R while L is down sends nothing new; the up event
    // follows when both are released.
    if (lights != m_lightsSent) {
        // Updated before the target is looked up, so a change made where the scene has no lights
        // target is not sent later.
        m_lightsSent = lights;
        if (engine::GameObject* o = world.Local<engine::PlayerActions>().TargetOf("lights", world)) {
            if (auto* t = o->GetComponent<engine::PointerTrigger>()) {
                Record(frame, std::string("\"do\": \"") + (lights ? "pointer_down" : "pointer_up") +
                                  "\", \"object\": " + Quoted(o->Path()));
                t->Fire(lights ? engine::PointerEvent::Down : engine::PointerEvent::Up);
            }
        }
    }
}

} // namespace window
