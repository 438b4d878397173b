#pragma once

#include "engine/core/Component.h"
#include "engine/core/Reflection.h"
#include "engine/ui/WidgetEvents.h"

#include <functional>
#include <string>
#include <vector>

namespace engine {

class Image;
class World;

/// What every accepted click of any button also does, such as a click sound; the game sets it
/// (`World::Local<ButtonClicks>()`).
struct ButtonClicks {
    std::function<void(World&)> onClick;
};

/// A pressable widget: when clicked while active and interactable it runs its bound calls, then the
/// listeners added from code. Trace kind "ui".
class Button : public Component {
public:
    template <class V> static void Visit(V& v) {
        v.Field("interactable", &Button::m_interactable);
        v.Field("onClick", &Button::m_onClick);
        v.Field("disabledSprite", &Button::m_disabledSprite);
        v.Field("label", &Button::m_label);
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

    /// The text a player reads on the button; empty: its name, spaced out.
    const std::string& Label() const { return m_label; }
    /// The picture drawn over the button while it is not interactable (a lock on a level not yet reached).
    const std::string& DisabledSprite() const { return m_disabledSprite; }
    /// The picture shown by the button: the image on its own object, or nullptr.
    engine::Image* TargetImage() const;

private:
    bool m_interactable = true;
    std::vector<Call> m_onClick;
    std::string m_disabledSprite;
    std::string m_label;
    Listeners<> m_listeners;
};

} // namespace engine
