/*
 * Turns a pair of GLSL sources into a linked program. The vertex shader is compiled first, then
 * the fragment shader, and the two are linked; the first step to fail deletes the GL objects made
 * so far and returns 0 with the driver's log in `error`. A GL context must be current.
 */
#include "app/window/Gl.h"

#include <string>
#include <string_view>
#include <vector>

namespace window {

namespace {

GLuint Compile(GLenum type, const char* source, std::string& error) {
    GLuint shader = glCreateShader(type);
#ifdef __EMSCRIPTEN__
    // The shaders are written for GLSL 3.30; WebGL 2 reads the same bodies as GLSL ES 3.00.
    std::string text = source;
    constexpr std::string_view kDesktop = "#version 330 core";
    // Swaps a leading version line alone; text that starts any other way goes to the compiler
    // unchanged.
    if (text.compare(0, kDesktop.size(), kDesktop) == 0)
        text.replace(0, kDesktop.size(), "#version 300 es\nprecision highp float;\nprecision highp int;");
    const char* es = text.c_str();
    glShaderSource(shader, 1, &es, nullptr);
#else
    glShaderSource(shader, 1, &source, nullptr);
#endif
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // One char at least, so an absent log still reads as an empty string.
        std::vector<char> log(static_cast<std::size_t>(length > 1 ? length : 1));
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        error = std::string(type == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ") + log.data();
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

GLuint BuildProgram(const char* vertexSource, const char* fragmentSource, std::string& error) {
    GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource, error);
    if (!vs) return 0;
    GLuint fs = Compile(GL_FRAGMENT_SHADER, fragmentSource, error);
    if (!fs) {
        glDeleteShader(vs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are just marked for deletion here and go when the program does, so neither
    // path below has to free them.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        error = std::string("shader link: ") + log;
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

} // namespace window
