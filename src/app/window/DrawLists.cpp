/*
 * Turns the scene into instances sorted into batches, and picks the eye for the frame. Build
 * empties the batches and walks the object tree from the roots; Visit turns looks, or a collider
 * that has none, into an Instance, and Add files it by primitive, texture and transparency.
 * Overlays have to call Add after Build, because Build drops what the batches held.
 * CameraRig::Update works apart from the batches: it searches the same tree for a camera and may
 * replace its eye with an eased one behind the vehicle, kept between calls.
 */
#include "app/window/DrawLists.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Vehicle.h"
#include "engine/view/Animator.h"
#include "engine/view/Camera.h"
#include "engine/view/ChaseCamera.h"
#include "engine/view/Minimap.h"

#include <cmath>

namespace window {

namespace {

// Instance gives its arrays no initial values, so all eight floats are written here; skipping the
// unused parameters would send leftover memory along.
void SetColor(Instance& instance, engine::Color c, float glow) {
    instance.color[0] = c.r, instance.color[1] = c.g, instance.color[2] = c.b, instance.color[3] = c.a;
    instance.params[0] = glow, instance.params[1] = 0, instance.params[2] = 0, instance.params[3] = 0;
}

/// Stand-in colours for colliders without a look, by what the game tags them.
engine::Color ColliderColor(const engine::GameObject& object, bool trigger) {
    // The tag is tested before the trigger flag, so a trigger tagged "Gift" is green rather than
    // the pale blue of other triggers.
    const std::string& tag = object.Tag();
    if (tag == "Player") return {0.95f, 0.75f, 0.1f, 1};
    if (tag == "dollar") return {1.0f, 0.85f, 0.1f, 0.55f};
    if (tag == "Gift") return {0.2f, 0.95f, 0.35f, 0.55f};
    return trigger ? engine::Color{0.3f, 0.8f, 1.0f, 0.35f} : engine::Color{0.6f, 0.6f, 0.65f, 1};
}

// The named bool of the nearest animator from the object up: a door's own, or the barrier it belongs to.
bool FlagOn(const engine::GameObject& object, const std::string& flag) {
    if (flag.empty()) return false;
    for (const engine::GameObject* at = &object; at; at = at->Parent()) {
        // The first animator met settles the answer, even when its flag is off; animators further
        // up are not asked.
        if (const auto* animator = at->GetComponent<engine::Animator>()) return animator->GetBool(flag);
    }
    return false;
}

} // namespace

DrawLists::DrawLists() {
    // Takes up index 0 with the empty name, so real textures start at 1 and 0 can mean untextured.
    m_textures.emplace_back();
}

std::size_t DrawLists::InstanceCount() const {
    std::size_t n = 0;
    for (const Batch& b : m_batches)
        n += b.instances.size();
    return n;
}

int DrawLists::TextureIndex(const std::string& name) {
    if (name.empty()) return 0;
    for (std::size_t i = 1; i < m_textures.size(); ++i) {
        if (m_textures[i] == name) return static_cast<int>(i);
    }
    // Names are never removed, so an index handed out once stays valid in later frames.
    m_textures.push_back(name);
    return static_cast<int>(m_textures.size() - 1);
}

void DrawLists::Add(engine::Primitive primitive, int texture, bool transparent, const Instance& instance) {
    for (Batch& b : m_batches) {
        if (b.primitive == primitive && b.texture == texture && b.transparent == transparent) {
            b.instances.push_back(instance);
            return;
        }
    }
    // A new combination of the three keys opens a batch at the end, so batches stand in the order
    // their keys first appeared.
    Batch& b = m_batches.emplace_back();
    b.primitive = primitive;
    b.texture = texture;
    b.transparent = transparent;
    b.instances.push_back(instance);
}

void DrawLists::Build(const engine::World& world) {
    m_now = world.Time().time;
    // Clears the instances but keeps the batches and their capacity. A batch may therefore be
    // empty in a frame.
    for (Batch& b : m_batches)
        b.instances.clear();
    for (const auto& root : world.Roots())
        Visit(*root);
}

void DrawLists::Visit(const engine::GameObject& object) {
    // Returning here leaves out the whole subtree, not just this object.
    if (!object.ActiveInHierarchy()) return;
    bool hasLook = false;
    const engine::BoxCollider* box = nullptr;
    for (const auto& component : object.Components()) {
        if (auto* render = dynamic_cast<engine::Render*>(component.get())) {
            hasLook = true;
            if (!render->Enabled()) continue;
            const engine::Vec3 s = object.LocalScale();
            engine::Vec3 size = render->Size();
            engine::Quat turn = engine::Quat::Euler(render->RotationDegrees());
            engine::Vec3 local = render->Offset();
            engine::Color c = render->GetColor();
            // Advance gets working copies of the look's values, and false from it skips this look
            // for the frame. Looks that don't move never reach the call.
            if (render->Moves() &&
                !render->Advance(m_now, FlagOn(object, render->Flag()), local, turn, size, c))
                continue;
            // The offset is scaled before it is rotated, along the object's own axes: an offset of
            // 1 in y with a y scale of 2 ends up 2 units from the position.
            const engine::Vec3 offset =
                object.Rotation() * engine::Vec3{local.x * s.x, local.y * s.y, local.z * s.z};
            Instance instance;
            instance.model = Mat4::Pose(object.Position() + offset, object.Rotation() * turn,
                                        {size.x * s.x, size.y * s.y, size.z * s.z});
            SetColor(instance, c, render->Glow() ? 1.0f : 0.0f);
            // The limit just under 1 keeps a tiny rounding error in alpha from moving a solid look
            // into a see-through batch.
            Add(render->Kind(), TextureIndex(render->Texture()), c.a < 0.999f, instance);
        } else if (auto* collider = dynamic_cast<const engine::BoxCollider*>(component.get())) {
            if (collider->Enabled()) box = collider;
        }
    }
    if (box && !hasLook) {
        // Only when no child carries a look of its own (a bus whose body is drawn by its children).
        bool childLook = false;
        // Looks at direct children only, and one that is switched off counts too.
        for (std::size_t i = 0; i < object.ChildCount() && !childLook; ++i)
            childLook = object.Child(i)->GetComponent<engine::Render>() != nullptr;
        if (!childLook) {
            const bool trigger = box->isTrigger;
            const engine::Vec3 s = object.LocalScale();
            Instance instance;
            const engine::Color c = ColliderColor(object, trigger);
            if (trigger) {
                // Triggers are places to drive through: a flat glowing ring on the road.
                const float across = std::max(box->size.x * s.x, box->size.z * s.z);
                // The larger ground side sets all three sizes: a trigger of 4 by 10 gets a ring of
                // size 10.
                instance.model = Mat4::Pose(object.Position() + engine::Vec3{0, 0.3f, 0}, object.Rotation(),
                                            {across, across, across});
                SetColor(instance, c, 1.0f);
                // Must follow SetColor, which has just written the tag colour's alpha, such as
                // 0.35; the ring goes into an opaque batch.
                instance.color[3] = 1;
                Add(engine::Primitive::Ring, 0, false, instance);
            } else {
                // The object's position is taken as the foot of the box, so the middle is raised
                // by half the height: 1.5 for a box 3 tall.
                instance.model =
                    Mat4::Pose(object.Position() + engine::Vec3{0, box->size.y * s.y * 0.5f, 0},
                               object.Rotation(), {box->size.x * s.x, box->size.y * s.y, box->size.z * s.z});
                SetColor(instance, c, 0.0f);
                Add(engine::Primitive::Box, 0, c.a < 0.999f, instance);
            }
        }
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        Visit(*object.Child(i));
}

namespace {

// The deepest active camera; the first in scene order among equals.
void FindActiveCamera(const engine::GameObject& object, const engine::Camera*& best) {
    if (!object.ActiveInHierarchy()) return;
    auto* camera = object.GetComponent<engine::Camera>();
    // Minimap cameras are passed over whatever their depth. The strict comparison keeps the
    // earlier camera on a tie: depths 0, 1, 1 give the second.
    if (camera && camera->Enabled() && !object.GetComponent<engine::Minimap>() &&
        (!best || camera->Depth() > best->Depth()))
        best = camera;
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        FindActiveCamera(*object.Child(i), best);
}

engine::Vec3 Lerp(engine::Vec3 a, engine::Vec3 b, float t) {
    return a + (b - a) * t;
}

} // namespace

ViewPose CameraRig::Update(const engine::World& world, double dt) {
    ViewPose pose;
    const engine::Camera* camera = nullptr;
    for (const auto& root : world.Roots())
        FindActiveCamera(*root, camera);
    // Without a camera the pose keeps the defaults of ViewPose.
    if (camera) {
        pose.eye = camera->gameObject().Position();
        pose.forward = camera->gameObject().Forward();
        pose.fieldOfView = camera->FieldOfView();
        pose.nearClip = camera->NearClip();
        pose.farClip = camera->FarClip();
    }
    const engine::VehicleController* vehicle = engine::VehicleController::Current(world);
    // The drive view: only while the scene camera is the one that looks at the road, not a cut-scene's.
    const bool driving = vehicle && vehicle->gameObject().ActiveInHierarchy() && camera &&
                         camera->gameObject().Name() == "DriveCamera";
    // A chase camera places itself (pulled in short of buildings, over a station marker): draw from it.
    if (!driving || camera->gameObject().GetComponent<engine::ChaseCamera>()) {
        // Forgetting the follow state makes the next driving frame start at the wanted place
        // instead of gliding in from an old one. The camera is not null when the test above reads
        // it, since driving requires one.
        m_hasFollow = false;
        return pose;
    }
    const engine::GameObject& bus = vehicle->gameObject();
    engine::Vec3 flat = bus.Forward();
    // Dropping the vertical part keeps the eye from swinging up or down when the bus pitches on a
    // slope.
    flat.y = 0;
    flat = flat.Normalized();
    // A bus pointing straight up or down has no level heading, so +z stands in and the eye keeps
    // its distance.
    if (flat == engine::Vec3{}) flat = {0, 0, 1};
    // For a bus at the origin heading along +z the eye goes to (0, 7, -16) and the look point to
    // (0, 1.5, 6).
    const engine::Vec3 wantEye = bus.Position() - flat * 16.0f + engine::Vec3{0, 7, 0};
    const engine::Vec3 wantLook = bus.Position() + flat * 6.0f + engine::Vec3{0, 1.5f, 0};
    // The first followed frame, or one in which no time passed, jumps straight to the target.
    if (!m_hasFollow || dt <= 0) {
        m_eye = wantEye, m_look = wantLook, m_hasFollow = true;
    } else {
        // Frame-rate independent easing: about 90% of the way in half a second.
        const float t = 1.0f - static_cast<float>(std::exp(-4.6 * dt));
        m_eye = Lerp(m_eye, wantEye, t);
        // The look point catches up faster than the eye: at 1/60 s, t is about 0.074 and this step
        // about 0.11. The cap matters from roughly 0.24 s on, where t * 1.5 would pass 1 and
        // overshoot.
        m_look = Lerp(m_look, wantLook, std::min(1.0f, t * 1.5f));
    }
    // Only eye and direction are replaced; field of view and clip distances remain the scene
    // camera's.
    pose.eye = m_eye;
    pose.forward = (m_look - m_eye).Normalized();
    return pose;
}

} // namespace window
