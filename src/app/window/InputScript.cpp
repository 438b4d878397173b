#include "app/window/InputScript.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

namespace window {

bool InputScript::Load(const std::string& file, std::string& error) {
    std::ifstream in(file);
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (!in || doc.is_discarded() || !doc.is_array()) {
        error =
            file +
            ": an input script is a JSON array of {\"frame\", and \"key\"/\"down\", \"click\" or \"quit\"}";
        return false;
    }
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const auto& step = doc[i];
        const std::string where = file + ": entry " + std::to_string(i + 1);
        if (!step.is_object() || !step.contains("frame") || !step["frame"].is_number_integer()) {
            error = where + " needs a whole \"frame\"";
            return false;
        }
        const long long frame = step["frame"].get<long long>();
        if (step.contains("key")) {
            const SDL_Scancode code = step["key"].is_string()
                                          ? SDL_GetScancodeFromName(step["key"].get<std::string>().c_str())
                                          : SDL_SCANCODE_UNKNOWN;
            if (code == SDL_SCANCODE_UNKNOWN) {
                error = where + ": unknown \"key\"";
                return false;
            }
            const bool down = step.value("down", true);
            Entry e{frame, {}};
            e.event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.event.key.keysym.scancode = code;
            e.event.key.keysym.sym = SDL_GetKeyFromScancode(code);
            m_entries.push_back(e);
        } else if (step.contains("click")) {
            const auto& at = step["click"];
            if (!at.is_array() || at.size() != 2 || !at[0].is_number() || !at[1].is_number()) {
                error = where + ": \"click\" needs [x, y] in pixels";
                return false;
            }
            // Pressed on its frame, let go on the next, as a finger would.
            for (int up = 0; up < 2; ++up) {
                Entry e{frame + up, {}};
                e.event.type = up ? SDL_MOUSEBUTTONUP : SDL_MOUSEBUTTONDOWN;
                e.event.button.button = SDL_BUTTON_LEFT;
                e.event.button.state = up ? SDL_RELEASED : SDL_PRESSED;
                e.event.button.x = at[0].get<int>();
                e.event.button.y = at[1].get<int>();
                m_entries.push_back(e);
            }
        } else if (step.value("quit", false)) {
            Entry e{frame, {}};
            e.event.type = SDL_QUIT;
            m_entries.push_back(e);
        } else {
            error = where + " needs \"key\", \"click\" or \"quit\"";
            return false;
        }
    }
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.frame < b.frame; });
    return true;
}

void InputScript::Push(long long frame) {
    while (m_next < m_entries.size() && m_entries[m_next].frame <= frame) {
        SDL_Event e = m_entries[m_next++].event;
        SDL_PushEvent(&e);
    }
}

} // namespace window
