/*
 * Keeps the object tree: ownership of children and components, activity, and world poses derived
 * from local ones. Activity flows downwards, waking or stopping components on the way, and a
 * subtree is skipped where an object's effective state does not change. The pose setters here
 * store local values, raise version counters through the subtree and mark cached world poses
 * dirty; RefreshWorld rebuilds a cache from the parent's pose. Reparenting moves the owning
 * pointer between lists, then settles pose and activity in that order.
 */
#include "engine/core/GameObject.h"

#include "engine/core/World.h"

#include <algorithm>

namespace engine {

namespace {

Vec3 Scale(Vec3 a, Vec3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
// A zero scale on an axis gives 0 rather than infinity or NaN: with the parent flattened there, no
// local value could reach the wanted position anyway.
Vec3 InverseScale(Vec3 a, Vec3 b) {
    auto div = [](float v, float s) { return s != 0 ? v / s : 0.0f; };
    return {div(a.x, b.x), div(a.y, b.y), div(a.z, b.z)};
}

} // namespace

GameObject::GameObject(engine::World& world, std::string name)
    : Object(*world.m_slots), m_world(&world), m_name(std::move(name)) {}

// The list is built by the first call, from what Visit reports to the collector, and shared by all
// later ones.
const std::vector<FieldDesc>& GameObject::OwnFields() {
    static const std::vector<FieldDesc> fields = [] {
        std::vector<FieldDesc> list;
        detail::FieldCollector<GameObject> collector{&list};
        Visit(collector);
        return list;
    }();
    return fields;
}

GameObject::~GameObject() {
    // Children and components go first so no weak reference outlives its parent's slot.
    m_children.clear();
    m_components.clear();
}

std::string GameObject::Path() const {
    if (!m_parent) return m_name;
    return m_parent->Path() + "/" + m_name;
}

// Recurses to the root first, so names come out in order, as in "A/B/C", and all go into the
// caller's one string instead of a new string per level.
void GameObject::AppendPath(std::string& out) const {
    if (m_parent) {
        m_parent->AppendPath(out);
        out += '/';
    }
    out += m_name;
}

void GameObject::SetActive(bool active) {
    if (m_activeSelf == active) return;
    m_activeSelf = active;
    m_world->TraceActive(*this);
    bool parentActive = m_parent ? m_parent->m_activeInHierarchy : !m_dormant;
    PropagateActive(parentActive);
}

// An object that is switched off itself stays inactive when its parent wakes, and the walk ends
// there: nothing below it can have changed either.
void GameObject::PropagateActive(bool parentActive) {
    bool active = parentActive && m_activeSelf && !m_dormant;
    if (active == m_activeInHierarchy) return;
    if (active) {
        Activate();
    } else {
        Deactivate();
    }
}

void GameObject::Activate() {
    // Set before any callback runs, so code in Awake sees an active object, and a callback that
    // deactivates it again clears the flag and ends both loops.
    m_activeInHierarchy = true;
    // Callbacks may add components or children, or deactivate this object again: index, re-check.
    for (std::size_t i = 0; i < m_components.size() && m_activeInHierarchy; ++i) {
        Component* c = m_components[i].get();
        if (c->m_destroyRequested) continue;
        if (!c->m_awoken) {
            // Marked before the call, so a nested activation from inside Awake cannot run Awake a
            // second time.
            c->m_awoken = true;
            c->Awake();
        }
        // Awake may have switched the object off, or enabled the component through SetEnabled
        // already; both are checked again so that enabling is not delivered wrongly or twice.
        if (m_activeInHierarchy && c->m_enabled && !c->m_isEnabled) m_world->ComponentEnabled(*c);
    }
    for (std::size_t i = 0; i < m_children.size() && m_activeInHierarchy; ++i) {
        m_children[i]->PropagateActive(true);
    }
}

void GameObject::Deactivate() {
    m_activeInHierarchy = false;
    for (std::size_t i = 0; i < m_components.size() && !m_activeInHierarchy; ++i) {
        Component* c = m_components[i].get();
        if (c->m_isEnabled) m_world->ComponentDisabled(*c);
        // Done for disabled components too, since StartRoutine asks only that the object is
        // active.
        m_world->Routines().StopAll(*c);
    }
    for (std::size_t i = 0; i < m_children.size() && !m_activeInHierarchy; ++i) {
        m_children[i]->PropagateActive(false);
    }
}

void GameObject::TouchPose() {
    BumpPoseVersion();
    if (!m_parent && !m_worldDirty) {
        // A root's world pose is its local one: copied now, it saves the next read a refresh.
        m_worldPosition = m_localPosition;
        m_worldRotation = m_localRotation;
        m_worldScale = m_localScale;
        for (const auto& child : m_children)
            child->MarkWorldDirty();
        return;
    }
    MarkWorldDirty();
}

// Unlike the dirty marking, this walks the whole subtree each time: a second move before any read
// must still change the version.
void GameObject::BumpPoseVersion() {
    ++m_poseVersion;
    if (m_poseWatched) ++m_world->m_watchedPoseMoves;
    for (const auto& child : m_children)
        child->BumpPoseVersion();
}

void GameObject::MarkWorldDirty() {
    // Relies on everything below a dirty object being dirty too, so repeated moves without a read
    // in between cost one check here.
    if (m_worldDirty) return;
    m_worldDirty = true;
    for (const auto& child : m_children)
        child->MarkWorldDirty();
}

void GameObject::RefreshWorld() const {
    if (!m_parent) {
        m_worldPosition = m_localPosition;
        m_worldRotation = m_localRotation;
        m_worldScale = m_localScale;
    } else {
        const Vec3 parentScale = m_parent->WorldScale();
        const Quat parentRotation = m_parent->Rotation();
        // Scale first, then rotation, then offset: with an unrotated parent at x = 10 and scale 2,
        // local x = 1 lands at 10 + 1 * 2 = 12.
        m_worldPosition = m_parent->Position() + parentRotation * Scale(m_localPosition, parentScale);
        m_worldRotation = parentRotation * m_localRotation;
        m_worldScale = Scale(m_localScale, parentScale);
    }
    m_worldDirty = false;
}

void GameObject::SetLocalPosition(Vec3 position) {
    m_localPosition = position;
    TouchPose();
}

void GameObject::SetLocalRotation(Quat rotation) {
    m_localRotation = rotation.Normalized();
    TouchPose();
}

void GameObject::SetPosition(Vec3 position) {
    if (!m_parent) {
        SetLocalPosition(position);
        return;
    }
    // Undoes the steps of RefreshWorld in reverse: for a parent at x = 10 with scale 2, a target
    // of 12 becomes 2, then a local 1.
    Vec3 local = m_parent->Rotation().Inverse() * (position - m_parent->Position());
    SetLocalPosition(InverseScale(local, m_parent->WorldScale()));
}

void GameObject::SetRotation(Quat rotation) {
    if (!m_parent) {
        SetLocalRotation(rotation);
        return;
    }
    SetLocalRotation(m_parent->Rotation().Inverse() * rotation);
}

void GameObject::SetPose(Vec3 position, Quat rotation) {
    // One pose change, not two: the version moves once and the subtree is marked once.
    if (!m_parent) {
        m_localPosition = position;
    } else {
        const Vec3 local = m_parent->Rotation().Inverse() * (position - m_parent->Position());
        m_localPosition = InverseScale(local, m_parent->WorldScale());
        rotation = m_parent->Rotation().Inverse() * rotation;
    }
    m_localRotation = rotation.Normalized();
    TouchPose();
}

void GameObject::LookAt(Vec3 target, Vec3 up) {
    Vec3 dir = target - Position();
    // A target at the object's own position gives no direction to face, so the rotation is left
    // alone.
    if (dir.Length() < 1e-6f) return;
    SetRotation(Quat::LookRotation(dir, up));
}

bool GameObject::IsChildOf(const GameObject& ancestor) const {
    for (const GameObject* o = m_parent; o; o = o->m_parent) {
        if (o == &ancestor) return true;
    }
    return false;
}

void GameObject::SetParent(GameObject* parent, bool keepWorldPose) {
    if (parent == m_parent) return;
    // Parents own their children, so a cycle would cut the group off from the roots and leave it
    // owning itself.
    if (parent == this || (parent && parent->IsChildOf(*this))) {
        m_world->Log().Error("SetParent refused: \"" + Path() + "\" cannot become its own descendant");
        return;
    }
    // Read before the move, while the old parent still defines the world pose.
    Vec3 position = Position();
    Quat rotation = Rotation();

    std::vector<std::unique_ptr<GameObject>>& from =
        m_parent ? m_parent->m_children : (m_dormant ? m_world->m_templates : m_world->m_roots);
    auto it = std::find_if(from.begin(), from.end(), [this](const auto& p) { return p.get() == this; });
    if (it == from.end()) return;
    // Ownership is taken out before the erase; erasing the slot while it still held the pointer
    // would destroy this object in the middle of its own method.
    std::unique_ptr<GameObject> self = std::move(*it);
    from.erase(it);
    m_parent = parent;
    if (parent) {
        parent->m_children.push_back(std::move(self));
    } else {
        m_world->m_roots.push_back(std::move(self));
    }
    // Only position and rotation are kept. The local scale stays as it was, so the world scale
    // follows the new parent.
    if (keepWorldPose) {
        SetPosition(position);
        SetRotation(rotation);
    } else {
        TouchPose();
    }
    // Comes last, so callbacks it triggers already see the new parent and the final pose.
    PropagateActive(parent ? parent->m_activeInHierarchy : true);
}

// Takes one name per level and follows the first matching child without backtracking: if two
// children are called "A" and only the second holds "B", "A/B" finds nothing. A trailing slash is
// harmless, as "A/" ends at "A".
GameObject* GameObject::Find(std::string_view path) const {
    const GameObject* current = this;
    while (!path.empty() && current) {
        std::size_t slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        const GameObject* next = nullptr;
        for (const auto& child : current->m_children) {
            if (child->m_name == name && !child->m_destroyRequested) {
                next = child.get();
                break;
            }
        }
        current = next;
    }
    // An empty path leaves the search at its start, which counts as not found.
    return const_cast<GameObject*>(current == this ? nullptr : current);
}

Component& GameObject::AttachComponent(std::unique_ptr<Component> component, const ClassInfo& info) {
    Component& c = *component;
    c.Register(*m_world->m_slots);
    c.m_object = this;
    c.m_class = &info;
    c.m_order = m_world->NextOrder();
    // Stored before Awake runs, so the component is already part of the object then. The reference
    // stays good if Awake adds more components, because the vector moves only the pointers.
    m_components.push_back(std::move(component));
    // On an inactive object Awake waits for Activate. When this runs inside an activation, that
    // loop reaches the new component later and the flags keep it from being woken twice.
    if (m_activeInHierarchy) {
        c.m_awoken = true;
        c.Awake();
        if (m_activeInHierarchy && c.m_enabled && !c.m_isEnabled) m_world->ComponentEnabled(c);
    }
    return c;
}

Component* GameObject::AddComponentOfClass(const ClassInfo& info) {
    if (!info.create) return nullptr;
    return &AttachComponent(info.create(), info);
}

} // namespace engine
