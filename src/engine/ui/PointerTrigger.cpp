/*
 * Turns a pointer press, release or click into calls on whatever is attached to it. Fire checks
 * whether the trigger may react and traces the outcome either way, then runs the event's bound
 * calls and after them its code listeners. Each event keeps its own two lists.
 */
#include "engine/ui/PointerTrigger.h"

#include "engine/core/GameObject.h"

namespace engine {

namespace {

std::string_view EventName(PointerEvent event) {
    switch (event) {
    case PointerEvent::Down:
        return "pointer_down";
    case PointerEvent::Up:
        return "pointer_up";
    case PointerEvent::Click:
        return "pointer_click";
    }
    // Reached only by a value outside the three enumerators.
    return "pointer";
}

} // namespace

// True means the event was accepted, even with nothing bound or listening; false means it was
// ignored.
bool PointerTrigger::Fire(PointerEvent event) {
    if (std::string_view why = IgnoredBecause(*this); !why.empty()) {
        TraceUi(*this, EventName(event), TraceField{"ignored", why});
        return false;
    }
    TraceUi(*this, EventName(event));
    switch (event) {
    case PointerEvent::Down:
        InvokeCalls(m_onDown, World(), gameObject());
        m_down.Invoke();
        break;
    case PointerEvent::Up:
        InvokeCalls(m_onUp, World(), gameObject());
        m_up.Invoke();
        break;
    case PointerEvent::Click:
        InvokeCalls(m_onClick, World(), gameObject());
        m_click.Invoke();
        break;
    }
    return true;
}

void PointerTrigger::AddListener(PointerEvent event, const Component* owner, std::function<void()> fn) {
    switch (event) {
    case PointerEvent::Down:
        m_down.Add(owner, std::move(fn));
        break;
    case PointerEvent::Up:
        m_up.Add(owner, std::move(fn));
        break;
    case PointerEvent::Click:
        m_click.Add(owner, std::move(fn));
        break;
    }
}

void PointerTrigger::RemoveAllListeners() {
    m_down.Clear();
    m_up.Clear();
    m_click.Clear();
}

// Bound calls are not counted.
std::size_t PointerTrigger::ListenerCount() const {
    return m_down.Size() + m_up.Size() + m_click.Size();
}

} // namespace engine
