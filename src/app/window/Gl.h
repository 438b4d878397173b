#pragma once

#include <epoxy/gl.h>
#include <string>

namespace window {

/// Compiles and links a vertex and fragment shader; 0 and `error` set on failure.
GLuint BuildProgram(const char* vertexSource, const char* fragmentSource, std::string& error);

} // namespace window
