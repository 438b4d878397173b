/*
 * Uploads the widget atlas once, then draws a UiRenderer's queued triangles in a single call. Init
 * has to succeed before Flush, since it builds the program, texture and vertex layout that Flush
 * binds. The vertices arrive in window pixels, so an orthographic projection is the only transform
 * left to apply. Flush empties the renderer's queue after drawing, so nothing is drawn twice.
 */
#include "app/window/UiPainter.h"

#include "app/window/Mat4.h"
#include "app/window/UiRenderer.h"

namespace window {

namespace {

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform mat4 uProjection;
out vec2 vUv;
out vec4 vColor;
void main() {
    vUv = aUv;
    vColor = aColor;
    gl_Position = uProjection * vec4(aPos, 0.0, 1.0);
}
)";

// The atlas is premultiplied; the tint is straight, so it is premultiplied here.
const char* kFragment = R"(#version 330 core
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uAtlas;
out vec4 fragColor;
void main() { fragColor = texture(uAtlas, vUv) * vec4(vColor.rgb * vColor.a, vColor.a); }
)";

} // namespace

UiPainter::~UiPainter() {
    // The other GL objects are created only after the program is built, so a zero program means
    // there is nothing to delete, and no GL call is made.
    if (!m_program) return;
    glDeleteTextures(1, &m_texture);
    glDeleteBuffers(1, &m_vbo);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteProgram(m_program);
}

bool UiPainter::Init(const UiRenderer& ui, std::string& error) {
    m_program = BuildProgram(kVertex, kFragment, error);
    if (!m_program) return false;
    m_projection = glGetUniformLocation(m_program, "uProjection");
    const UiAtlas& atlas = ui.Atlas();
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, atlas.size, atlas.size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 atlas.rgba.data());
    // Mipmaps keep small labels from shimmering; the glyphs are baked large for the big ones.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    using Vertex = UiRenderer::Vertex;
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenBuffers(1, &m_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glEnableVertexAttribArray(0);
    // The three attributes follow the float order of Vertex: position at 0, texture coordinates at
    // 2, colour at 4. Reordering that struct means changing these offsets and the shader's
    // locations together.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          reinterpret_cast<void*>(4 * sizeof(float)));
    glBindVertexArray(0);
    return true;
}

int UiPainter::Flush(UiRenderer& ui, int width, int height) {
    const auto& vertices = ui.Vertices();
    if (vertices.empty()) return 0;
    using Vertex = UiRenderer::Vertex;
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // The shader's output is already premultiplied, so the source factor is one; GL_SRC_ALPHA here
    // would apply alpha twice and darken soft edges.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(m_program);
    const Mat4 projection = Mat4::Ortho(0, static_cast<float>(width), 0, static_cast<float>(height));
    glUniformMatrix4fv(m_projection, 1, GL_FALSE, projection.m);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    // Storage grows to twice what is needed and is then reused: 6000 vertices allocate room for
    // 12000, and later flushes up to that size only copy data.
    if (vertices.size() > m_capacity) {
        m_capacity = vertices.size() * 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_capacity * sizeof(Vertex)), nullptr,
                     GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                    vertices.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    // Blending ends disabled with the straight-alpha factors set, while the depth test stays off,
    // so whoever draws 3D next has to enable it.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    ui.Clear();
    return 1;
}

} // namespace window
