/*
 * Holds a text entry's string to its character limit and reports changes to it. Player input
 * enters through Type, which hands the text to SetText and then calls EndEdit. Both of those run
 * the bound calls first and the code listeners after them.
 */
#include "engine/ui/InputField.h"

#include "engine/base/Utf8.h"
#include "engine/core/GameObject.h"

namespace engine {

// Counts characters but cuts at a byte position: limit 2 on "aéb", with a two-byte é, moves pos 0,
// 1, 3 and returns 3 bytes.
std::string_view InputField::Truncate(std::string_view text, int limit) {
    if (limit <= 0) return text;
    std::size_t pos = 0;
    for (int count = 0; count < limit && pos < text.size(); ++count)
        DecodeUtf8(text, pos);
    return text.substr(0, pos);
}

void InputField::Awake() {
    if (m_characterLimit < 0) m_characterLimit = 0;
    // Loaded text is cut in place, so no change calls run here.
    const std::string_view kept = Truncate(m_text, m_characterLimit);
    if (kept.size() != m_text.size()) m_text.resize(kept.size());
}

void InputField::SetText(std::string_view text) {
    const std::string_view kept = Truncate(text, m_characterLimit);
    if (kept == m_text) return;
    m_text.assign(kept);
    const OpArg value = m_text;
    InvokeCalls(m_onValueChanged, World(), gameObject(), &value);
    m_changed.Invoke(m_text);
}

void InputField::SetCharacterLimit(int limit) {
    m_characterLimit = limit < 0 ? 0 : limit;
    // The copy keeps SetText's view off m_text, the string it assigns to.
    SetText(std::string(m_text));
}

bool InputField::Type(std::string_view text) {
    if (std::string_view why = IgnoredBecause(*this, m_interactable); !why.empty()) {
        TraceUi(*this, "type", TraceField{"text", text}, TraceField{"ignored", why});
        return false;
    }
    TraceUi(*this, "type", TraceField{"text", Truncate(text, m_characterLimit)});
    SetText(text);
    // Runs even when SetText found the text unchanged.
    EndEdit();
    return true;
}

void InputField::EndEdit() {
    const OpArg value = m_text;
    InvokeCalls(m_onEndEdit, World(), gameObject(), &value);
    m_ended.Invoke(m_text);
}

} // namespace engine
