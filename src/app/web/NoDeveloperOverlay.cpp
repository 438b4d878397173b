// The browser build has no developer's inspector (its renderer is the desktop's immediate-mode library).
#include "app/window/Inspector.h"

namespace window {

Inspector::~Inspector() = default;

bool Inspector::Toggle(SDL_Window*, engine::World&, std::string& error) {
    error = "the inspector is not part of the browser build";
    return false;
}

bool Inspector::Handle(const SDL_Event&) {
    return false;
}

void Inspector::Draw(engine::World&, const FrameStats&) {}

} // namespace window
