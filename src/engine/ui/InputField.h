#pragma once

#include "engine/core/Component.h"
#include "engine/core/Reflection.h"
#include "engine/ui/WidgetEvents.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// A text entry. Every change of the text runs `onValueChanged`, leaving the field runs `onEndEdit`; string
/// operations bound to either receive the field's text. A character limit above 0 caps the text at that
/// many characters (whole UTF-8 sequences).
class InputField : public Component {
public:
    template <class V> static void Visit(V& v) {
        v.Field("text", &InputField::m_text);
        v.Field("characterLimit", &InputField::m_characterLimit);
        v.Field("interactable", &InputField::m_interactable);
        v.Field("onValueChanged", &InputField::m_onValueChanged);
        v.Field("onEndEdit", &InputField::m_onEndEdit);
        v.Field("placeholder", &InputField::m_placeholder);
    }

    /// The first `limit` characters of `text` (all of it when `limit` is 0 or less), never splitting a
    /// UTF-8 sequence.
    static std::string_view Truncate(std::string_view text, int limit);

    void Awake() override;

    const std::string& GetText() const { return m_text; }
    /// Replaces the text (capped at the limit); a change runs the change calls and listeners.
    void SetText(std::string_view text);
    int CharacterLimit() const { return m_characterLimit; }
    /// What an empty field shows in place of text (drawn only; never the field's text).
    const std::string& Placeholder() const { return m_placeholder; }
    /// Caps the text at once when it is longer.
    void SetCharacterLimit(int limit);
    bool Interactable() const { return m_interactable; }
    void SetInteractable(bool interactable) { m_interactable = interactable; }

    /// The player replaces the text with `text` and leaves the field: change, then end of edit. Refused
    /// (and traced) when inactive or not interactable.
    bool Type(std::string_view text);
    /// Runs the end-of-edit calls and listeners with the current text.
    void EndEdit();

    void AddValueChangedListener(const Component* owner, std::function<void(const std::string&)> fn) {
        m_changed.Add(owner, std::move(fn));
    }
    void AddEndEditListener(const Component* owner, std::function<void(const std::string&)> fn) {
        m_ended.Add(owner, std::move(fn));
    }
    void RemoveAllListeners() {
        m_changed.Clear();
        m_ended.Clear();
    }

private:
    std::string m_text;
    int m_characterLimit = 0;
    bool m_interactable = true;
    std::vector<Call> m_onValueChanged;
    std::vector<Call> m_onEndEdit;
    std::string m_placeholder;
    Listeners<const std::string&> m_changed;
    Listeners<const std::string&> m_ended;
};

} // namespace engine
