#pragma once

#include "engine/core/Component.h"
#include "engine/ui/Font.h"
#include "engine/ui/Rect.h"

#include <string>
#include <string_view>

namespace engine {

/// A text label drawn with the bundled font. With wrapping on, lines break at the width of the label's
/// rectangle; the preferred height is what the wrapped text needs at the label's font size.
class Text : public Component {
public:
    template <class V> static void Visit(V& v) {
        v.Field("text", &Text::m_text);
        v.Field("fontSize", &Text::m_fontSize);
        v.Field("color", &Text::m_color);
        v.Field("wrap", &Text::m_wrap);
        v.Field("overflow", &Text::m_overflow);
    }

    void Awake() override;

    const std::string& GetText() const { return m_text; }
    /// Shows `text`. Only a different string is stored and traced (kind "ui", op "text"), so setting the
    /// same text every frame costs a comparison.
    void SetText(std::string_view text);
    /// Shows `text` without a trace event: for readouts derived from state the trace already holds, so
    /// adding one to a screen leaves the game's trace as it was.
    void ShowReadout(std::string_view text) {
        if (m_text != text) m_text.assign(text);
    }

    float FontSize() const { return m_fontSize; }
    /// Sizes of 0 or less, or not numbers, are ignored.
    void SetFontSize(float size);
    Color GetColor() const { return m_color; }
    void SetColor(Color color) { m_color = color; }
    bool Wrap() const { return m_wrap; }
    void SetWrap(bool wrap) { m_wrap = wrap; }
    /// Whether text taller than the rectangle is drawn past its bottom instead of being cut.
    bool Overflow() const { return m_overflow; }
    void SetOverflow(bool overflow) { m_overflow = overflow; }

    /// The width lines wrap at: the rectangle's width when wrapping is on and the label has one, else 0
    /// (no wrapping).
    float WrapWidth() const;
    /// Width, height and line count of the text as laid out now.
    TextLayout Layout() const;
    float PreferredHeight() const { return Layout().height; }
    float PreferredWidth() const { return Layout().width; }

private:
    std::string m_text;
    float m_fontSize = 14;
    Color m_color{0, 0, 0, 1};
    bool m_wrap = true;
    bool m_overflow = false;
};

} // namespace engine
