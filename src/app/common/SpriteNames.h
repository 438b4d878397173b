#pragma once

#include <cstdint>
#include <string_view>

namespace app {

/// Whether `name` may name a sprite file in `assets/sprites`: 1 to 64 letters, digits, '_' or '-', so a
/// scene can never reach outside that folder.
inline bool PlainSpriteName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

/// The largest sprite file read, and its largest side in pixels; larger ones are left out.
constexpr std::uintmax_t kMaxSpriteBytes = 256 * 1024;
constexpr int kMaxSpriteSide = 512;

} // namespace app
