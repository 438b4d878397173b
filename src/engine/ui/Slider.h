#pragma once

#include "engine/core/Component.h"
#include "engine/core/Reflection.h"
#include "engine/ui/WidgetEvents.h"

#include <functional>
#include <vector>

namespace engine {

/// A value between a minimum and a maximum, always kept inside that range. A change runs the bound calls
/// (float operations receive the new value) and then the listeners added from code. With `springBack` set
/// it is a spring-loaded control (the on-screen steering wheel): once the player lets go (`Release`) the
/// value returns to `restValue` at `springBack` units per real second, running the change calls on the way.
class Slider : public Component {
public:
    float springBack = 0;
    float restValue = 0;

    template <class V> static void Visit(V& v) {
        v.Field("minValue", &Slider::m_min);
        v.Field("maxValue", &Slider::m_max);
        v.Field("value", &Slider::m_value);
        v.Field("wholeNumbers", &Slider::m_wholeNumbers);
        v.Field("interactable", &Slider::m_interactable);
        v.Field("onValueChanged", &Slider::m_onValueChanged);
        v.Field("springBack", &Slider::springBack);
        v.Field("restValue", &Slider::restValue);
        v.Op("Release", &Slider::Release);
    }

    /// `value` brought into the range between `min` and `max` (either order), rounded to a whole number
    /// inside the range when `wholeNumbers` is set. A value that is not a number gives `current`.
    static float Clamp(float value, float min, float max, bool wholeNumbers, float current);

    void Awake() override;

    float Value() const { return m_value; }
    /// Sets the value, clamped; runs the change calls when it moved.
    void SetValue(float value);
    void SetValueWithoutNotify(float value);
    float MinValue() const { return m_min; }
    float MaxValue() const { return m_max; }
    /// Changes the range and re-clamps the value (a move runs the change calls).
    void SetRange(float min, float max);
    bool WholeNumbers() const { return m_wholeNumbers; }
    void SetWholeNumbers(bool whole);
    /// Where the value sits in the range, 0..1 (0 for an empty range).
    float NormalizedValue() const;

    bool Interactable() const { return m_interactable; }
    void SetInteractable(bool interactable) { m_interactable = interactable; }
    /// The player drags the handle to `value`, and holds it there until `Release`. Refused (and traced) when
    /// inactive or not interactable.
    bool Slide(float value);
    /// The player lets go of the handle.
    void Release() { m_held = false; }
    bool Held() const { return m_held; }

    void Update() override;
    void OnDisable() override { m_held = false; }

    void AddListener(const Component* owner, std::function<void(float)> fn) {
        m_listeners.Add(owner, std::move(fn));
    }
    void RemoveAllListeners() { m_listeners.Clear(); }

private:
    void Notify();

    float m_min = 0;
    float m_max = 1;
    float m_value = 0;
    bool m_wholeNumbers = false;
    bool m_interactable = true;
    bool m_held = false;
    std::vector<Call> m_onValueChanged;
    Listeners<float> m_listeners;
};

} // namespace engine
