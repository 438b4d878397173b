/*
 * Runs a button's click: a refused click is traced with its reason and returns false, while an
 * accepted one passes through three stages in a fixed order.
 */
#include "engine/ui/Button.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/ui/Image.h"

namespace engine {

void Button::SetInteractable(bool interactable) {
    if (m_interactable == interactable) return;
    m_interactable = interactable;
    TraceUi(*this, "interactable", TraceField{"value", interactable});
}

bool Button::Click() {
    if (std::string_view why = IgnoredBecause(*this, m_interactable); !why.empty()) {
        TraceUi(*this, "click", TraceField{"ignored", why});
        return false;
    }
    TraceUi(*this, "click");
    // The game-wide feedback runs before the bound calls and the listeners; an unset onClick is
    // skipped.
    if (const auto& feedback = World().Local<ButtonClicks>().onClick) feedback(World());
    InvokeCalls(m_onClick, World(), gameObject());
    m_listeners.Invoke();
    return true;
}

engine::Image* Button::TargetImage() const {
    return gameObject().GetComponent<engine::Image>();
}

} // namespace engine
