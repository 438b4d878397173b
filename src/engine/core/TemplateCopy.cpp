/*
 * Copies an object subtree into the world in two passes. The first clones each object, its
 * components and their field values, and records every original beside its clone in one table. The
 * second walks the fields of the cloned components and uses that table to turn references between
 * originals into references between clones. Only then is the finished tree linked under its parent
 * or among the world's roots, posed and activated.
 */
#include "engine/core/TemplateCopy.h"

#include "engine/core/World.h"

#include <unordered_map>
#include <vector>

namespace engine {

namespace {

using RemapTable = std::unordered_map<const Object*, Object*>;

// Walks a value by its kind, descending into lists and structs down to the references inside them.
// A reference whose object is not in the table lies outside the subtree and keeps its target, so a
// copy may share it with the original.
void RemapValue(const TypeDesc& type, void* addr, const RemapTable& table) {
    switch (type.kind) {
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef: {
        auto* ref = static_cast<RefBase*>(addr);
        if (auto it = table.find(ref->GetObject()); it != table.end()) ref->Reset(it->second);
        break;
    }
    case FieldKind::Call: {
        auto* call = static_cast<Call*>(addr);
        // The cast to GameObject holds because a game object's table entry leads to its clone.
        if (auto it = table.find(call->target.get()); it != table.end()) {
            call->target = static_cast<GameObject*>(it->second);
        }
        break;
    }
    case FieldKind::List: {
        std::size_t n = type.size(addr);
        for (std::size_t i = 0; i < n; ++i)
            RemapValue(*type.element, type.at(addr, i), table);
        break;
    }
    case FieldKind::Struct:
        for (const FieldDesc& f : type.fields)
            RemapValue(*f.type, f.address(addr), table);
        break;
    default:
        break;
    }
}

} // namespace

GameObject* TemplateCopy::Copy(World& world, const GameObject& original, Vec3 position, Quat rotation,
                               GameObject* parent) {
    RemapTable table;
    std::vector<Component*> copies;
    auto clone = [&](auto& self, const GameObject& source,
                     GameObject* cloneParent) -> std::unique_ptr<GameObject> {
        auto object = std::make_unique<GameObject>(world, source.m_name);
        object->m_parent = cloneParent;
        auto* from = const_cast<GameObject*>(&source); // only read: field addresses take a mutable owner
        for (const FieldDesc& f : GameObject::OwnFields())
            f.type->copy(f.address(object.get()), f.address(from));
        table.emplace(&source, object.get());
        for (const auto& c : source.m_components) {
            const ClassInfo& info = c->Class();
            // Skipped components get no table entry, so a copied reference to one still points at
            // the original.
            if (c->m_destroyRequested || !info.create) continue;
            Component& copy = object->AttachComponent(info.create(), info);
            copy.m_enabled = c->m_enabled;
            void* dst = info.self(&copy);
            void* src = info.self(c.get());
            for (const FieldDesc& f : info.fields)
                f.type->copy(f.address(dst), f.address(src));
            table.emplace(c.get(), &copy);
            copies.push_back(&copy);
        }
        for (const auto& child : source.m_children) {
            if (!child->m_destroyRequested) object->m_children.push_back(self(self, *child, object.get()));
        }
        return object;
    };
    std::unique_ptr<GameObject> root = clone(clone, original, parent);
    // Remapping waits until the whole subtree is cloned, since a field may refer to a child or
    // sibling that is cloned later.
    for (Component* c : copies) {
        void* self = c->Class().self(c);
        for (const FieldDesc& f : c->Class().fields)
            RemapValue(*f.type, f.address(self), table);
    }
    GameObject* result = root.get();
    if (parent) {
        parent->m_children.push_back(std::move(root));
    } else {
        world.m_roots.push_back(std::move(root));
    }
    // The pose is set before activation, so hooks run by the activation see the copy in its final
    // place.
    result->SetPose(position, rotation);
    result->PropagateActive(parent ? parent->m_activeInHierarchy : true);
    return result;
}

} // namespace engine
