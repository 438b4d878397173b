/*
 * Keeps a slider's value inside its range and announces moves. Player drags enter through Slide,
 * code through SetValue, and the spring through Update; all three meet in SetValue, which clamps,
 * stores and then notifies only on a real change. The held flag stops the spring between Slide and
 * Release.
 */
#include "engine/ui/Slider.h"

#include "engine/core/GameObject.h"

#include <algorithm>
#include <cmath>

namespace engine {

float Slider::Clamp(float value, float min, float max, bool wholeNumbers, float current) {
    if (std::isnan(value)) return current;
    const float lo = std::min(min, max);
    const float hi = std::max(min, max);
    float v = std::clamp(value, lo, hi);
    if (wholeNumbers) {
        // In the range 0 to 2.7, 2.7 rounds to 3 and drops to 2. In 0.2 to 0.4, 0.3 rounds to 0,
        // is raised to 1 and ends at 0.4.
        v = std::round(v);
        // Rounding may step past an end that is not whole; the nearest whole number inside wins, and when
        // the range holds none the value stays at an end.
        if (v > hi) v = std::floor(hi);
        if (v < lo) v = std::ceil(lo);
        v = std::clamp(v, lo, hi);
    }
    return v;
}

void Slider::Awake() {
    if (!std::isfinite(m_min)) m_min = 0;
    if (!std::isfinite(m_max)) m_max = 1;
    // Sets the loaded value without notifying; NaN becomes the minimum.
    m_value = Clamp(m_value, m_min, m_max, m_wholeNumbers, m_min);
}

void Slider::SetValue(float value) {
    const float next = Clamp(value, m_min, m_max, m_wholeNumbers, m_value);
    if (next == m_value) return;
    // Stored before notifying, so a handler reading Value() sees the new value, and setting that
    // same value again ends the recursion.
    m_value = next;
    Notify();
}

void Slider::SetValueWithoutNotify(float value) {
    m_value = Clamp(value, m_min, m_max, m_wholeNumbers, m_value);
}

void Slider::SetRange(float min, float max) {
    if (!std::isfinite(min) || !std::isfinite(max)) return;
    m_min = min;
    m_max = max;
    SetValue(m_value);
}

void Slider::SetWholeNumbers(bool whole) {
    m_wholeNumbers = whole;
    SetValue(m_value);
}

float Slider::NormalizedValue() const {
    // A reversed range still measures from its smaller end: minimum 10, maximum 0 and value 2 give
    // 0.2.
    const float lo = std::min(m_min, m_max);
    const float hi = std::max(m_min, m_max);
    if (hi - lo <= 0) return 0;
    return (m_value - lo) / (hi - lo);
}

bool Slider::Slide(float value) {
    if (std::string_view why = IgnoredBecause(*this, m_interactable); !why.empty()) {
        TraceUi(*this, "slide", TraceField{"value", value}, TraceField{"ignored", why});
        return false;
    }
    const float next = Clamp(value, m_min, m_max, m_wholeNumbers, m_value);
    TraceUi(*this, "slide", TraceField{"value", next});
    // Set before SetValue, so handlers already see the slider held and a Release made by one of
    // them lasts.
    m_held = true;
    SetValue(next);
    return true;
}

void Slider::Update() {
    // Written as a negated comparison so that a NaN springBack also stops here.
    if (m_held || !(springBack > 0) || !std::isfinite(restValue)) return;
    const float rest = Clamp(restValue, m_min, m_max, m_wholeNumbers, m_value);
    if (m_value == rest) return;
    const float step = springBack * static_cast<float>(World().Time().unscaledDeltaTime);
    // The bound at rest prevents overshoot: from 0.3 towards 0 with a step of 0.4, the result is
    // 0, not -0.1.
    SetValue(m_value < rest ? std::min(rest, m_value + step) : std::max(rest, m_value - step));
}

void Slider::Notify() {
    const OpArg value = m_value;
    InvokeCalls(m_onValueChanged, World(), gameObject(), &value);
    m_listeners.Invoke(m_value);
}

} // namespace engine
