// A texture file: the window's PNG reader (size limit from the header, then decoding to RGBA).

#include "app/window/TextureImage.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    window::TextureImage image;
    std::string why;
    if (!window::DecodeTexturePng(std::string_view(reinterpret_cast<const char*>(data), size), image, why))
        return 0;
    // Every pixel the renderer would upload is there.
    if (image.rgba.size() !=
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4)
        __builtin_trap();
    return 0;
}
