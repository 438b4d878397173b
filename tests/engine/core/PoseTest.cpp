/*
 * Checks that the world pose of an object stays right however its tree is changed. Derive
 * recomputes the pose from local values alone, and the first test compares it with what the
 * objects report after each of a series of changes. The other two tests cover the counters that
 * tell of movement: PoseVersion for one object, and WatchedPoseMoves for the whole world.
 */
#include "engine/core/GameObject.h"
#include "support/WorldFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using engine::GameObject;
using engine::Quat;
using engine::Vec3;

// The pose derived from the local values up the tree, the slow way.
struct Pose {
    Vec3 position;
    Quat rotation;
    Vec3 scale;
};
// Recurses to the root, whose local values are its world pose. Below it the parent's scale is
// applied first, then its rotation, then its position: with a parent at (10, 0, -3) scaled by (2,
// 1, 0.5) and not turned, a child at (1, 0, 2) lands at (12, 0, -2).
Pose Derive(const GameObject& o) {
    if (!o.Parent()) return {o.LocalPosition(), o.LocalRotation(), o.LocalScale()};
    const Pose p = Derive(*o.Parent());
    const Vec3 l = o.LocalPosition();
    const Vec3 scaled{l.x * p.scale.x, l.y * p.scale.y, l.z * p.scale.z};
    // Scales multiply axis by axis, whatever the rotation between parent and child.
    const Vec3 s = o.LocalScale();
    return {p.position + p.rotation * scaled,
            p.rotation * o.LocalRotation(),
            {s.x * p.scale.x, s.y * p.scale.y, s.z * p.scale.z}};
}

class PoseTest : public testing_support::WorldFixture {};

TEST_F(PoseTest, WorldPoseFollowsEveryChangeUpTheTree) {
    MakeWorld();
    // A chain of four, so a change at A has to reach D through two objects in between; Other is a
    // second root to move C to.
    GameObject& a = world->CreateObject("A");
    GameObject& b = world->CreateObject("B", &a);
    GameObject& c = world->CreateObject("C", &b);
    GameObject& d = world->CreateObject("D", &c);
    GameObject& other = world->CreateObject("Other");
    b.SetLocalPosition({1, 0, 2});
    c.SetLocalPosition({0, 1, 3});
    d.SetLocalPosition({2, 0, 0});
    other.SetLocalPosition({-5, 0, 4});

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // The order matters: each change works on the tree the earlier ones left, and the old parent
    // only stops mattering because C has moved away from it.
    const std::vector<Case> cases = {
        {"root moves",
         [&] {
             a.SetLocalPosition({10, 0, -3});
         }},
        {"middle turns",
         [&] {
             b.SetLocalRotation(Quat::Euler({0, 90, 0}));
         }},
        {"root scales",
         [&] {
             a.SetLocalScale({2, 1, 0.5f});
         }},
        {"set in world terms",
         [&] {
             c.SetPosition({4, 4, 4});
         }},
        {"re-parented keeping the world pose", [&] { c.SetParent(&other); }},
        {"the new parent moves",
         [&] {
             other.SetLocalRotation(Quat::Euler({0, -30, 0}));
         }},
        {"re-parented without keeping it", [&] { c.SetParent(&a, false); }},
        {"the old parent moves and no longer matters",
         [&] {
             other.SetLocalPosition({100, 0, 100});
         }},
        {"made a root", [&] { c.SetParent(nullptr); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Read first, so a stale cache would be what the next read returns.
        (void)d.Position();
        (void)d.Rotation();
        k.change();
        // All five are compared, not just D, so a change that reaches an object outside the moved
        // branch shows up too.
        for (GameObject* o : {&a, &b, &c, &d, &other}) {
            const Pose want = Derive(*o);
            const Vec3 got = o->Position();
            const Quat rot = o->Rotation();
            EXPECT_NEAR(got.x, want.position.x, 1e-4f) << o->Name();
            EXPECT_NEAR(got.y, want.position.y, 1e-4f) << o->Name();
            EXPECT_NEAR(got.z, want.position.z, 1e-4f) << o->Name();
            // The turns here use only Euler's middle angle, the one about y, so y and w carry the
            // whole rotation.
            EXPECT_NEAR(rot.y, want.rotation.y, 1e-5f) << o->Name();
            EXPECT_NEAR(rot.w, want.rotation.w, 1e-5f) << o->Name();
        }
    }
}

TEST_F(PoseTest, PoseVersionMovesWithAnyAncestorButNotWithReads) {
    MakeWorld();
    GameObject& a = world->CreateObject("A");
    GameObject& b = world->CreateObject("B", &a);
    const auto v0 = b.PoseVersion();
    (void)b.Position();
    EXPECT_EQ(b.PoseVersion(), v0);
    // B's own local values stay the same; its version must change because its parent moved.
    a.SetLocalPosition({1, 0, 0});
    EXPECT_NE(b.PoseVersion(), v0);
}

TEST_F(PoseTest, WatchedPoseMovesCountOnlyWatchedObjects) {
    MakeWorld();
    GameObject& a = world->CreateObject("A");
    GameObject& b = world->CreateObject("B", &a);
    GameObject& c = world->CreateObject("C");
    b.WatchPose(true);
    const std::function<void()> sets[] = {
        [&] {
            b.SetPosition({1, 0, 0});
        },
        [&] { b.SetLocalRotation(Quat::Euler(0, 30, 0)); },
        [&] { a.SetRotation(Quat::Euler(0, 10, 0)); }, // through the parent
    };
    for (const auto& set : sets) {
        // Taken again for every change, so each of them has to move the counter by itself.
        const auto before = world->WatchedPoseMoves();
        set();
        EXPECT_NE(world->WatchedPoseMoves(), before);
    }
    const auto before = world->WatchedPoseMoves();
    // C is not watched, and reading B's pose is not a move, so the counter must stand still.
    c.SetPosition({3, 0, 0});
    (void)b.Position();
    EXPECT_EQ(world->WatchedPoseMoves(), before);
    b.WatchPose(false);
    // Still moves B through its parent, but B is no longer watched and A never was.
    a.SetPosition({2, 0, 0});
    EXPECT_EQ(world->WatchedPoseMoves(), before);
}

} // namespace
