#pragma once

#include "engine/core/Math.h"
#include "engine/core/Object.h"

#include <cstdint>
#include <vector>

class b2Contact;
class b2Fixture;

namespace engine {

class Collider;
class World;

namespace detail {

struct PhysicsBody;

struct PhysicsFixture {
    Collider* collider = nullptr;
    PhysicsBody* body = nullptr;
    b2Fixture* fixture = nullptr; // null when the shape is unusable or not made yet
    std::uint64_t id = 0;
    bool pending = true; // made at the start of the next step, so fields set right after enabling count
};

/// One side of a touching pair, as the pair is ordered: `lo` is the side whose body was made first.
struct PairSide {
    PhysicsFixture* fixture = nullptr;
    std::uint64_t bodyOrder = 0;
};

/// The touching pairs of shapes and the contact callbacks owed for them. Pairs are found by their two shape
/// ids in a flat hash table; the order callbacks need (the two bodies' creation order) is sorted only when
/// pairs came or went since the last time it was needed.
class ContactBook {
public:
    explicit ContactBook(World& world);

    /// Box2D began a contact. An orphaned pair of the same shapes takes the contact back without a word.
    void Begin(b2Contact* contact, PairSide lo, PairSide hi, bool trigger);
    /// Box2D ended a contact; while `migrating` the pair is orphaned instead (the next step may find it).
    void End(b2Contact* contact, std::uint64_t loId, std::uint64_t hiId, bool migrating);
    /// Orphaned pairs the last step did not find again have ended.
    void ResolveOrphans();
    /// A shape going away takes its orphaned pairs with it (Box2D no longer knows them).
    void ForgetOrphansOf(const PhysicsFixture& fixture);
    /// Every pair goes at once, silently: all shapes are about to leave together.
    void ForgetAll();

    /// After a step: ends and begins, then one Stay per touching pair; ends caused by callbacks follow.
    void Deliver(bool withStay);
    bool HasEvents() const { return !m_events.empty(); }
    /// A scene unloads: delivery stops at once and nothing raised before reaches the next scene.
    void SceneUnloading();
    void SceneLoaded();
    std::size_t Count() const { return m_live; }

private:
    enum class Kind : std::uint8_t { End, Begin, Stay };
    struct Side {
        Ref<Collider> collider;
        std::uint64_t fixtureId = 0;
    };
    struct Event {
        Kind kind = Kind::Begin;
        bool trigger = false;
        Side lo, hi;
        std::uint64_t loOrder = 0, hiOrder = 0;
        Vec3 point{};
        Vec3 normal{}; // from lo toward hi
    };
    // `entered` once its Enter was handed out; `contact` null while orphaned.
    struct Pair {
        PairSide lo, hi;
        b2Contact* contact = nullptr;
        bool trigger = false;
        bool entered = false;
        bool inUse = false;
        std::uint32_t nextFree = 0;
    };
    struct Bucket {
        std::uint64_t loId = 0; // 0: empty (shape ids start at 1)
        std::uint64_t hiId = 0;
        std::uint32_t pair = 0;
    };

    // A touching pair owed a Stay: the pair stays in its slot for the whole delivery (no pair begins
    // outside a step), so the slot, checked for still being in use, names both sides.
    struct Stay {
        std::uint32_t pair = 0;
        Vec3 point{};
        Vec3 normal{};
    };
    std::uint32_t Find(std::uint64_t loId, std::uint64_t hiId) const;
    std::uint32_t Add(const Pair& pair);
    void Remove(std::uint32_t index);
    void Grow();
    std::size_t BucketOf(std::uint64_t loId, std::uint64_t hiId) const;
    void SortIfChanged();

    Event MakeEvent(Kind kind, const Pair& p) const;
    /// The mean contact point and the normal from lo toward hi; left as they are for triggers.
    static void Locate(const Pair& p, Vec3& point, Vec3& normal);
    static bool Alive(const Side& side);
    bool Send(Collider& receiver, Collider& otherCollider, Kind kind, bool trigger, Vec3 point, Vec3 normal,
              std::uint64_t startEpoch);
    void DeliverEvent(const Event& e, std::uint64_t startEpoch);
    void DeliverStay(const Stay& stay, std::uint64_t startEpoch);
    void DrainEvents(std::uint64_t startEpoch);

    World& m_world;
    std::vector<Pair> m_pairs{Pair{}}; // index 0 is no pair
    std::uint32_t m_freeHead = 0;
    std::size_t m_live = 0;
    std::vector<Bucket> m_buckets;
    std::vector<std::uint32_t> m_sorted; // live pairs by the two bodies' creation order, when not stale
    bool m_sortedStale = false;
    std::vector<std::uint32_t> m_orphaned;
    std::vector<Event> m_events; // Begin/End raised since the last delivery
    std::vector<Event> m_batch;
    std::vector<Stay> m_stays;
    std::uint64_t m_epoch = 0; // moves when a scene unloads: delivery stops at once
    bool m_unloading = false;  // from a scene's unload to the next scene's load
    bool m_delivering = false;
};

} // namespace detail
} // namespace engine
