#include "engine/ui/Text.h"

#include "engine/core/GameObject.h"
#include "engine/ui/WidgetEvents.h"

#include <algorithm>
#include <cmath>

namespace engine {

void Text::Awake() {
    if (!std::isfinite(m_fontSize) || m_fontSize <= 0) m_fontSize = 14;
}

void Text::SetText(std::string_view text) {
    // Labels are often refreshed every frame with the same words: that must stay silent and cheap.
    if (m_text == text) return;
    m_text.assign(text);
    TraceUi(*this, "text", TraceField{"text", m_text});
}

void Text::SetFontSize(float size) {
    if (std::isfinite(size) && size > 0) m_fontSize = size;
}

float Text::WrapWidth() const {
    if (!m_wrap) return 0;
    const Rect* rect = gameObject().GetComponent<Rect>();
    if (!rect) return 0;
    // A rectangle squeezed to nothing still wraps, one character a line, rather than not at all.
    return std::max(rect->Width(), 1e-3f);
}

TextLayout Text::Layout() const {
    return Font::Default().Measure(m_text, m_fontSize, WrapWidth());
}

} // namespace engine
