/*
 * Draws batches of instanced primitives with OpenGL. Init builds the program, one static buffer
 * holding the meshes and a vertex array; it must succeed before Draw, and both need a current GL
 * context. Draw first copies the instances of all batches into one shared buffer, then walks the
 * batches twice, opaque before transparent. Both walks must go through the batches in the same
 * order, because a batch's place in the buffer is not stored but counted up again from the
 * instance counts.
 */
#include "app/window/SceneRenderer.h"

#include "app/window/Meshes.h"
#include "app/window/TextureImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

namespace window {

namespace {

// The inverse transpose keeps normals at right angles to their faces when an instance is scaled
// unevenly. The matrix iModel takes up locations 3 to 6, which is why the colour comes at 7.
const char* kVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in mat4 iModel;
layout(location = 7) in vec4 iColor;
layout(location = 8) in vec4 iParams;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
out vec2 vUv;
out float vGlow;
void main() {
    vec4 world = iModel * vec4(aPos, 1.0);
    vWorld = world.xyz;
    vNormal = transpose(inverse(mat3(iModel))) * aNormal;
    vColor = iColor;
    vUv = aUv;
    vGlow = iParams.x;
    gl_Position = uViewProj * world;
}
)";

// Ambient light blends from a warm tone on faces pointing down to a bluish one on faces pointing
// up, and glow fades from lit colour to plain colour times 1.15. Fog thickens with distance: about
// 0.24 at 100 units and 0.63 at 222. The sampler is never assigned, so it keeps GL's default,
// texture unit 0, which Draw binds to.
const char* kFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
in vec2 vUv;
in float vGlow;
uniform vec3 uEye;
uniform vec3 uFogColor;
uniform int uTextured;
uniform sampler2D uTexture;
out vec4 fragColor;
// The sun stands behind a driver's shoulder, so what the driving view faces is lit.
const vec3 kToSun = normalize(vec3(0.35, 0.85, -0.4));
void main() {
    vec3 n = normalize(vNormal);
    // Two-sided: a face seen from behind (a plane from below) is lit as the side that faces the eye.
    if (dot(n, uEye - vWorld) < 0.0) n = -n;
    vec4 base = vColor;
    if (uTextured != 0) base *= texture(uTexture, vUv);
    float sun = max(dot(n, kToSun), 0.0);
    vec3 ambient = mix(vec3(0.42, 0.40, 0.38), vec3(0.62, 0.66, 0.74), n.y * 0.5 + 0.5);
    vec3 lit = base.rgb * (ambient + sun * vec3(0.6, 0.58, 0.52));
    vec3 rgb = mix(lit, base.rgb * 1.15, vGlow);
    float dist = length(vWorld - uEye);
    float fog = 1.0 - exp(-pow(dist * 0.0045, 1.6));
    fragColor = vec4(mix(rgb, uFogColor, clamp(fog, 0.0, 1.0)), base.a);
}
)";

// Used both to clear the screen and as the fog colour, so distant things fade into the background
// without an edge.
constexpr float kFog[3] = {0.66f, 0.78f, 0.9f};

} // namespace

bool SceneRenderer::Init(const std::filesystem::path& assetsDir, std::string& error) {
    m_assets = assetsDir;
    m_program = BuildProgram(kVertex, kFragment, error);
    // A zero program also tells the destructor that there is nothing to delete.
    if (!m_program) return false;
    m_viewProj = glGetUniformLocation(m_program, "uViewProj");
    m_eye = glGetUniformLocation(m_program, "uEye");
    m_textured = glGetUniformLocation(m_program, "uTextured");
    m_fogColor = glGetUniformLocation(m_program, "uFogColor");

    const PrimitiveMeshes meshes = BuildPrimitiveMeshes();
    m_ranges = meshes.ranges;
    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenBuffers(1, &m_meshVbo);
    glBindBuffer(GL_ARRAY_BUFFER, m_meshVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(meshes.vertices.size() * sizeof(MeshVertex)),
                 meshes.vertices.data(), GL_STATIC_DRAW);
    // An attribute pointer remembers the buffer bound when it is set, so these three must be set
    // while the mesh buffer is bound.
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(offsetof(MeshVertex, nx)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(offsetof(MeshVertex, u)));
    glGenBuffers(1, &m_instanceVbo);
    glBindBuffer(GL_ARRAY_BUFFER, m_instanceVbo);
    // Model matrix columns (3 to 6), colour (7) and parameters (8) advance once per instance, not
    // per vertex. Their pointers are set in Draw, since they differ for each batch.
    for (GLuint loc = 3; loc <= 8; ++loc) {
        glEnableVertexAttribArray(loc);
        glVertexAttribDivisor(loc, 1);
    }
    glBindVertexArray(0);
    return true;
}

SceneRenderer::~SceneRenderer() {
    // A program exists only if Init ran through, so the buffers exist too. The GL context must
    // still be current here.
    if (!m_program) return;
    for (GLuint t : m_textures) {
        if (t) glDeleteTextures(1, &t);
    }
    glDeleteBuffers(1, &m_instanceVbo);
    glDeleteBuffers(1, &m_meshVbo);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteProgram(m_program);
}

// Returns 0 for an empty name or an image that does not load; Draw then uses the instance colour
// alone.
GLuint SceneRenderer::TextureFor(const std::string& name) {
    if (name.empty()) return 0; // untextured
    TextureImage image;
    std::string error;
    if (!LoadTexture(m_assets, name, image, error)) {
        // Once per name: the list of names only grows.
        std::fprintf(stderr, "busline: %s; drawn in its plain colour\n", error.c_str());
        return 0;
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image.rgba.data());
    // The minifying filter set next reads mipmaps, and without them the texture would be
    // incomplete.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return texture;
}

int SceneRenderer::Draw(const DrawLists& lists, const ViewPose& view, int width, int height) {
    glViewport(0, 0, width, height);
    glClearColor(kFog[0], kFog[1], kFog[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    const std::size_t total = lists.InstanceCount();
    // The clear has already happened, so an empty scene still shows the background.
    if (total == 0) return 0;
    // Loads only names that are new since the last frame. With three textures held and five names
    // listed, indexes 3 and 4 are loaded, which keeps both lists in step.
    while (m_textures.size() < lists.Textures().size())
        m_textures.push_back(TextureFor(lists.Textures()[m_textures.size()]));

    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_instanceVbo);
    // Room is doubled so that a slowly growing scene does not reallocate each frame: 300 instances
    // make room for 600. The old contents may be lost, as everything is uploaded again below.
    if (total > m_instanceCapacity) {
        m_instanceCapacity = total * 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_instanceCapacity * sizeof(Instance)), nullptr,
                     GL_STREAM_DRAW);
    }
    // One entry per batch, empty ones included, so that the index matches in both walks.
    m_cull.assign(lists.Batches().size(), false);
    std::size_t offset = 0, index = 0;
    for (const Batch& b : lists.Batches()) {
        const std::size_t batch = index++;
        if (b.instances.empty()) continue;
        const Instance* upload = b.instances.data();
        if (!b.transparent) {
            m_order.clear();
            bool mirrored = false;
            for (std::size_t i = 0; i < b.instances.size(); ++i) {
                // The matrix is stored by columns, so elements 12 to 14 are the position. The
                // squared distance sorts the same as the distance and saves a root.
                const float* m = b.instances[i].model.m;
                const float dx = m[12] - view.eye.x, dy = m[13] - view.eye.y, dz = m[14] - view.eye.z;
                m_order.emplace_back(dx * dx + dy * dy + dz * dz, static_cast<std::uint32_t>(i));
                // A negative determinant of the upper 3×3 part means the instance is mirrored. One
                // such instance turns culling off for the whole batch, because the batch is a
                // single draw call.
                const float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                                  m[8] * (m[1] * m[6] - m[2] * m[5]);
                mirrored = mirrored || det < 0;
            }
            // Equal distances fall back to the instance index, so the order is the same on each
            // run.
            std::sort(m_order.begin(), m_order.end());
            m_sorted.clear();
            for (const auto& o : m_order)
                m_sorted.push_back(b.instances[o.second]);
            upload = m_sorted.data();
            // A mirrored instance turns its faces inside out, and only the box is known to be closed.
            m_cull[batch] = b.primitive == engine::Primitive::Box && !mirrored;
        }
        // Transparent batches are uploaded in the order they were given, since `upload` then still
        // points at the batch's own data.
        glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(offset * sizeof(Instance)),
                        static_cast<GLsizeiptr>(b.instances.size() * sizeof(Instance)), upload);
        offset += b.instances.size();
    }

    // A window of height 0 gets aspect 1 instead of a division by zero.
    const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    const Mat4 viewProj = Mat4::Perspective(view.fieldOfView, aspect, view.nearClip, view.farClip) *
                          Mat4::View(view.eye, view.forward, {0, 1, 0});
    glUseProgram(m_program);
    glUniformMatrix4fv(m_viewProj, 1, GL_FALSE, viewProj.m);
    glUniform3f(m_eye, view.eye.x, view.eye.y, view.eye.z);
    glUniform3f(m_fogColor, kFog[0], kFog[1], kFog[2]);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // The world is left-handed: its outward counter-clockwise faces reach the screen clockwise.
    glFrontFace(GL_CW);

    int calls = 0;
    // Opaque batches first, then see-through ones over them without writing depth.
    for (int pass = 0; pass < 2; ++pass) {
        const bool transparent = pass == 1;
        if (transparent) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
        }
        offset = 0;
        index = 0;
        for (const Batch& b : lists.Batches()) {
            const std::size_t first = offset;
            const bool cull = m_cull[index++];
            // Advanced before the skip below, because batches of the other pass take up room too:
            // counts of 3, 0 and 2 start at 0, 3 and 3.
            offset += b.instances.size();
            if (b.instances.empty() || b.transparent != transparent) continue;
            if (cull)
                glEnable(GL_CULL_FACE);
            else
                glDisable(GL_CULL_FACE);
            const auto base = static_cast<std::uintptr_t>(first * sizeof(Instance));
            // A mat4 attribute is four vec4 columns of 16 bytes each. Starting the pointers at the
            // batch's first instance lets the draw call count instances from 0.
            for (GLuint c = 0; c < 4; ++c) {
                glVertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                      reinterpret_cast<void*>(base + offsetof(Instance, model) + c * 16));
            }
            glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<void*>(base + offsetof(Instance, color)));
            glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<void*>(base + offsetof(Instance, params)));
            const GLuint texture = m_textures[static_cast<std::size_t>(b.texture)];
            glUniform1i(m_textured, texture ? 1 : 0);
            if (texture) {
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, texture);
            }
            const MeshRange& range = m_ranges[static_cast<std::size_t>(b.primitive)];
            glDrawArraysInstanced(GL_TRIANGLES, range.first, range.count,
                                  static_cast<GLsizei>(b.instances.size()));
            ++calls;
        }
    }
    // Depth writes must be on again before the next frame, because glClear obeys the mask and
    // would leave the old depth in place.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    glBindVertexArray(0);
    return calls;
}

} // namespace window
