#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h> // WebGL 2, which offers every call the renderers make
#else
#include <epoxy/gl.h>
#endif
#include <string>

namespace window {

/// Compiles and links a vertex and fragment shader; 0 and `error` set on failure.
GLuint BuildProgram(const char* vertexSource, const char* fragmentSource, std::string& error);

} // namespace window
