#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class World;

/// A node of the scene tree: name, tag, active flag, pose relative to its parent, components.
class GameObject : public Object {
public:
    GameObject(engine::World& world, std::string name);
    ~GameObject() override;

    engine::World& World() const { return *m_world; }
    const std::string& Name() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    const std::string& Tag() const { return m_tag; }
    void SetTag(std::string tag) { m_tag = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return m_tag == tag; }
    /// Path from the scene root, names joined by '/'.
    std::string Path() const;
    /// Appends the path to `out` (a reused buffer keeps a traced path off the heap).
    void AppendPath(std::string& out) const;

    bool ActiveSelf() const { return m_activeSelf; }
    bool ActiveInHierarchy() const { return m_activeInHierarchy; }
    /// A root kept across scene loads.
    bool Persistent() const { return m_persistent; }
    /// Immediate: wakes/enables or disables the subtree and stops routines of disabled components.
    void SetActive(bool active);

    // Pose. Local values are relative to the parent; world values are derived.
    Vec3 LocalPosition() const { return m_localPosition; }
    void SetLocalPosition(Vec3 position);
    Quat LocalRotation() const { return m_localRotation; }
    void SetLocalRotation(Quat rotation);
    Vec3 LocalScale() const { return m_localScale; }
    void SetLocalScale(Vec3 scale) {
        m_localScale = scale;
        MarkWorldDirty();
    }
    Vec3 Position() const {
        if (m_worldDirty) RefreshWorld();
        return m_worldPosition;
    }
    void SetPosition(Vec3 position);
    Quat Rotation() const {
        if (m_worldDirty) RefreshWorld();
        return m_worldRotation;
    }
    void SetRotation(Quat rotation);
    void SetPose(Vec3 position, Quat rotation);
    Vec3 EulerAngles() const { return Rotation().EulerAngles(); }
    Vec3 Forward() const { return Rotation() * Vec3{0, 0, 1}; }
    Vec3 Right() const { return Rotation() * Vec3{1, 0, 0}; }
    Vec3 Up() const { return Rotation() * Vec3{0, 1, 0}; }
    /// Turns the object so its forward axis points at `target`.
    void LookAt(Vec3 target, Vec3 up = {0, 1, 0});
    /// A counter that moves whenever this object's or an ancestor's pose is set (physics uses it).
    std::uint64_t PoseVersion() const { return m_poseVersion; }
    /// While watched, every move of PoseVersion also moves the world's WatchedPoseMoves.
    void WatchPose(bool watch) { m_poseWatched = watch; }

    GameObject* Parent() const { return m_parent; }
    /// Re-parents, keeping the world pose when `keepWorldPose` is set. nullptr makes it a scene root.
    void SetParent(GameObject* parent, bool keepWorldPose = true);
    std::size_t ChildCount() const { return m_children.size(); }
    GameObject* Child(std::size_t index) const {
        return index < m_children.size() ? m_children[index].get() : nullptr;
    }
    /// Descendant by relative path ("Panel/Button"), or nullptr.
    GameObject* Find(std::string_view path) const;
    bool IsChildOf(const GameObject& ancestor) const;

    template <class T, class... Args> T& AddComponent(Args&&... args);
    template <class T> T* GetComponent() const;
    template <class T> std::vector<T*> GetComponents() const;
    template <class T> T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T> void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    const std::vector<std::unique_ptr<Component>>& Components() const { return m_components; }
    Component* AddComponentOfClass(const ClassInfo& info);

    bool DestroyRequested() const { return m_destroyRequested; }

    /// The object's own fields as scene files name them; the loader and copies read this one list.
    template <class V> static void Visit(V& v) {
        v.Field("name", &GameObject::m_name);
        v.Field("tag", &GameObject::m_tag);
        v.Field("active", &GameObject::m_activeSelf);
        v.Field("position", &GameObject::m_localPosition);
        v.Field("rotation", &GameObject::m_localRotation);
        v.Field("scale", &GameObject::m_localScale);
    }
    /// The fields of `Visit`, described once.
    static const std::vector<FieldDesc>& OwnFields();

private:
    void BumpPoseVersion();
    friend class World;
    friend class Component;
    friend class SceneBuilder;
    friend class TemplateCopy;

    Component& AttachComponent(std::unique_ptr<Component> component, const ClassInfo& info);
    void PropagateActive(bool parentActive);
    void Activate();
    void Deactivate();
    void TouchPose();
    void MarkWorldDirty();
    void RefreshWorld() const;
    Vec3 WorldScale() const {
        if (m_worldDirty) RefreshWorld();
        return m_worldScale;
    }

    engine::World* m_world;
    std::string m_name;
    std::string m_tag = "Untagged";
    GameObject* m_parent = nullptr;
    std::vector<std::unique_ptr<GameObject>> m_children;
    std::vector<std::unique_ptr<Component>> m_components;
    Vec3 m_localPosition{};
    Quat m_localRotation{};
    Vec3 m_localScale{1, 1, 1};
    // Moved on this object and its whole subtree by every pose set: the physics reads it for each of its
    // shapes every step, and reading one number beats walking up the chain.
    std::uint64_t m_poseVersion = 0;
    // The world pose as last derived. A change marks the subtree stale; the walk stops at a stale object,
    // since everything under it is stale already.
    mutable Vec3 m_worldPosition{};
    mutable Quat m_worldRotation{};
    mutable Vec3 m_worldScale{1, 1, 1};
    mutable bool m_worldDirty = true;
    bool m_poseWatched = false;
    bool m_activeSelf = true;
    bool m_activeInHierarchy = false;
    bool m_dormant = false; // templates: never active, never updated
    bool m_persistent = false;
    bool m_destroyRequested = false;
};

/// Switches a referenced object; an empty reference is skipped.
inline void SetActive(const Ref<GameObject>& object, bool active) {
    if (GameObject* o = object.get()) o->SetActive(active);
}

template <class T> T* FindComponentOn(GameObject& object) {
    return object.GetComponent<T>();
}

template <class T, class... Args> T& GameObject::AddComponent(Args&&... args) {
    return static_cast<T&>(AttachComponent(
        std::unique_ptr<Component>(detail::MakeComponent<T>(std::forward<Args>(args)...)), ClassOf<T>()));
}

template <class T> T* GameObject::GetComponent() const {
    for (const auto& c : m_components) {
        if (c->m_destroyRequested) continue;
        if (auto* typed = dynamic_cast<T*>(c.get())) return typed;
    }
    return nullptr;
}

template <class T> std::vector<T*> GameObject::GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : m_components) {
        if (c->m_destroyRequested) continue;
        if (auto* typed = dynamic_cast<T*>(c.get())) out.push_back(typed);
    }
    return out;
}

template <class T> T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !m_activeInHierarchy) return nullptr;
    if (T* own = GetComponent<T>()) return own;
    for (const auto& child : m_children) {
        if (T* found = child->GetComponentInChildren<T>(includeInactive)) return found;
    }
    return nullptr;
}

template <class T>
void GameObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !m_activeInHierarchy) return;
    for (const auto& c : m_components) {
        if (auto* typed = dynamic_cast<T*>(c.get())) out.push_back(typed);
    }
    for (const auto& child : m_children)
        child->GetComponentsInChildren<T>(out, includeInactive);
}

} // namespace engine
