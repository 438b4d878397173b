// The one translation unit that compiles the TrueType reader.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
