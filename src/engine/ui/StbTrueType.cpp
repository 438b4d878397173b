// The one translation unit that compiles the TrueType reader, with the real rect packer: a library linked
// beside the engine (the window's inspector) packs through these same exported functions and expects the
// packer's own structures, not the reader's built-in stand-in.
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
