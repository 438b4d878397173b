#pragma once

#include "engine/core/Component.h"
#include "engine/core/Reflection.h"
#include "engine/ui/WidgetEvents.h"

#include <functional>
#include <vector>

namespace engine {

class Image;

/// A pressable widget: when clicked while active and interactable it runs its bound calls, then the
/// listeners added from code. Trace kind "ui".
class Button : public Component {
public:
    template <class V> static void Visit(V& v) {
        v.Field("interactable", &Button::m_interactable);
        v.Field("onClick", &Button::m_onClick);
    }

    bool Interactable() const { return m_interactable; }
    void SetInteractable(bool interactable);

    /// A press by the player. Returns false, and says why in the trace, when the button is inactive,
    /// disabled or not interactable.
    bool Click();

    const std::vector<Call>& OnClickCalls() const { return m_onClick; }
    /// Adds a listener run on every click after the bound calls; it goes when `owner` does.
    void AddListener(const Component* owner, std::function<void()> fn) {
        m_listeners.Add(owner, std::move(fn));
    }
    void RemoveAllListeners() { m_listeners.Clear(); }

    /// The picture shown by the button: the image on its own object, or nullptr.
    engine::Image* TargetImage() const;

private:
    bool m_interactable = true;
    std::vector<Call> m_onClick;
    Listeners<> m_listeners;
};

} // namespace engine
