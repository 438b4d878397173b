#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/System.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class GameObject;
class PhysicsSystem;
class Registry;
class World;

namespace detail {
struct PhysicsBody;
struct PhysicsFixture;
class ContactBook;
} // namespace detail

/// How a rigid body moves: by forces and contacts, by its velocity or pose only, or not at all.
enum class BodyType : int { Dynamic, Kinematic, Static };

/// A body in the ground plane (x, z) that turns about +y. Colliders on the same object give it its shape.
class Rigidbody : public Component {
public:
    BodyType bodyType = BodyType::Dynamic;
    /// Kilograms; the colliders' area spreads it out.
    float mass = 1;
    /// Mass and damping are read when the body is made (start of the next step after enabling).
    float linearDamping = 0;
    float angularDamping = 0.05f;
    /// Holds the body still: it keeps its contacts, ignores forces and contacts do not move it.
    bool isKinematic = false;
    /// The body never turns by physics (its pose can still be set from code).
    bool freezeRotation = false;

    template <class V> static void Visit(V& v) {
        v.Field("bodyType", &Rigidbody::bodyType);
        v.Field("mass", &Rigidbody::mass);
        v.Field("linearDamping", &Rigidbody::linearDamping);
        v.Field("angularDamping", &Rigidbody::angularDamping);
        v.Field("isKinematic", &Rigidbody::isKinematic);
        v.Field("freezeRotation", &Rigidbody::freezeRotation);
        v.Op("SetKinematic", &Rigidbody::SetKinematic);
        v.Op("SetFreezeRotation", &Rigidbody::SetFreezeRotation);
    }

    /// Takes effect at once: switching on zeroes the velocity.
    void SetKinematic(bool kinematic);
    bool IsKinematic() const { return isKinematic; }
    void SetFreezeRotation(bool freeze);

    /// Velocity in the ground plane (y is always 0), units per second.
    Vec3 Velocity() const;
    void SetVelocity(Vec3 velocity);
    /// Turning rate about +y in degrees per second (positive turns +z toward +x).
    float AngularVelocity() const;
    void SetAngularVelocity(float degreesPerSecond);
    /// A force (newtons, x and z used) at the centre of mass for the next step; ignored while kinematic.
    void AddForce(Vec3 force);
    /// Kinematic bodies sweep there during the next step (pushing dynamic ones); others jump there.
    void MovePosition(Vec3 position);
    /// Position of the body itself (x, z; y of the object).
    Vec3 BodyPosition() const;
    /// Whether the physics system has a body for this component.
    bool HasBody() const { return m_body != nullptr; }

    ~Rigidbody() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsSystem;
    PhysicsSystem* m_system = nullptr;
    detail::PhysicsBody* m_body = nullptr;
};

/// Base of the shapes. A collider on an object without a Rigidbody is static (it still follows poses set
/// from code). The shape is made at the start of the next physics step after the collider is enabled, so
/// fields set right after AddComponent count; later changes need Refresh(). Sizes are scaled by the
/// object's scale in x and z when the shape is made.
class Collider : public Component {
public:
    /// Reports overlaps (trigger callbacks) instead of colliding.
    bool isTrigger = false;
    /// Offset from the object's origin, in its own axes (x and z used).
    Vec3 center{};
    float friction = 0.3f;
    float restitution = 0;

    enum class Shape : std::uint8_t { Box, Circle, Polygon };
    virtual Shape Kind() const = 0;

    /// Remakes the shape (at the next step) after its fields were changed from code; overlaps that remain
    /// carry on without an exit and enter.
    void Refresh();

    ~Collider() override;
    void OnEnable() override;
    void OnDisable() override;

protected:
    template <class Derived, class V> static void VisitCommon(V& v) {
        v.Field("isTrigger", static_cast<bool Derived::*>(&Collider::isTrigger));
        v.Field("center", static_cast<Vec3 Derived::*>(&Collider::center));
        v.Field("friction", static_cast<float Derived::*>(&Collider::friction));
        v.Field("restitution", static_cast<float Derived::*>(&Collider::restitution));
    }

private:
    friend class PhysicsSystem;
    friend class detail::ContactBook;
    PhysicsSystem* m_system = nullptr;
    detail::PhysicsFixture* m_fixture = nullptr;
};

/// A rectangle of `size.x` by `size.z`.
class BoxCollider : public Collider {
public:
    Vec3 size{1, 1, 1};
    Shape Kind() const override { return Shape::Box; }
    template <class V> static void Visit(V& v) {
        VisitCommon<BoxCollider>(v);
        v.Field("size", &BoxCollider::size);
    }
};

class CircleCollider : public Collider {
public:
    float radius = 0.5f;
    Shape Kind() const override { return Shape::Circle; }
    template <class V> static void Visit(V& v) {
        VisitCommon<CircleCollider>(v);
        v.Field("radius", &CircleCollider::radius);
    }
};

/// A convex polygon of 3 to 8 points (x and z used); the convex hull of the points is taken.
class PolygonCollider : public Collider {
public:
    std::vector<Vec3> points;
    Shape Kind() const override { return Shape::Polygon; }
    template <class V> static void Visit(V& v) {
        VisitCommon<PolygonCollider>(v);
        v.Field("points", &PolygonCollider::points);
    }
};

class VehicleController;

/// Steps the ground-plane physics at the world's fixed rate and hands out contacts after each step, in the
/// order the two bodies were made.
class PhysicsSystem : public System {
public:
    explicit PhysicsSystem(World& world);
    ~PhysicsSystem() override;
    PhysicsSystem(const PhysicsSystem&) = delete;
    PhysicsSystem& operator=(const PhysicsSystem&) = delete;

    void FixedStep(World& world, double dt) override;
    void ContactExits(World& world) override;
    void SceneUnloading(World& world) override;
    void SceneLoaded(World& world) override;

    std::size_t BodyCount() const;
    /// Pairs of shapes touching or overlapping after the last step.
    std::size_t ContactCount() const;
    /// The current player vehicle: the one made current last, else the last enabled player vehicle.
    VehicleController* CurrentVehicle() const;
    /// How far along the ground from `from` to `to` (0 to 1; y ignored) the first solid static shape lies,
    /// 1 when none does. Shapes made or moved since the last step are where that step left them.
    float CastStatic(Vec3 from, Vec3 to) const;

    struct Impl;

private:
    friend class Rigidbody;
    friend class Collider;
    friend class VehicleController;

    void AddRigidbody(Rigidbody& rigidbody);
    void RemoveRigidbody(Rigidbody& rigidbody);
    void AddCollider(Collider& collider);
    void RemoveCollider(Collider& collider);
    void RefreshCollider(Collider& collider);
    void AddVehicle(VehicleController& vehicle);
    void RemoveVehicle(VehicleController& vehicle);
    void MakeCurrent(VehicleController& vehicle);
    void Adopt(GameObject& object);
    friend PhysicsSystem& InstallPhysics(World& world);

    std::unique_ptr<Impl> m_impl;
};

/// Adds the physics system to a world (once; later calls return the same one). Install before loading.
PhysicsSystem& InstallPhysics(World& world);
/// Rigidbody, BoxCollider, CircleCollider, PolygonCollider, VehicleController, PathFollower.
void RegisterPhysicsComponents(Registry& registry);

} // namespace engine
