/*
 * Turns a JSON script into SDL events sorted by frame and hands them out as frames come due.
 * Loading checks each step into a local list and installs it at the end, so one bad step means
 * nothing is played. Playback walks the sorted list with the cursor `m_next`, which moves forward
 * until the next load; frames should therefore be asked for in rising order.
 */
#include "app/window/InputScript.h"

#include "engine/core/Files.h"
#include "engine/core/JsonDepth.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace window {

namespace {

// Far beyond any session (about 500 years at 60 frames a second), far below where frame + 1 overflows.
constexpr long long kMaxFrame = 1'000'000'000'000LL;
// Pointer positions in pixels; a window is never near this wide.
constexpr double kMaxPixel = 1'000'000;

} // namespace

bool InputScript::Load(const std::string& file, std::string& error) {
    std::string text;
    if (!engine::ReadWholeFile(file, text, error, "input script")) return false;
    return LoadText(text, file, error);
}

bool InputScript::LoadText(const std::string& text, const std::string& name, std::string& error) {
    // The old script goes before any check, so a failure below leaves an empty script.
    m_entries.clear();
    m_next = 0;
    const std::string shape =
        name +
        ": an input script is a JSON array of {\"frame\", and \"key\"/\"down\", \"click\" or \"quit\"}";
    // Nesting is checked on the raw text, before the parser builds anything from it.
    if (std::string why; !engine::JsonDepthWithin(text, why)) {
        error = name + ": " + why;
        return false;
    }
    // The last argument turns exceptions off; malformed text comes back as a discarded value
    // instead.
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) {
        error = shape;
        return false;
    }
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const auto& step = doc[i];
        const std::string where = name + ": entry " + std::to_string(i + 1);
        const nlohmann::json* frameValue =
            step.is_object() && step.contains("frame") ? &step["frame"] : nullptr;
        if (!frameValue || !frameValue->is_number_integer()) {
            error = where + " needs a whole \"frame\"";
            return false;
        }
        // Compared in the type it was parsed as: 18446744073709551615 read as a signed number
        // would turn into -1. Fractions, and even 30.0, were already refused above as not being
        // integers.
        const bool inRange =
            frameValue->is_number_unsigned()
                ? frameValue->get<unsigned long long>() <= static_cast<unsigned long long>(kMaxFrame)
                : frameValue->get<long long>() >= 0 && frameValue->get<long long>() <= kMaxFrame;
        if (!inRange) {
            error = where + ": \"frame\" must be 0 to " + std::to_string(kMaxFrame);
            return false;
        }
        const long long frame = frameValue->get<long long>();
        // A missing key gives the fallback and succeeds; failure means the key is there but is not
        // a boolean.
        auto flag = [&](const char* key, bool fallback, bool& out) {
            if (!step.contains(key)) {
                out = fallback;
                return true;
            }
            if (!step[key].is_boolean()) {
                error = where + ": \"" + key + "\" must be true or false";
                return false;
            }
            out = step[key].get<bool>();
            return true;
        };
        if (step.contains("key")) {
            // SDL gives the same unknown code for a name it does not recognise, so the one check
            // below covers both a wrong type and a wrong name.
            const SDL_Scancode code = step["key"].is_string()
                                          ? SDL_GetScancodeFromName(step["key"].get<std::string>().c_str())
                                          : SDL_SCANCODE_UNKNOWN;
            if (code == SDL_SCANCODE_UNKNOWN) {
                error = where + ": unknown \"key\"";
                return false;
            }
            bool down = true;
            if (!flag("down", true, down)) return false;
            Entry e{frame, {}};
            e.event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.event.key.keysym.scancode = code;
            e.event.key.keysym.sym = SDL_GetKeyFromScancode(code);
            entries.push_back(e);
        } else if (step.contains("click")) {
            const auto& at = step["click"];
            auto pixel = [&](std::size_t k) {
                return at[k].is_number() && std::fabs(at[k].get<double>()) <= kMaxPixel;
            };
            // The order matters: `pixel` indexes the array, so type and length have to be settled
            // first.
            if (!at.is_array() || at.size() != 2 || !pixel(0) || !pixel(1)) {
                error = where + ": \"click\" needs [x, y] in pixels, each within " +
                        std::to_string(static_cast<long long>(kMaxPixel));
                return false;
            }
            // Pressed on its frame, let go on the next, as a finger would.
            for (int up = 0; up < 2; ++up) {
                Entry e{frame + up, {}};
                e.event.type = up ? SDL_MOUSEBUTTONUP : SDL_MOUSEBUTTONDOWN;
                e.event.button.button = SDL_BUTTON_LEFT;
                e.event.button.state = up ? SDL_RELEASED : SDL_PRESSED;
                // Halves round away from zero, so 640.5 becomes 641; the limit checked above keeps
                // the result within Sint32.
                e.event.button.x = static_cast<Sint32>(std::lround(at[0].get<double>()));
                e.event.button.y = static_cast<Sint32>(std::lround(at[1].get<double>()));
                entries.push_back(e);
            }
        } else {
            bool quit = false;
            if (!flag("quit", false, quit)) return false;
            // An explicit "quit": false is refused like a missing one, since the step would then
            // do nothing.
            if (!quit) {
                error = where + " needs \"key\", \"click\" or \"quit\"";
                return false;
            }
            Entry e{frame, {}};
            e.event.type = SDL_QUIT;
            entries.push_back(e);
        }
    }
    // Stable, so steps on one frame keep their file order. With clicks listed for frames 10 and
    // 11, the release of the first lands on 11 ahead of the second press.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.frame < b.frame; });
    m_entries = std::move(entries);
    return true;
}

std::size_t InputScript::TakeDue(long long frame, std::vector<SDL_Event>& out) {
    const std::size_t before = out.size();
    // Entries from skipped frames are still delivered: with steps at 30 and 60, asking for 45
    // gives the first and asking for 90 the second.
    while (m_next < m_entries.size() && m_entries[m_next].frame <= frame)
        out.push_back(m_entries[m_next++].event);
    return out.size() - before;
}

void InputScript::Push(long long frame) {
    // A member rather than a local, so its storage is reused from frame to frame.
    m_due.clear();
    TakeDue(frame, m_due);
    for (SDL_Event& e : m_due)
        SDL_PushEvent(&e);
}

} // namespace window
