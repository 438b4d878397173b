#pragma once

#include <cstddef>
#include <string_view>

namespace engine {

inline constexpr char32_t kReplacementChar = 0xFFFD;

/// Decodes the codepoint at `pos` (which must be < text.size()) and moves `pos` past it. A malformed
/// sequence (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short) yields U+FFFD and
/// consumes its longest valid prefix, at least one byte; bytes past the end are never read.
inline char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
    const std::size_t size = text.size();
    if (pos >= size) return kReplacementChar;
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int need = 0;
    char32_t cp = 0;
    // The first continuation byte has a narrower range for the leads that could encode overlongs,
    // surrogates or values past U+10FFFF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0Fu;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07u;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        ++pos;
        return kReplacementChar;
    }
    std::size_t i = pos + 1;
    for (int k = 0; k < need; ++k, ++i) {
        if (i >= size) {
            pos = i;
            return kReplacementChar;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < lo || byte > hi) {
            pos = i;
            return kReplacementChar;
        }
        cp = (cp << 6) | (byte & 0x3Fu);
        lo = 0x80;
        hi = 0xBF;
    }
    pos = i;
    return cp;
}

} // namespace engine
