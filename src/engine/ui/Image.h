#pragma once

#include "engine/core/Component.h"
#include "engine/ui/Rect.h"

#include <string>
#include <string_view>

namespace engine {

/// A picture on a canvas, named by its asset; `fillAmount` (0..1) shows part of it, as bars and gauges do.
class Image : public Component {
public:
    template <class V> static void Visit(V& v) {
        v.Field("sprite", &Image::m_sprite);
        v.Field("fillAmount", &Image::m_fillAmount);
        v.Field("color", &Image::m_color);
    }

    void Awake() override;

    const std::string& Sprite() const { return m_sprite; }
    /// Shows another picture; a change is traced (kind "ui", op "sprite").
    void SetSprite(std::string_view sprite);
    float FillAmount() const { return m_fillAmount; }
    /// Clamped to 0..1; a value that is not a number is ignored.
    void SetFillAmount(float amount);
    Color GetColor() const { return m_color; }
    void SetColor(Color color) { m_color = color; }

private:
    std::string m_sprite;
    float m_fillAmount = 1;
    Color m_color{};
};

} // namespace engine
