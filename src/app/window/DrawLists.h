#pragma once

#include "app/window/Mat4.h"
#include "engine/view/Render.h"

#include <string>
#include <vector>

namespace engine {
class GameObject;
class World;
} // namespace engine

namespace window {

/// One drawn copy of a primitive: its world matrix, colour and (glow, unused...) parameters.
struct Instance {
    Mat4 model;
    float color[4];
    float params[4];
};

/// Instances of one primitive kind and one material (texture, opaque or see-through): one draw call.
struct Batch {
    engine::Primitive primitive = engine::Primitive::Box;
    int texture = 0; ///< index into DrawLists::Textures(); 0 is none
    bool transparent = false;
    std::vector<Instance> instances;
};

/// Where the eye is for a frame.
struct ViewPose {
    engine::Vec3 eye{0, 6, -14};
    engine::Vec3 forward{0, 0, 1};
    float fieldOfView = 60;
    float nearClip = 0.3f;
    float farClip = 1000;
};

/// Collects what the active scene shows into batches, reusing its storage from frame to frame so a steady
/// frame allocates nothing.
class DrawLists {
public:
    DrawLists();

    /// Walks the scene: every enabled Render component of an active object, and a stand-in for colliders
    /// that have none (so objects added to scenes show before anyone gives them a look). Looks that move
    /// follow the world's game time.
    void Build(const engine::World& world);

    /// Adds one copy drawn this frame beside what the scene holds (the window's own overlays).
    void Add(engine::Primitive primitive, int texture, bool transparent, const Instance& instance);

    const std::vector<Batch>& Batches() const { return m_batches; }
    std::size_t InstanceCount() const;
    /// Texture names by index; index 0 is the empty name (untextured).
    const std::vector<std::string>& Textures() const { return m_textures; }

private:
    void Visit(const engine::GameObject& object);
    int TextureIndex(const std::string& name);

    std::vector<Batch> m_batches;
    std::vector<std::string> m_textures;
    double m_now = 0; // game time of the frame being built: effects and moving parts follow it
};

/// Chooses the eye: the scene's active camera, except while the player drives, when the eye trails the
/// player's vehicle and eases after it. Smoothing happens here only, so the game state never depends on it.
class CameraRig {
public:
    /// `dt` real seconds since the last frame.
    ViewPose Update(const engine::World& world, double dt);
    void Reset() { m_hasFollow = false; }

private:
    bool m_hasFollow = false;
    engine::Vec3 m_eye{};
    engine::Vec3 m_look{};
};

} // namespace window
