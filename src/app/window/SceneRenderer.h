#pragma once

#include "app/window/DrawLists.h"
#include "app/window/Gl.h"
#include "app/window/Meshes.h"

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace window {

/// Draws the draw lists with one instanced call per batch, a directional light and distance fog.
class SceneRenderer {
public:
    bool Init(const std::filesystem::path& assetsDir, std::string& error);
    ~SceneRenderer();

    /// Draws into the current framebuffer of `width`×`height` pixels; returns the draw calls made.
    int Draw(const DrawLists& lists, const ViewPose& view, int width, int height);

private:
    GLuint TextureFor(const std::string& name);

    std::filesystem::path m_assets;
    GLuint m_program = 0;
    GLuint m_vao = 0;
    GLuint m_meshVbo = 0;
    GLuint m_instanceVbo = 0;
    std::size_t m_instanceCapacity = 0;
    GLint m_viewProj = -1, m_eye = -1, m_textured = -1, m_fogColor = -1;
    std::array<MeshRange, engine::kPrimitiveCount> m_ranges{};
    std::vector<GLuint> m_textures; // by DrawLists texture index; 0 = none or not loadable
    // Opaque instances near to far, so the depth test turns away hidden pixels before they are shaded.
    std::vector<Instance> m_sorted;
    std::vector<std::pair<float, std::uint32_t>> m_order;
    std::vector<bool> m_cull; // per batch: closed and unmirrored, its back faces need not be drawn
};

} // namespace window
