#include "engine/ui/Image.h"

#include "engine/ui/WidgetEvents.h"

#include <algorithm>
#include <cmath>

namespace engine {

void Image::Awake() {
    // Scene data may hold any number; the widget only ever shows 0..1 of its picture.
    m_fillAmount = std::isfinite(m_fillAmount) ? std::clamp(m_fillAmount, 0.0f, 1.0f) : 1.0f;
}

void Image::SetSprite(std::string_view sprite) {
    if (m_sprite == sprite) return;
    m_sprite.assign(sprite);
    TraceUi(*this, "sprite", TraceField{"sprite", m_sprite});
}

void Image::SetFillAmount(float amount) {
    if (!std::isfinite(amount)) return;
    m_fillAmount = std::clamp(amount, 0.0f, 1.0f);
}

} // namespace engine
