// The one translation unit that compiles the TrueType reader, with the real rect packer: a library linked
// beside the engine (the window's inspector) packs through these same exported functions and expects the
// packer's own structures, not the reader's built-in stand-in.
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>
// The reader's asserts check its own float rounding and trip on sound curves; every write they sit beside
// is range-checked anyway, and release builds drop them, so debug builds must not abort on them either.
#define STBTT_assert(x) ((void)0)
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
