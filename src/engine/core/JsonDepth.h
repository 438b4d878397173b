#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

/// Deepest nesting of arrays and objects any loaded file may use. The readers and what walks their
/// values recurse, so a hostile file must not be able to choose the stack depth.
inline constexpr std::size_t kMaxJsonDepth = 256;

/// False, with `error` naming the limit, when `text` nests arrays and objects deeper than `limit`.
/// Brackets inside strings do not count; malformed text is left for the parser to report.
inline bool JsonDepthWithin(std::string_view text, std::string& error, std::size_t limit = kMaxJsonDepth) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                error = "nested deeper than " + std::to_string(limit) + " levels";
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

} // namespace engine
