#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace window {

/// Neither side of a texture may be longer: a bigger one would take gigabytes once decoded.
inline constexpr int kMaxTextureSide = 4096;

/// A decoded texture, four bytes (RGBA) a pixel, rows top first.
struct TextureImage {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

/// Decodes a PNG held in memory. False with `why` when it is not a PNG, is damaged, or a side is beyond
/// kMaxTextureSide; the size is read from the header before anything is decoded.
bool DecodeTexturePng(std::string_view png, TextureImage& out, std::string& why);

/// Reads `assets`/textures/NAME.png. NAME must be a plain name (engine::IsPlainName); false with `error`
/// ("FILE: why") otherwise, or when the file cannot be read or decoded.
bool LoadTexture(const std::filesystem::path& assets, const std::string& name, TextureImage& out,
                 std::string& error);

} // namespace window
