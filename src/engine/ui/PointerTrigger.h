#pragma once

#include "engine/core/Component.h"
#include "engine/core/Reflection.h"
#include "engine/ui/WidgetEvents.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace engine {

enum class PointerEvent : std::uint8_t { Down, Up, Click };

/// Runs bound calls and code listeners when the pointer goes down on, comes up from, or clicks its object.
/// An inactive or disabled trigger ignores the pointer (traced).
class PointerTrigger : public Component {
public:
    template <class V> static void Visit(V& v) {
        v.Field("onPointerDown", &PointerTrigger::m_onDown);
        v.Field("onPointerUp", &PointerTrigger::m_onUp);
        v.Field("onPointerClick", &PointerTrigger::m_onClick);
    }

    bool PointerDown() { return Fire(PointerEvent::Down); }
    bool PointerUp() { return Fire(PointerEvent::Up); }
    bool PointerClick() { return Fire(PointerEvent::Click); }
    bool Fire(PointerEvent event);

    /// Adds a code listener for one event; it goes when `owner` does.
    void AddListener(PointerEvent event, const Component* owner, std::function<void()> fn);
    /// Removes every code listener of every event (the bound calls stay).
    void RemoveAllListeners();
    std::size_t ListenerCount() const;

private:
    std::vector<Call> m_onDown;
    std::vector<Call> m_onUp;
    std::vector<Call> m_onClick;
    Listeners<> m_down;
    Listeners<> m_up;
    Listeners<> m_click;
};

} // namespace engine
