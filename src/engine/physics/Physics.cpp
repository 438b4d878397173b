#include "engine/physics/Physics.h"

#include "engine/core/GameObject.h"
#include "engine/core/PortableMath.h"
#include "engine/core/Reflection.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/physics/ContactBook.h"
#include "engine/physics/PathFollower.h"
#include "engine/physics/PoseProbe.h"
#include "engine/physics/Vehicle.h"

#include <algorithm>
#include <array>
#include <box2d/box2d.h>
#include <cmath>
#include <string>
#include <unordered_map>

// Box2D times every step and every island for b2World::GetProfile, which nothing here reads: the clock
// reads cost about a seventh of an autopilot run. The packaged library has no switch for them and calls its
// timer through the dynamic symbol table, so these definitions take the timer's place in the whole program.
#if defined(__linux__)
b2Timer::b2Timer() : m_start_sec(0), m_start_usec(0) {}
void b2Timer::Reset() {}
float b2Timer::GetMilliseconds() const {
    return 0;
}
#endif

namespace engine {

namespace {

constexpr int kVelocityIterations = 8;
constexpr int kPositionIterations = 3;
// A held body stays dynamic (so it keeps touching static shapes) but weighs this much more, so whatever
// runs into it bounces off as from a wall.
constexpr float kHoldMassFactor = 1e4f;
// A kinematic body sweeps to a pose set from code when it is this close, and jumps there otherwise.
constexpr float kMaxKinematicSweep = 2.0f;
constexpr float kMinExtent = 2.0f * b2_linearSlop;
constexpr float kPoseEpsilon = 1e-6f;

b2Vec2 ToB2(Vec3 v) {
    return {v.x, v.z};
}

float WrapPi(float a) {
    while (a > b2_pi)
        a -= 2 * b2_pi;
    while (a < -b2_pi)
        a += 2 * b2_pi;
    return a;
}

float WrapDegrees(float d) {
    while (d > 180.0f)
        d -= 360.0f;
    while (d < -180.0f)
        d += 360.0f;
    return d;
}

// Yaw about +y in degrees. The body angle is its negative in radians: the object's +z is the body's +y, and
// the scene's (x, z) seen as Box2D's (x, y) turns the other way round.
float YawOf(Quat q) {
    Vec3 f = q * Vec3{0, 0, 1};
    if (f.x * f.x + f.z * f.z < 1e-8f) {
        Vec3 r = q * Vec3{1, 0, 0};
        return Atan2(-r.z, r.x) * kRadToDeg;
    }
    return Atan2(f.x, f.z) * kRadToDeg;
}
float AngleOfYaw(float yaw) {
    return -yaw * kDegToRad;
}
float YawOfAngle(float angle) {
    return -angle * kRadToDeg;
}

Vec3 PlanarScale(const GameObject& o) {
    float sx = 1, sz = 1;
    for (const GameObject* p = &o; p; p = p->Parent()) {
        sx *= p->LocalScale().x;
        sz *= p->LocalScale().z;
    }
    return {std::abs(sx), 1, std::abs(sz)};
}

b2BodyType ToB2(BodyType type) {
    switch (type) {
    case BodyType::Dynamic:
        return b2_dynamicBody;
    case BodyType::Kinematic:
        return b2_kinematicBody;
    case BodyType::Static:
        break;
    }
    return b2_staticBody;
}

bool Finite(b2Vec2 v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

float Cross(b2Vec2 o, b2Vec2 a, b2Vec2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

constexpr std::size_t kMaxVertices = b2_maxPolygonVertices;
using Points = std::array<b2Vec2, kMaxVertices>;
using HullPoints = std::array<b2Vec2, 2 * kMaxVertices>;

// Convex hull (monotone chain) of at most 8 points; returns the hull's vertex count.
std::size_t ConvexHull(Points& pts, std::size_t n, HullPoints& hull) {
    auto less = [](b2Vec2 a, b2Vec2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
    // Insertion sort: at most 8 points (std::sort trips GCC's array-bounds warning here).
    for (std::size_t i = 1; i < n; ++i) {
        const b2Vec2 p = pts[i];
        std::size_t j = i;
        for (; j > 0 && less(p, pts[j - 1]); --j)
            pts[j] = pts[j - 1];
        pts[j] = p;
    }
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (k >= 2 && Cross(hull[k - 2], hull[k - 1], pts[i]) <= 0)
            --k;
        hull[k++] = pts[i];
    }
    for (std::size_t i = n - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && Cross(hull[k - 2], hull[k - 1], pts[i]) <= 0)
            --k;
        hull[k++] = pts[i];
    }
    return k > 1 ? k - 1 : k;
}

} // namespace

namespace detail {

constexpr std::size_t kNotListed = ~std::size_t{0};

struct PhysicsBody {
    GameObject* object = nullptr;
    Rigidbody* rigidbody = nullptr;
    b2Body* body = nullptr;
    std::vector<std::unique_ptr<PhysicsFixture>> fixtures;
    std::uint64_t order = 0;
    std::uint64_t poseVersion = 0;
    b2Vec2 syncPosition{0, 0}; // the pose body and object last agreed on
    float syncAngle = 0;
    b2Vec2 userVelocity{0, 0}; // kinematic: the velocity asked for from code
    float userAngular = 0;
    b2Vec2 holdPosition{0, 0};
    float holdAngle = 0;
    bool held = false;
    bool frozen = false;
    bool sweeping = false; // kinematic: moving to a pose set from code during this step
    // Static shapes of a root object sit on a shared ground body, in world coordinates.
    bool onGround = false;
    std::size_t groundIndex = 0;
    std::uint32_t groundChunk = 0;
    bool dirty = false; // shapes to make, mass and damping to apply before the next step
    // Places in the system's lists, so leaving them costs no search.
    std::size_t recordIndex = 0;
    std::size_t dirtyIndex = 0;
    std::size_t ownIndex = kNotListed;
    std::size_t followerIndex = kNotListed;
};

} // namespace detail

using detail::PhysicsBody;
using detail::PhysicsFixture;

struct PhysicsSystem::Impl : public b2ContactListener, public b2ContactFilter {
    struct Grounded {
        GameObject* object;
        PhysicsBody* record;
        std::uint64_t version;
    };

    // Root static shapes share identity-placed ground bodies, a bounded number each: Box2D walks a body's
    // shapes and contacts when one of them goes, so one ground body for a whole scene costs n² to unload.
    struct GroundChunk {
        b2Body* body = nullptr;
        std::uint32_t records = 0;
        bool roomy = true;
    };
    static constexpr std::uint32_t kChunkRecords = 32;

    World& world;
    b2World b2w{b2Vec2(0, 0)};
    std::vector<GroundChunk> chunks;
    std::vector<std::uint32_t> roomyChunks;
    std::vector<std::unique_ptr<PhysicsBody>> records; // any order
    std::unordered_map<const GameObject*, PhysicsBody*> byObject;
    // Records with a body of their own, in the order their bodies were made; a leaving one leaves a hole,
    // closed before the next step.
    std::vector<PhysicsBody*> own;
    bool ownHoles = false;
    std::vector<Grounded> grounded; // records on the ground body, packed for the pose check
    std::uint64_t seenGroundMoves = ~std::uint64_t{0};
    std::vector<PhysicsBody*> promote;
    std::vector<PhysicsBody*> dirty;
    std::vector<PhysicsBody*> followers; // static bodies under a parent: they follow it right after a step
    bool followerHoles = false;
    detail::ContactBook contacts;
    std::vector<VehicleController*> vehicles; // enable order
    Ref<VehicleController> current;
    std::uint64_t nextOrder = 1;
    std::uint64_t nextFixtureId = 1;
    // While shapes move to another body their contacts are orphaned, not ended: the next step finds them
    // again (no callbacks) or they end then.
    bool migrating = false;
    // From an unload that takes every body along until the next scene is in: the contact book let go of
    // every pair at once, so the contacts Box2D ends one by one meanwhile are no news.
    bool forgotten = false;

    explicit Impl(World& w) : world(w), contacts(w) {
        b2w.SetContactListener(this);
        b2w.SetContactFilter(this);
        // Sleeping bodies stop updating their contacts with moved static shapes; the game has few bodies.
        b2w.SetAllowSleeping(false);
        // Buses are long and slow next to a step (0.4 m at 72 km/h); sweeping every contact costs more than
        // it saves.
        b2w.SetContinuousPhysics(false);
        records.reserve(2048);
        own.reserve(256);
        grounded.reserve(2048);
        promote.reserve(64);
    }

    ~Impl() override {
        // Components outliving the system must not reach into it.
        for (auto& body : records) {
            if (body->rigidbody) {
                body->rigidbody->m_body = nullptr;
                body->rigidbody->m_system = nullptr;
            }
            for (auto& f : body->fixtures) {
                f->collider->m_fixture = nullptr;
                f->collider->m_system = nullptr;
            }
        }
        for (VehicleController* v : vehicles)
            v->m_system = nullptr;
        for (const Grounded& g : grounded)
            g.object->WatchPose(false);
        b2w.SetContactListener(nullptr);
    }

    static PhysicsFixture* Of(b2Fixture* f) {
        // Box2D keeps our record in its integer user data.
        const std::uintptr_t record = f->GetUserData().pointer;
        return reinterpret_cast<PhysicsFixture*>(record); // NOLINT(performance-no-int-to-ptr)
    }

    static bool Before(const PhysicsFixture* a, const PhysicsFixture* b) {
        return a->body->order != b->body->order ? a->body->order < b->body->order : a->id < b->id;
    }

    // Box2D callbacks: only record, never call game code from inside the step.

    bool ShouldCollide(b2Fixture* fa, b2Fixture* fb) override {
        const GameObject& a = *Of(fa)->body->object;
        const GameObject& b = *Of(fb)->body->object;
        // A shape on a child (without its own rigid body) is part of its parent, not something it touches.
        if (a.IsChildOf(b) || b.IsChildOf(a)) return false;
        return b2ContactFilter::ShouldCollide(fa, fb);
    }

    void BeginContact(b2Contact* contact) override {
        PhysicsFixture* a = Of(contact->GetFixtureA());
        PhysicsFixture* b = Of(contact->GetFixtureB());
        const bool swapped = Before(b, a);
        PhysicsFixture* lo = swapped ? b : a;
        PhysicsFixture* hi = swapped ? a : b;
        contacts.Begin(contact, {lo, lo->body->order}, {hi, hi->body->order},
                       contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor());
    }

    void EndContact(b2Contact* contact) override {
        if (forgotten) return;
        PhysicsFixture* a = Of(contact->GetFixtureA());
        PhysicsFixture* b = Of(contact->GetFixtureB());
        if (Before(b, a)) std::swap(a, b);
        contacts.End(contact, a->id, b->id, migrating);
    }

    // Bodies and shapes.

    PhysicsBody& BodyFor(GameObject& object) {
        if (auto it = byObject.find(&object); it != byObject.end()) return *it->second;
        auto rec = std::make_unique<PhysicsBody>();
        rec->object = &object;
        rec->order = nextOrder++;
        rec->poseVersion = object.PoseVersion();
        PhysicsBody& ref = *rec;
        byObject.emplace(&object, &ref);
        ref.recordIndex = records.size();
        records.push_back(std::move(rec));
        if (object.Parent()) {
            CreateOwnBody(ref);
            ref.followerIndex = followers.size();
            followers.push_back(&ref);
        } else {
            ref.onGround = true;
            ref.groundChunk = TakeGroundPlace();
            ref.body = chunks[ref.groundChunk].body;
            ref.groundIndex = grounded.size();
            grounded.push_back({&object, &ref, ref.poseVersion});
            object.WatchPose(true);
        }
        return ref;
    }

    std::uint32_t TakeGroundPlace() {
        if (roomyChunks.empty()) {
            b2BodyDef def;
            chunks.push_back({b2w.CreateBody(&def), 0, true});
            roomyChunks.push_back(static_cast<std::uint32_t>(chunks.size() - 1));
        }
        const std::uint32_t index = roomyChunks.back();
        GroundChunk& chunk = chunks[index];
        if (++chunk.records == kChunkRecords) {
            chunk.roomy = false;
            roomyChunks.pop_back();
        }
        return index;
    }

    void LeaveGroundPlace(std::uint32_t index) {
        GroundChunk& chunk = chunks[index];
        --chunk.records;
        if (!chunk.roomy) {
            chunk.roomy = true;
            roomyChunks.push_back(index);
        }
    }

    template <class List> static void CloseHoles(List& list, bool& holes, std::size_t PhysicsBody::*index) {
        if (!holes) return;
        holes = false;
        std::size_t kept = 0;
        for (PhysicsBody* rec : list) {
            if (!rec) continue;
            rec->*index = kept;
            list[kept++] = rec;
        }
        list.resize(kept);
    }

    void CreateOwnBody(PhysicsBody& rec) {
        b2BodyDef def;
        def.type = b2_staticBody;
        def.position = ToB2(rec.object->Position());
        def.angle = AngleOfYaw(YawOf(rec.object->Rotation()));
        // Box2D asserts on non-finite poses; such an object starts at the origin instead.
        if (!Finite(def.position)) def.position.SetZero();
        if (!std::isfinite(def.angle)) def.angle = 0;
        def.userData.pointer = reinterpret_cast<std::uintptr_t>(&rec);
        rec.body = b2w.CreateBody(&def);
        rec.onGround = false;
        rec.syncPosition = def.position;
        rec.syncAngle = def.angle;
        rec.poseVersion = rec.object->PoseVersion();
        rec.ownIndex = own.size();
        own.push_back(&rec);
    }

    /// Gives a record on the ground a body of its own (it moves, or got a rigid body), keeping its contacts.
    void Promote(PhysicsBody& rec) {
        if (!rec.onGround) return;
        b2Body* ground = rec.body;
        Unground(rec);
        CreateOwnBody(rec);
        migrating = true;
        for (auto& fx : rec.fixtures) {
            if (fx->fixture) ground->DestroyFixture(fx->fixture);
            fx->fixture = nullptr;
            if (!fx->pending) BuildFixture(*fx);
        }
        migrating = false;
    }

    void Unground(PhysicsBody& rec) {
        // Swap-and-pop: the order of the ground list does not matter.
        const std::size_t i = rec.groundIndex;
        if (i >= grounded.size() || grounded[i].record != &rec) return;
        grounded[i] = grounded.back();
        grounded[i].record->groundIndex = i;
        grounded.pop_back();
        rec.object->WatchPose(false);
        rec.onGround = false;
        LeaveGroundPlace(rec.groundChunk);
    }

    void MarkDirty(PhysicsBody& rec) {
        if (rec.dirty) return;
        rec.dirty = true;
        rec.dirtyIndex = dirty.size();
        dirty.push_back(&rec);
    }

    /// Makes the shapes enabled since the last step and applies the rigid bodies' settings.
    void Flush() {
        for (std::size_t i = 0; i < dirty.size(); ++i) {
            if (!dirty[i]) continue; // gone since it was marked
            PhysicsBody& rec = *dirty[i];
            rec.dirty = false;
            for (auto& fx : rec.fixtures) {
                if (!fx->pending) continue;
                fx->pending = false;
                BuildFixture(*fx);
            }
            // On the ground the shapes were just made where the object is now.
            if (rec.onGround) grounded[rec.groundIndex].version = rec.object->PoseVersion();
            ApplyType(rec);
        }
        dirty.clear();
    }

    void DestroyBodyIfUnused(PhysicsBody& rec) {
        if (rec.rigidbody || !rec.fixtures.empty()) return;
        if (rec.dirty) dirty[rec.dirtyIndex] = nullptr;
        if (rec.onGround) {
            Unground(rec);
        } else {
            b2w.DestroyBody(rec.body); // ends its contacts (EndContact) while the records still exist
            if (rec.ownIndex != detail::kNotListed) {
                own[rec.ownIndex] = nullptr;
                ownHoles = true;
            }
            if (rec.followerIndex != detail::kNotListed) {
                followers[rec.followerIndex] = nullptr;
                followerHoles = true;
            }
        }
        byObject.erase(rec.object);
        // Swap-and-pop: nothing depends on the order of the records.
        const std::size_t i = rec.recordIndex;
        if (i != records.size() - 1) {
            records[i] = std::move(records.back());
            records[i]->recordIndex = i;
        }
        records.pop_back();
    }

    BodyType DesiredType(const PhysicsBody& rec) const {
        return rec.rigidbody ? rec.rigidbody->bodyType : BodyType::Static;
    }

    void ApplyType(PhysicsBody& rec) {
        const b2BodyType type = ToB2(DesiredType(rec));
        if (rec.onGround) {
            if (type == b2_staticBody) return;
            Promote(rec);
        }
        if (rec.body->GetType() != type) {
            migrating = true;
            rec.body->SetType(type); // drops the body's contacts; the next step finds them again
            migrating = false;
            rec.userVelocity.SetZero();
            rec.userAngular = 0;
        }
        if (Rigidbody* rb = rec.rigidbody) {
            rec.body->SetLinearDamping(std::max(0.0f, rb->linearDamping));
            rec.body->SetAngularDamping(std::max(0.0f, rb->angularDamping));
        }
        ApplyFreeze(rec);
        ApplyHold(rec);
        ApplyMass(rec);
    }

    void ApplyFreeze(PhysicsBody& rec) {
        if (rec.onGround) return;
        const bool freeze = rec.rigidbody && rec.rigidbody->freezeRotation;
        rec.frozen = freeze;
        if (rec.body->IsFixedRotation() != freeze) {
            rec.body->SetFixedRotation(freeze); // resets the mass from the shapes
            ApplyMass(rec);
        }
        if (freeze) rec.body->SetAngularVelocity(0);
    }

    void ApplyHold(PhysicsBody& rec) {
        const bool hold = rec.rigidbody && rec.rigidbody->isKinematic && rec.body->GetType() != b2_staticBody;
        const bool changed = hold != rec.held;
        rec.held = hold;
        if (hold) {
            rec.body->SetLinearVelocity({0, 0});
            rec.body->SetAngularVelocity(0);
            rec.holdPosition = rec.body->GetPosition();
            rec.holdAngle = rec.body->GetAngle();
        } else if (changed && rec.body->GetType() == b2_kinematicBody) {
            rec.body->SetLinearVelocity(rec.userVelocity);
            rec.body->SetAngularVelocity(rec.userAngular);
        }
        if (changed) ApplyMass(rec);
    }

    void ApplyMass(PhysicsBody& rec) {
        b2Body* b = rec.body;
        if (b->GetType() != b2_dynamicBody) return;
        b->ResetMassData();
        b2MassData md;
        b->GetMassData(&md);
        float target = rec.rigidbody && rec.rigidbody->mass > 1e-3f && std::isfinite(rec.rigidbody->mass)
                           ? rec.rigidbody->mass
                           : 1e-3f;
        if (rec.held) target *= kHoldMassFactor;
        if (md.mass > 0) {
            const float c2 = b2Dot(md.center, md.center);
            const float centroidal = md.I - md.mass * c2;
            md.I = centroidal * (target / md.mass) + target * c2;
        } else {
            md.center.SetZero();
            md.I = target;
        }
        md.mass = target;
        b->SetMassData(&md);
    }

    // `xf` places the shape on its body: identity for a body of its own, the object's pose on the ground.
    bool MakeShape(const Collider& c, const b2Transform& xf, b2PolygonShape& polygon, b2CircleShape& circle,
                   b2Shape*& shape, std::string& error) const {
        const GameObject& o = c.gameObject();
        const Vec3 s = PlanarScale(o);
        const b2Vec2 center = b2Mul(xf, b2Vec2{c.center.x * s.x, c.center.z * s.z});
        if (!Finite(center)) return error = "its center is not a finite point", false;
        switch (c.Kind()) {
        case Collider::Shape::Box: {
            const auto& box = static_cast<const BoxCollider&>(c);
            const float hx = std::abs(box.size.x * s.x) * 0.5f;
            const float hz = std::abs(box.size.z * s.z) * 0.5f;
            if (!(hx >= kMinExtent && hz >= kMinExtent) || !std::isfinite(hx) || !std::isfinite(hz))
                return error = "its size has no area in x and z", false;
            polygon.SetAsBox(hx, hz, center, xf.q.GetAngle());
            shape = &polygon;
            return true;
        }
        case Collider::Shape::Circle: {
            const auto& round = static_cast<const CircleCollider&>(c);
            const float r = round.radius * std::max(s.x, s.z);
            if (!(r >= kMinExtent) || !std::isfinite(r)) return error = "its radius is not above zero", false;
            circle.m_radius = r;
            circle.m_p = center;
            shape = &circle;
            return true;
        }
        case Collider::Shape::Polygon: {
            const auto& poly = static_cast<const PolygonCollider&>(c);
            const std::size_t n = poly.points.size();
            if (n < 3 || n > kMaxVertices) return error = "it needs 3 to 8 points", false;
            Points pts;
            for (std::size_t i = 0; i < n; ++i) {
                const Vec3 p = poly.points[i];
                pts[i] = b2Mul(xf, b2Vec2{(p.x + c.center.x) * s.x, (p.z + c.center.z) * s.z});
                if (!Finite(pts[i])) return error = "a point is not finite", false;
            }
            HullPoints hull;
            const std::size_t k = ConvexHull(pts, n, hull);
            if (k < 3) return error = "its points enclose no area", false;
            float area = 0;
            bool farApart = true;
            for (std::size_t i = 0; i < k; ++i) {
                const b2Vec2 a = hull[i], b = hull[(i + 1) % k];
                area += 0.5f * b2Cross(a, b);
                if ((a - b).LengthSquared() < 4 * b2_linearSlop * b2_linearSlop) farApart = false;
            }
            if (area < 1e-4f || !farApart) return error = "its points enclose no area", false;
            polygon.Set(hull.data(), static_cast<int>(k));
            shape = &polygon;
            return true;
        }
        }
        return error = "unknown shape", false;
    }

    void BuildFixture(PhysicsFixture& fx) {
        const Collider& c = *fx.collider;
        b2PolygonShape polygon;
        b2CircleShape circle;
        b2Shape* shape = nullptr;
        std::string error;
        b2Transform xf;
        xf.SetIdentity();
        if (fx.body->onGround) {
            const GameObject& o = c.gameObject();
            xf.Set(ToB2(o.Position()), AngleOfYaw(YawOf(o.Rotation())));
            if (!Finite(xf.p) || !std::isfinite(xf.q.s) || !std::isfinite(xf.q.c)) xf.SetIdentity();
        }
        if (!MakeShape(c, xf, polygon, circle, shape, error)) {
            world.Log().Error("Collider on \"" + c.gameObject().Path() + "\" left out: " + error);
            return;
        }
        b2FixtureDef def;
        def.shape = shape;
        def.density = 1;
        def.friction = std::max(0.0f, c.friction);
        def.restitution = std::clamp(c.restitution, 0.0f, 1.0f);
        def.isSensor = c.isTrigger;
        def.userData.pointer = reinterpret_cast<std::uintptr_t>(&fx);
        fx.fixture = fx.body->body->CreateFixture(&def);
    }

    /// At an unload where every body leaves (none is under a persistent root), pairs go in one sweep: each
    /// ending contact would otherwise be looked up and removed on its own.
    void ForgetIfAllLeave() {
        for (const auto& rec : records) {
            const GameObject* root = rec->object;
            while (root->Parent())
                root = root->Parent();
            if (root->Persistent()) return;
        }
        contacts.ForgetAll();
        forgotten = true;
    }

    // The step.

    void SyncPose(PhysicsBody& rec, float dt) {
        GameObject& o = *rec.object;
        const b2Vec2 p = ToB2(o.Position());
        const float a = AngleOfYaw(YawOf(o.Rotation()));
        if (!Finite(p) || !std::isfinite(a)) return;
        b2Body* b = rec.body;
        if (b->GetType() == b2_kinematicBody && !rec.held && dt > 0) {
            const b2Vec2 d = p - b->GetPosition();
            if (d.Length() <= kMaxKinematicSweep) {
                const float da = rec.frozen ? 0.0f : WrapPi(a - b->GetAngle());
                b->SetLinearVelocity((1.0f / dt) * d);
                b->SetAngularVelocity(da / dt);
                rec.sweeping = true;
                if (rec.frozen) b->SetTransform(b->GetPosition(), a);
                return;
            }
        }
        // Setting the pose the body already has would still make Box2D move its shapes in the broad phase.
        if (p != b->GetPosition() || a != b->GetAngle()) b->SetTransform(p, a);
        rec.syncPosition = p;
        rec.syncAngle = a;
        if (rec.held) {
            rec.holdPosition = p;
            rec.holdAngle = a;
        }
    }

    void PreStep(float dt) {
        forgotten = false;
        CloseHoles(own, ownHoles, &PhysicsBody::ownIndex);
        CloseHoles(followers, followerHoles, &PhysicsBody::followerIndex);
        Flush();
        // Shapes on the ground that were moved from code get a body of their own, placed where they are now.
        // They are looked at only after one of them moved: most steps none did, and they are many.
        if (world.WatchedPoseMoves() != seenGroundMoves) {
            seenGroundMoves = world.WatchedPoseMoves();
            for (Grounded& g : grounded) {
                const std::uint64_t version = g.object->PoseVersion();
                if (version != g.version) {
                    g.version = version;
                    promote.push_back(g.record);
                }
            }
        }
        for (PhysicsBody* rec : promote)
            Promote(*rec);
        promote.clear();
        for (PhysicsBody* ptr : own) {
            if (!ptr) continue;
            PhysicsBody& rec = *ptr;
            if (Rigidbody* rb = rec.rigidbody) {
                // Fields written straight from code take effect here.
                if (ToB2(rb->bodyType) != rec.body->GetType()) ApplyType(rec);
                if (rb->freezeRotation != rec.frozen) ApplyFreeze(rec);
                if ((rb->isKinematic && rec.body->GetType() != b2_staticBody) != rec.held) ApplyHold(rec);
            }
            const std::uint64_t version = rec.object->PoseVersion();
            if (version != rec.poseVersion) {
                rec.poseVersion = version;
                SyncPose(rec, dt);
            }
            if (rec.held) {
                rec.body->SetLinearVelocity({0, 0});
                rec.body->SetAngularVelocity(0);
            }
        }
        const InputSystem* input = world.GetSystem<InputSystem>();
        for (std::size_t i = 0; i < vehicles.size(); ++i)
            vehicles[i]->Drive(dt, input);
    }

    void WritePose(PhysicsBody& rec, b2Vec2 p, float angle) {
        GameObject& o = *rec.object;
        const Vec3 now = o.Position();
        const bool moved = std::abs(now.x - p.x) > kPoseEpsilon || std::abs(now.z - p.y) > kPoseEpsilon;
        const Quat rot = o.Rotation();
        Quat turned = rot;
        bool turns = false;
        if (std::abs(rot.x) < 1e-6f && std::abs(rot.z) < 1e-6f) {
            // Upright: the yaw quaternion straight from the body's cosine and sine, no trigonometry.
            const b2Rot q = rec.body->GetTransform().q;
            turned = {0, std::copysign(std::sqrt(std::max(0.0f, 0.5f * (1 - q.c))), -q.s), 0,
                      std::sqrt(std::max(0.0f, 0.5f * (1 + q.c)))};
            turns = std::abs(turned.y - rot.y) > 1e-7f || std::abs(turned.w - rot.w) > 1e-7f;
        } else {
            const float turn = WrapDegrees(YawOfAngle(angle) - YawOf(rot));
            turns = std::abs(turn) > 1e-4f;
            if (turns) turned = Quat::AxisAngle({0, 1, 0}, turn) * rot;
        }
        // Both at once is one pose change; the rotation is set only when it turned, as setting it normalises.
        if (moved && turns) {
            o.SetPose({p.x, now.y, p.y}, turned);
        } else if (moved) {
            o.SetPosition({p.x, now.y, p.y});
        } else if (turns) {
            o.SetRotation(turned);
        }
        rec.syncPosition = p;
        rec.syncAngle = angle;
        rec.poseVersion = o.PoseVersion();
    }

    void PostStep() {
        for (PhysicsBody* ptr : own) {
            if (!ptr) continue;
            PhysicsBody& rec = *ptr;
            b2Body* b = rec.body;
            if (b->GetType() == b2_staticBody) continue;
            if (rec.held) {
                // Contacts may have pushed it; a held body stays where it was put.
                if (b->GetPosition() != rec.holdPosition || b->GetAngle() != rec.holdAngle)
                    b->SetTransform(rec.holdPosition, rec.holdAngle);
                b->SetLinearVelocity({0, 0});
                b->SetAngularVelocity(0);
                continue;
            }
            if (rec.sweeping) {
                rec.sweeping = false;
                b->SetLinearVelocity(rec.userVelocity);
                b->SetAngularVelocity(rec.frozen ? 0.0f : rec.userAngular);
            }
            const b2Vec2 p = b->GetPosition();
            const float a = b->GetAngle();
            if (std::abs(p.x - rec.syncPosition.x) > kPoseEpsilon ||
                std::abs(p.y - rec.syncPosition.y) > kPoseEpsilon ||
                std::abs(a - rec.syncAngle) > kPoseEpsilon)
                WritePose(rec, p, a);
        }
        // Shapes on children of bodies that just moved go along at once, not one step late.
        for (PhysicsBody* rec : followers) {
            if (!rec) continue;
            if (rec->body->GetType() != b2_staticBody) continue;
            const std::uint64_t version = rec->object->PoseVersion();
            if (version == rec->poseVersion) continue;
            rec->poseVersion = version;
            SyncPose(*rec, 0);
        }
    }
};

// System.

PhysicsSystem::PhysicsSystem(World& world) : m_impl(std::make_unique<Impl>(world)) {}
PhysicsSystem::~PhysicsSystem() = default;

void PhysicsSystem::FixedStep(World&, double dt) {
    const float step = static_cast<float>(dt);
    m_impl->PreStep(step);
    m_impl->b2w.Step(step, kVelocityIterations, kPositionIterations);
    m_impl->PostStep();
    m_impl->contacts.ResolveOrphans();
    m_impl->contacts.Deliver(true);
}

void PhysicsSystem::ContactExits(World&) {
    // Contacts ended by deactivations during the frame reach the still-active side before the objects go.
    if (m_impl->contacts.HasEvents()) m_impl->contacts.Deliver(false);
}

void PhysicsSystem::SceneUnloading(World&) {
    m_impl->contacts.SceneUnloading();
    m_impl->ForgetIfAllLeave();
}

void PhysicsSystem::SceneLoaded(World&) {
    m_impl->forgotten = false;
    m_impl->contacts.SceneLoaded();
}

std::size_t PhysicsSystem::BodyCount() const {
    return m_impl->records.size();
}
std::size_t PhysicsSystem::ContactCount() const {
    return m_impl->contacts.Count();
}

float PhysicsSystem::CastStatic(Vec3 from, Vec3 to) const {
    const b2Vec2 a = ToB2(from), b = ToB2(to);
    if (!a.IsValid() || !b.IsValid() || (b - a).LengthSquared() < 1e-8f) return 1;
    struct Nearest : b2RayCastCallback {
        float fraction = 1;
        float ReportFixture(b2Fixture* f, const b2Vec2&, const b2Vec2&, float at) override {
            if (f->IsSensor() || f->GetBody()->GetType() != b2_staticBody) return -1; // look through it
            fraction = std::min(fraction, at);
            return at;
        }
    } nearest;
    m_impl->b2w.RayCast(&nearest, a, b);
    return std::clamp(nearest.fraction, 0.0f, 1.0f);
}

VehicleController* PhysicsSystem::CurrentVehicle() const {
    if (VehicleController* v = m_impl->current.get()) {
        if (std::find(m_impl->vehicles.begin(), m_impl->vehicles.end(), v) != m_impl->vehicles.end())
            return v;
    }
    for (auto it = m_impl->vehicles.rbegin(); it != m_impl->vehicles.rend(); ++it) {
        if ((*it)->playerVehicle) return *it;
    }
    return nullptr;
}

void PhysicsSystem::AddRigidbody(Rigidbody& rb) {
    if (rb.m_body) return;
    PhysicsBody& rec = m_impl->BodyFor(rb.gameObject());
    if (rec.rigidbody && rec.rigidbody != &rb) {
        World& w = m_impl->world;
        w.Log().Error("Rigidbody on \"" + rb.gameObject().Path() + "\" ignored: the object already has one");
        return;
    }
    rec.rigidbody = &rb;
    rb.m_body = &rec;
    rb.m_system = this;
    m_impl->ApplyType(rec);
    m_impl->MarkDirty(rec);
}

void PhysicsSystem::RemoveRigidbody(Rigidbody& rb) {
    PhysicsBody* rec = rb.m_body;
    if (!rec) return;
    rb.m_body = nullptr;
    rec->rigidbody = nullptr;
    if (!rec->fixtures.empty()) m_impl->ApplyType(*rec);
    m_impl->DestroyBodyIfUnused(*rec);
}

void PhysicsSystem::AddCollider(Collider& c) {
    if (c.m_fixture) return;
    PhysicsBody& rec = m_impl->BodyFor(c.gameObject());
    auto fx = std::make_unique<PhysicsFixture>();
    fx->collider = &c;
    fx->body = &rec;
    fx->id = m_impl->nextFixtureId++;
    c.m_fixture = fx.get();
    c.m_system = this;
    rec.fixtures.push_back(std::move(fx));
    m_impl->MarkDirty(rec);
}

void PhysicsSystem::RemoveCollider(Collider& c) {
    PhysicsFixture* fx = c.m_fixture;
    if (!fx) return;
    PhysicsBody& rec = *fx->body;
    c.m_fixture = nullptr;
    if (fx->fixture) rec.body->DestroyFixture(fx->fixture); // EndContact runs now, the record still alive
    m_impl->contacts.ForgetOrphansOf(*fx);
    auto it =
        std::find_if(rec.fixtures.begin(), rec.fixtures.end(), [&](const auto& p) { return p.get() == fx; });
    if (it != rec.fixtures.end()) rec.fixtures.erase(it);
    if (!rec.fixtures.empty() || rec.rigidbody) {
        m_impl->ApplyMass(rec);
        return;
    }
    m_impl->DestroyBodyIfUnused(rec);
}

void PhysicsSystem::RefreshCollider(Collider& c) {
    PhysicsFixture* fx = c.m_fixture;
    if (!fx || fx->pending) return;
    // Same record, same id: contacts that still overlap after the remake carry on.
    if (fx->fixture) {
        m_impl->migrating = true;
        fx->body->body->DestroyFixture(fx->fixture);
        m_impl->migrating = false;
        fx->fixture = nullptr;
    }
    fx->pending = true;
    m_impl->MarkDirty(*fx->body);
}

void PhysicsSystem::AddVehicle(VehicleController& v) {
    if (std::find(m_impl->vehicles.begin(), m_impl->vehicles.end(), &v) == m_impl->vehicles.end())
        m_impl->vehicles.push_back(&v);
}

void PhysicsSystem::RemoveVehicle(VehicleController& v) {
    std::erase(m_impl->vehicles, &v);
}

void PhysicsSystem::MakeCurrent(VehicleController& v) {
    m_impl->current = &v;
}

void PhysicsSystem::Adopt(GameObject& object) {
    if (!object.ActiveInHierarchy()) return;
    for (std::size_t i = 0; i < object.Components().size(); ++i) {
        Component* c = object.Components()[i].get();
        if (!c->IsActiveAndEnabled()) continue;
        if (auto* rb = dynamic_cast<Rigidbody*>(c)) AddRigidbody(*rb);
        if (auto* collider = dynamic_cast<Collider*>(c)) AddCollider(*collider);
        if (auto* vehicle = dynamic_cast<VehicleController*>(c)) {
            vehicle->m_system = this;
            AddVehicle(*vehicle);
        }
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        Adopt(*object.Child(i));
}

PhysicsSystem& InstallPhysics(World& world) {
    if (PhysicsSystem* existing = world.GetSystem<PhysicsSystem>()) return *existing;
    PhysicsSystem& system = world.AddSystem<PhysicsSystem>(world);
    // Added here because systems cannot be added while a frame runs, when a script asks for a probe.
    if (!world.GetSystem<PoseProbe>()) world.AddSystem<PoseProbe>();
    // Objects woken before the system existed get their bodies now.
    for (std::size_t i = 0; i < world.Roots().size(); ++i)
        system.Adopt(*world.Roots()[i]);
    return system;
}

void RegisterPhysicsComponents(Registry& registry) {
    registry.Add<Rigidbody>("Rigidbody");
    registry.Add<BoxCollider>("BoxCollider");
    registry.Add<CircleCollider>("CircleCollider");
    registry.Add<PolygonCollider>("PolygonCollider");
    registry.Add<VehicleController>("VehicleController");
    registry.Add<PathFollower>("PathFollower");
}

// Rigidbody.

void Rigidbody::OnEnable() {
    if (m_body) return;
    if (PhysicsSystem* system = World().GetSystem<PhysicsSystem>()) system->AddRigidbody(*this);
}

void Rigidbody::OnDisable() {
    if (m_system) m_system->RemoveRigidbody(*this);
}

Rigidbody::~Rigidbody() {
    if (m_system) m_system->RemoveRigidbody(*this);
}

void Rigidbody::SetKinematic(bool kinematic) {
    isKinematic = kinematic;
    if (m_body) m_system->m_impl->ApplyHold(*m_body);
}

void Rigidbody::SetFreezeRotation(bool freeze) {
    freezeRotation = freeze;
    if (m_body) m_system->m_impl->ApplyFreeze(*m_body);
}

Vec3 Rigidbody::Velocity() const {
    if (!m_body || m_body->held) return {};
    const b2Vec2 v = m_body->sweeping ? m_body->userVelocity : m_body->body->GetLinearVelocity();
    return {v.x, 0, v.y};
}

void Rigidbody::SetVelocity(Vec3 velocity) {
    if (!m_body || m_body->held || !std::isfinite(velocity.x) || !std::isfinite(velocity.z)) return;
    b2Body* b = m_body->body;
    if (b->GetType() == b2_staticBody) return;
    if (b->GetType() == b2_kinematicBody) m_body->userVelocity = ToB2(velocity);
    b->SetLinearVelocity(ToB2(velocity));
}

float Rigidbody::AngularVelocity() const {
    if (!m_body || m_body->held) return 0;
    return YawOfAngle(m_body->sweeping ? m_body->userAngular : m_body->body->GetAngularVelocity());
}

void Rigidbody::SetAngularVelocity(float degreesPerSecond) {
    if (!m_body || m_body->held || m_body->frozen || !std::isfinite(degreesPerSecond)) return;
    b2Body* b = m_body->body;
    if (b->GetType() == b2_staticBody) return;
    const float w = AngleOfYaw(degreesPerSecond);
    if (b->GetType() == b2_kinematicBody) m_body->userAngular = w;
    b->SetAngularVelocity(w);
}

void Rigidbody::AddForce(Vec3 force) {
    if (!m_body || m_body->held || !std::isfinite(force.x) || !std::isfinite(force.z)) return;
    if (m_body->body->GetType() != b2_dynamicBody) return;
    m_body->body->ApplyForceToCenter(ToB2(force), true);
}

void Rigidbody::MovePosition(Vec3 position) {
    gameObject().SetPosition(position);
}

Vec3 Rigidbody::BodyPosition() const {
    if (!m_body || m_body->onGround) return gameObject().Position();
    const b2Vec2 p = m_body->body->GetPosition();
    return {p.x, gameObject().Position().y, p.y};
}

// Colliders.

void Collider::OnEnable() {
    if (m_fixture) return;
    if (PhysicsSystem* system = World().GetSystem<PhysicsSystem>()) system->AddCollider(*this);
}

void Collider::OnDisable() {
    if (m_system) m_system->RemoveCollider(*this);
}

Collider::~Collider() {
    if (m_system) m_system->RemoveCollider(*this);
}

void Collider::Refresh() {
    if (m_system) m_system->RefreshCollider(*this);
}

} // namespace engine
