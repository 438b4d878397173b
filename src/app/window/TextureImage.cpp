#include "app/window/TextureImage.h"

#include "engine/core/Assets.h"
#include "engine/core/Files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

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
    // The size, from the header, before anything is decoded.
    constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (png.size() < 24 || png.substr(0, 8) != kSignature || png.substr(12, 4) != "IHDR") {
        why = "not a PNG image";
        return false;
    }
    auto u32 = [&](std::size_t at) {
        return (std::uint32_t{static_cast<unsigned char>(png[at])} << 24) |
               (std::uint32_t{static_cast<unsigned char>(png[at + 1])} << 16) |
               (std::uint32_t{static_cast<unsigned char>(png[at + 2])} << 8) |
               std::uint32_t{static_cast<unsigned char>(png[at + 3])};
    };
    const std::uint32_t width = u32(16), height = u32(20);
    if (width == 0 || height == 0) {
        why = "a PNG image without pixels";
        return false;
    }
    if (width > kMaxTextureSide || height > kMaxTextureSide) {
        why = std::to_string(width) + "x" + std::to_string(height) + " is larger than a texture may be (" +
              std::to_string(kMaxTextureSide) + "x" + std::to_string(kMaxTextureSide) + ")";
        return false;
    }
    // The decoder trusts chunk lengths (it reserves what one claims before reading it), copies an empty
    // first image data chunk into no buffer, and inflates the image data for as long as it goes on. So
    // the chunks are walked here, and the data must inflate to no more than the header's size needs.
    std::string data;
    bool ended = false;
    for (std::size_t at = 8; png.size() - at >= 12;) {
        const std::uint32_t chunk = u32(at);
        if (chunk > png.size() - at - 12) {
            why = "damaged PNG image (a chunk runs past the end)";
            return false;
        }
        const std::string_view type = png.substr(at + 4, 4);
        if (type == "IDAT") {
            if (chunk == 0) {
                why = "damaged PNG image (an empty image data chunk)";
                return false;
            }
            data.append(png.substr(at + 8, chunk));
        }
        if (type == "IEND") {
            ended = true;
            break;
        }
        at += 12 + std::size_t{chunk};
    }
    // Without its end chunk the decoder reads a length out of whatever bytes are left.
    if (!ended) {
        why = "damaged PNG image (no end chunk)";
        return false;
    }
    // The header's rows with a filter byte each; interlacing splits them into passes of rows of their own.
    const unsigned depth = static_cast<unsigned char>(png[24]), colour = static_cast<unsigned char>(png[25]);
    const std::uint64_t samples = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const std::uint64_t rowBytes = (std::uint64_t{width} * samples * std::min(depth, 16u) + 7) / 8;
    const std::uint64_t rawLimit = std::uint64_t{height} * (rowBytes + 1) * (png[28] != 0 ? 2 : 1) + 64;
    std::vector<char> raw(static_cast<std::size_t>(rawLimit));
    if (data.empty() || stbi_zlib_decode_buffer(raw.data(), static_cast<int>(raw.size()), data.data(),
                                                static_cast<int>(data.size())) < 0) {
        why = "damaged PNG image (its data does not inflate to its size)";
        return false;
    }
    const auto* bytes = reinterpret_cast<const stbi_uc*>(png.data());
    const int length = static_cast<int>(png.size());
    int w = 0, h = 0, channels = 0;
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
    if (!engine::ReadWholeFile(file, bytes, error, "texture")) return false;
    if (!DecodeTexturePng(bytes, out, why)) {
        error = file + ": " + why;
        return false;
    }
    return true;
}

} // namespace window
