#include "app/window/TextureImage.h"

#include "engine/core/Assets.h"
#include "engine/core/ReadFile.h"

#include <cstring>
#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 4096
#include <stb/stb_image.h>

namespace window {

bool DecodeTexturePng(std::string_view png, TextureImage& out, std::string& why) {
    if (png.size() > static_cast<std::size_t>(INT32_MAX)) {
        why = "too large for a texture";
        return false;
    }
    const auto* bytes = reinterpret_cast<const stbi_uc*>(png.data());
    const int length = static_cast<int>(png.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, length, &w, &h, &channels)) {
        why = "not a PNG image";
        return false;
    }
    if (w <= 0 || h <= 0 || w > kMaxTextureSide || h > kMaxTextureSide) {
        why = std::to_string(w) + "x" + std::to_string(h) + " is larger than a texture may be (" +
              std::to_string(kMaxTextureSide) + "x" + std::to_string(kMaxTextureSide) + ")";
        return false;
    }
    struct Free {
        void operator()(stbi_uc* p) const { stbi_image_free(p); }
    };
    std::unique_ptr<stbi_uc, Free> pixels(stbi_load_from_memory(bytes, length, &w, &h, &channels, 4));
    if (!pixels) {
        why = std::string("damaged PNG image (") + stbi_failure_reason() + ")";
        return false;
    }
    out.width = w;
    out.height = h;
    const std::size_t size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    out.rgba.assign(pixels.get(), pixels.get() + size);
    return true;
}

bool LoadTexture(const std::filesystem::path& assets, const std::string& name, TextureImage& out,
                 std::string& error) {
    const std::string file = (assets / "textures" / (name + ".png")).string();
    if (!engine::IsPlainName(name)) {
        error = file + ": a texture is named by a plain name inside textures";
        return false;
    }
    std::string bytes, why;
    if (!engine::ReadWholeFile(file, bytes, error)) return false;
    if (!DecodeTexturePng(bytes, out, why)) {
        error = file + ": " + why;
        return false;
    }
    return true;
}

} // namespace window
