/*
 * Loads small scenes, steps the world and checks how bodies move and which contact callbacks their
 * components hear. Test components write each callback they get into one shared journal, along
 * with the receiver's label, the other object's tag and, for the recorders, the fixed step. The
 * tests then read the journal back, either folded to the order of events or entry by entry for
 * steps, points and normals. The step counter has to be added before physics, and the journal has
 * to be cleared before each scene whose callbacks are examined.
 */
#include "engine/physics/Physics.h"

#include "engine/core/GameObject.h"
#include "support/WorldFixture.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using engine::Component;
using engine::Contact;
using engine::GameObject;
using engine::Rigidbody;
using engine::Vec3;

/// Counts fixed steps; installed before physics so callbacks can tell which step they belong to.
class StepCounter : public engine::System {
public:
    // Raised at the start of each fixed step, so a callback raised by physics in that step reads
    // the number of the step it is in, counting from 1.
    int steps = 0;
    void FixedStep(engine::World&, double) override { ++steps; }
};

// One callback as heard by one receiver. The field named other holds the other object's tag, not
// its name, and step stays 0 where the writer does not record it.
struct Entry {
    std::string label, hook, other;
    int step = 0;
    Vec3 point{}, normal{};
    // Leaves out label and step, so repeated stays with the same tag give equal keys and can be
    // folded. Two objects sharing a tag would look the same.
    std::string Key() const { return hook + ":" + other; }
};

// A function-local static, shared by the components and the tests. It outlives each world, so
// entries from an earlier scene or test remain until something clears it.
std::vector<Entry>& Journal() {
    static std::vector<Entry> journal;
    return journal;
}

/// Writes every contact callback it gets to the journal; can hide the other object on a trigger enter or
/// stay.
class Recorder : public Component {
public:
    // Tells receivers apart in the journal; it is set in the scene and is independent of the
    // object's name and tag.
    std::string label;
    bool hideOtherOnEnter = false;
    bool hideOtherOnStay = false;
    template <class V> static void Visit(V& v) {
        v.Field("label", &Recorder::label);
        v.Field("hideOtherOnEnter", &Recorder::hideOtherOnEnter);
        v.Field("hideOtherOnStay", &Recorder::hideOtherOnStay);
    }
    // Notes the contact before hiding the other object, so this entry stands ahead of any exit
    // that the hiding brings about.
    void OnTriggerEnter(const Contact& c) override {
        Note("TriggerEnter", c);
        if (hideOtherOnEnter) c.other.SetActive(false);
    }
    // Hides the other object on every stay, whichever object it is, so with two overlapping zones
    // both get hidden.
    void OnTriggerStay(const Contact& c) override {
        Note("TriggerStay", c);
        if (hideOtherOnStay) c.other.SetActive(false);
    }
    void OnTriggerExit(const Contact& c) override { Note("TriggerExit", c); }
    void OnCollisionEnter(const Contact& c) override { Note("CollisionEnter", c); }
    void OnCollisionStay(const Contact& c) override { Note("CollisionStay", c); }
    void OnCollisionExit(const Contact& c) override { Note("CollisionExit", c); }

private:
    // Copies the tag into a string of its own, because the entry is read long after the callback
    // has returned. Without a StepCounter in the world the step is noted as 0.
    void Note(const char* hook, const Contact& c) {
        auto* counter = World().GetSystem<StepCounter>();
        Journal().push_back(
            {label, hook, std::string(c.otherTag), counter ? counter->steps : 0, c.point, c.normal});
    }
};

/// Notes its Start in the journal, beside the contact callbacks of its object.
class StartNote : public Component {
public:
    std::string label;
    template <class V> static void Visit(V& v) { v.Field("label", &StartNote::label); }
    // Uses step 0 and an empty other, since no contact is involved; only its place among the other
    // entries matters.
    void Start() override { Journal().push_back({label, "Start", "", 0, {}, {}}); }
};

/// Sets its body's velocity every frame, like a simple driver.
class Pusher : public Component {
public:
    Vec3 velocity{};
    template <class V> static void Visit(V& v) { v.Field("velocity", &Pusher::velocity); }
    // Because the velocity is set again every frame, a body held up by a wall keeps pressing
    // against it, and a test can reverse the drive just by changing the field. An object without a
    // Rigidbody is left alone.
    void Update() override {
        if (auto* rb = gameObject().GetComponent<Rigidbody>()) rb->SetVelocity(velocity);
    }
};

/// Hears every contact through the hooks of its base, overriding none itself.
class InheritedRecorder : public Recorder {
public:
    template <class V> static void Visit(V& v) {
        // The type of &Recorder::label names Recorder, even when written from a derived class. The
        // cast turns it into a pointer to a member of InheritedRecorder, the type being visited
        // here. The two hide flags are not listed, so a scene cannot set them through this
        // component.
        v.Field("label", static_cast<std::string InheritedRecorder::*>(&Recorder::label));
    }
};

/// Hears one hook of each kind, so a hook is found by its own kind and moment.
class EnterAndExitOnly : public Component {
public:
    // Uses the fixed label "Only", so its entries can be told from those of a recorder on the same
    // object. The step is not recorded.
    void OnTriggerEnter(const Contact& c) override {
        Journal().push_back({"Only", "TriggerEnter", std::string(c.otherTag), 0, {}, {}});
    }
    void OnCollisionExit(const Contact& c) override {
        Journal().push_back({"Only", "CollisionExit", std::string(c.otherTag), 0, {}, {}});
    }
};

// Gives each test a fresh world with physics installed, plus helpers to query the journal and to
// reach components by object path.
class PhysicsTest : public testing_support::WorldFixture {
public:
    StepCounter* counter = nullptr;
    engine::PhysicsSystem* physics = nullptr;

    // All component types are registered before a scene can name them. The counter goes in ahead
    // of physics; the other way round, callbacks would carry the number of the previous step.
    void SetUp() override {
        engine::RegisterPhysicsComponents(registry);
        registry.Add<Recorder>("Recorder");
        registry.Add<Pusher>("Pusher");
        registry.Add<StartNote>("StartNote");
        registry.Add<InheritedRecorder>("InheritedRecorder");
        registry.Add<EnterAndExitOnly>("EnterAndExitOnly");
        MakeWorld();
        counter = &world->AddSystem<StepCounter>();
        physics = &engine::InstallPhysics(*world);
        Journal().clear();
    }

    /// Entries of one receiver with runs of the same hook and other folded into one.
    static std::vector<std::string> Folded(const std::string& label) {
        // Enter, Stay, Stay, Stay, Exit with one tag folds to Enter, Stay, Exit. Only neighbouring
        // entries are folded: stays that alternate between two tags remain separate, and a second
        // enter after an exit still shows up.
        std::vector<std::string> out;
        for (const Entry& e : Journal()) {
            if (e.label != label) continue;
            if (out.empty() || out.back() != e.Key()) out.push_back(e.Key());
        }
        return out;
    }
    // The pointers lead into the journal itself, so they hold only until the next entry is added
    // or the journal is cleared. Use them before stepping the world again.
    static std::vector<const Entry*> Of(const std::string& label, const std::string& hook) {
        std::vector<const Entry*> out;
        for (const Entry& e : Journal()) {
            if (e.label == label && e.hook == hook) out.push_back(&e);
        }
        return out;
    }
    template <class T> T& On(const char* path) {
        GameObject* o = world->Find(path);
        // A fatal ASSERT needs a function returning void, so this one uses EXPECT and prints the
        // path. Callers must name an object that exists and has a T.
        EXPECT_NE(o, nullptr) << path;
        return *o->GetComponent<T>();
    }
};

// Every kind reaches 1 unit from its centre along z, so one set of distances and times serves all
// three. Any name other than "box" or "circle" gives the polygon.
std::string Shape(const std::string& kind, bool trigger) {
    std::string t = trigger ? R"(, "isTrigger": true)" : "";
    if (kind == "box") return R"({"type": "BoxCollider", "size": [2, 1, 2])" + t + "}";
    if (kind == "circle") return R"({"type": "CircleCollider", "radius": 1)" + t + "}";
    return R"({"type": "PolygonCollider", "points": [[-1, 0, -1], [1, 0, -1], [0.6, 0, 1], [-0.6, 0, 1]])" +
           t + "}";
}

// A bus drives +z through a trigger gate into a wall, pushes against it, then backs off.
TEST_F(PhysicsTest, ContactsEnterStayExitInCreationOrder) {
    for (const char* kind : {"box", "circle", "polygon"}) {
        SCOPED_TRACE(kind);
        Journal().clear();
        std::string scene = R"({"objects": [
          {"name": "Bus", "tag": "Player", "components": [{"type": "Rigidbody", "freezeRotation": true}, )" +
                            Shape(kind, false) + R"(, {"type": "Recorder", "label": "Bus"},
             {"type": "Pusher", "velocity": [0, 0, 5]}]},
          {"name": "Gate", "tag": "Gate", "position": [0, 0, 6], "components": [)" +
                            Shape(kind, true) + R"(, {"type": "Recorder", "label": "Gate"}]},
          {"name": "Wall", "tag": "Wall", "position": [0, 0, 14], "components": [)" +
                            Shape(kind, false) + R"(, {"type": "Recorder", "label": "Wall"}]}]})";
        ASSERT_EQ(LoadText(scene), "");
        // The bus touches the wall when its centre is at z 12 (wall face 13 less its own reach of
        // 1), after about 2.4 s. The rest of the 3 s is spent pushing, which yields the collision
        // stays.
        StepSeconds(3.0);
        // Backing off for 0.4 s covers 2 units, to about z 10. That clears the wall but stops
        // short of the gate, whose overlap ends at z 8, so no second trigger enter appears.
        On<Pusher>("Bus").velocity = {0, 0, -5};
        StepSeconds(0.4);

        using V = std::vector<std::string>;
        EXPECT_EQ(Folded("Bus"), (V{"TriggerEnter:Gate", "TriggerStay:Gate", "TriggerExit:Gate",
                                    "CollisionEnter:Wall", "CollisionStay:Wall", "CollisionExit:Wall"}));
        EXPECT_EQ(Folded("Gate"), (V{"TriggerEnter:Player", "TriggerStay:Player", "TriggerExit:Player"}));
        EXPECT_EQ(Folded("Wall"),
                  (V{"CollisionEnter:Player", "CollisionStay:Player", "CollisionExit:Player"}));

        // The body made first hears first; its partner right after, in the same step.
        const auto& j = Journal();
        // Each entry not made by the bus must directly follow a bus entry with the same hook and
        // step. An entry at index 0 from the gate or wall would mean the partner heard first,
        // hence the check on i.
        for (std::size_t i = 0; i < j.size(); ++i) {
            if (j[i].label == "Bus") continue;
            ASSERT_GT(i, 0u);
            EXPECT_EQ(j[i - 1].label, "Bus");
            EXPECT_EQ(j[i - 1].hook, j[i].hook);
            EXPECT_EQ(j[i - 1].step, j[i].step);
        }
        // One stay per physics step while touching, from the entering step to the one before the exit.
        for (const char* prefix : {"Trigger", "Collision"}) {
            const std::string p = prefix;
            // The bus meets one gate and one wall, so all its stays of one kind belong to a single
            // contact and their steps can be compared in a row.
            auto stays = Of("Bus", p + "Stay");
            ASSERT_FALSE(stays.empty());
            for (std::size_t i = 1; i < stays.size(); ++i)
                EXPECT_EQ(stays[i]->step, stays[i - 1]->step + 1);
            // Enter and the first stay fall in the same step, while the exit comes one step after
            // the last stay. A contact entered in step 10 and left in step 50 would have stays for
            // 10 to 49.
            EXPECT_EQ(Of("Bus", p + "Enter").front()->step, stays.front()->step);
            EXPECT_EQ(Of("Bus", p + "Exit").front()->step, stays.back()->step + 1);
        }
        // Gate overlap: 4 units of travel at 5 units/s (both shapes reach 1 unit from their centres).
        EXPECT_NEAR(static_cast<double>(Of("Gate", "TriggerStay").size()), 40.0, 3.0);

        // Normals point from the other object toward the receiver; the point is on the wall's face.
        const Entry& busHit = *Of("Bus", "CollisionEnter").front();
        const Entry& wallHit = *Of("Wall", "CollisionEnter").front();
        // The wall lies on the +z side of the bus, so the normal toward the bus points to -z, and
        // the wall receives the opposite one.
        EXPECT_LT(busHit.normal.z, -0.9f);
        EXPECT_GT(wallHit.normal.z, 0.9f);
        // The wall's centre is at z 14 and its near face 1 unit before it, at z 13.
        EXPECT_NEAR(busHit.point.z, 13.0f, 0.2f);
        EXPECT_NEAR(busHit.point.x, 0.0f, 0.2f);
    }
}

// Runs the same scene twice, because a body can be made kinematic through the setter or by writing
// the field, and both must give the same result.
TEST_F(PhysicsTest, KinematicStopsAtOnceAndKeepsItsContacts) {
    struct Case {
        const char* name;
        bool viaField;
    };
    for (const Case& c : {Case{"setter", false}, Case{"field written from code", true}}) {
        SCOPED_TRACE(c.name);
        Journal().clear();
        ASSERT_EQ(LoadText(R"({"objects": [
          {"name": "Bus", "tag": "Player", "components": [{"type": "Rigidbody"},
             {"type": "BoxCollider", "size": [2, 1, 4]}, {"type": "Pusher", "velocity": [0, 0, 10]},
             {"type": "Recorder", "label": "Bus"}]},
          {"name": "Zone", "tag": "Zone", "position": [0, 0, 8], "components": [
             {"type": "BoxCollider", "size": [10, 1, 20], "isTrigger": true}]},
          {"name": "Cart", "tag": "Cart", "position": [0, 0, -6], "components": [{"type": "Rigidbody"},
             {"type": "BoxCollider", "size": [2, 1, 2]}, {"type": "Pusher", "velocity": [0, 0, 0]}]}]})"),
                  "");
        StepSeconds(0.5);
        auto& bus = On<Rigidbody>("Bus");
        // Makes sure the bus is really moving first; otherwise standing still afterwards would
        // prove nothing.
        ASSERT_GT(bus.Velocity().z, 9.0f);
        if (c.viaField) {
            bus.isKinematic = true;
        } else {
            bus.SetKinematic(true);
            // The setter clears the velocity before it returns. For the field the velocity is
            // checked only after more steps, further down.
            EXPECT_EQ(bus.Velocity().z, 0.0f);
        }
        const Vec3 held = world->Find("Bus")->Position();
        // Something heavy runs into it from behind: it still does not move.
        On<Pusher>("Cart").velocity = {0, 0, 20};
        // The bus is near z 5 and the cart starts at -6. With half lengths 2 and 1 they touch
        // after about 8 units, 0.4 s at speed 20, so the cart pushes for over half of this second.
        StepSeconds(1.0);
        EXPECT_NEAR(world->Find("Bus")->Position().z, held.z, 1e-4f);
        // The bus's own Pusher has gone on asking for 10 units/s every frame, so a zero here also
        // shows that a kinematic body does not take that velocity.
        EXPECT_EQ(bus.Velocity().z, 0.0f);
        // Half lengths 2 and 1 keep the centres 3 apart; 2.9 leaves 0.1 for slight overlap while
        // the cart presses.
        EXPECT_LT(world->Find("Cart")->Position().z, held.z - 2.9f);

        bus.SetKinematic(false);
        On<Pusher>("Cart").velocity = {};
        // Dynamic again, the bus obeys its Pusher: 0.2 s at 10 units/s is about 2 units, of which
        // the check asks for more than 1.
        StepSeconds(0.2);
        EXPECT_GT(world->Find("Bus")->Position().z, held.z + 1.0f);
        // Held inside the zone the whole time: one enter, no exit, a stay in every step.
        auto stays = Of("Bus", "TriggerStay");
        ASSERT_FALSE(stays.empty());
        for (std::size_t i = 1; i < stays.size(); ++i)
            EXPECT_EQ(stays[i]->step, stays[i - 1]->step + 1);
        // The zone reaches from z -2 to 18, so the bus overlaps it from the start to the end of
        // its run. The last stay therefore has to belong to the latest step.
        EXPECT_EQ(stays.back()->step, counter->steps);
        EXPECT_EQ(Of("Bus", "TriggerEnter").size(), 1u);
        EXPECT_TRUE(Of("Bus", "TriggerExit").empty());
    }
}

// The post's edge is at x 0.7 and the box's side at x 1, so only the outer 0.3 of the front is
// hit. Such an off-centre blow would spin a body that is free to turn.
TEST_F(PhysicsTest, FreezeRotationKeepsTheHeadingThroughAGlancingHit) {
    for (bool freeze : {true, false}) {
        SCOPED_TRACE(freeze ? "frozen" : "free");
        ASSERT_EQ(LoadText(std::string(R"({"objects": [
          {"name": "Box", "components": [{"type": "Rigidbody", "freezeRotation": )") +
                           (freeze ? "true" : "false") + R"(},
             {"type": "BoxCollider", "size": [2, 1, 2]}, {"type": "Pusher", "velocity": [0, 0, 6]}]},
          {"name": "Post", "position": [1.2, 0, 5], "components": [{"type": "CircleCollider", "radius": 0.5}]}]})"),
                  "");
        StepSeconds(1.5);
        const float yaw = world->Find("Box")->EulerAngles().y;
        // Takes the shorter way round, so a small turn in either direction counts as small: a yaw
        // of 350 gives 10 degrees.
        const float turned = std::min(yaw, 360.0f - yaw);
        if (freeze) {
            EXPECT_LT(turned, 0.01f);
            // Freezing must also hold against a spin asked for from code, not only against one
            // caused by a collision.
            On<Rigidbody>("Box").SetAngularVelocity(90);
            StepFrames(10);
            EXPECT_EQ(On<Rigidbody>("Box").AngularVelocity(), 0.0f);
        } else {
            EXPECT_GT(turned, 2.0f);
        }
    }
}

// The bus sits inside a trigger zone when one of them goes away.
TEST_F(PhysicsTest, DeactivatingMidContactTellsOnlyTheActiveSide) {
    // One way of ending the contact, with the callbacks expected on each side in folded form.
    struct Case {
        const char* name;
        std::function<void(PhysicsTest&)> act;
        std::vector<std::string> bus, zone;
    };
    using V = std::vector<std::string>;
    // In these cases a side hears the exit only if its own object is still active and its collider
    // enabled, and only if the other object still exists. Destroying the zone therefore tells
    // neither side, and disabling just the zone's collider silences the zone although its object
    // stays active.
    const std::vector<Case> cases = {
        {"zone deactivated", [](PhysicsTest& t) { t.world->Find("Zone")->SetActive(false); },
         V{"TriggerEnter:Zone", "TriggerStay:Zone", "TriggerExit:Zone"},
         V{"TriggerEnter:Player", "TriggerStay:Player"}},
        {"bus deactivated", [](PhysicsTest& t) { t.world->Find("Bus")->SetActive(false); },
         V{"TriggerEnter:Zone", "TriggerStay:Zone"},
         V{"TriggerEnter:Player", "TriggerStay:Player", "TriggerExit:Player"}},
        {"zone destroyed", [](PhysicsTest& t) { t.world->Destroy(*t.world->Find("Zone")); },
         V{"TriggerEnter:Zone", "TriggerStay:Zone"}, V{"TriggerEnter:Player", "TriggerStay:Player"}},
        {"zone collider disabled",
         [](PhysicsTest& t) { t.world->Find("Zone")->GetComponent<engine::Collider>()->SetEnabled(false); },
         V{"TriggerEnter:Zone", "TriggerStay:Zone", "TriggerExit:Zone"},
         V{"TriggerEnter:Player", "TriggerStay:Player"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal().clear();
        ASSERT_EQ(LoadText(R"({"objects": [
          {"name": "Bus", "tag": "Player", "components": [{"type": "Rigidbody"},
             {"type": "BoxCollider", "size": [2, 1, 4]}, {"type": "Recorder", "label": "Bus"}]},
          {"name": "Zone", "tag": "Zone", "components": [
             {"type": "BoxCollider", "size": [6, 1, 6], "isTrigger": true}, {"type": "Recorder", "label": "Zone"}]}]})"),
                  "");
        // Lets the contact get past its enter and into its stays before the action; both shapes
        // sit at the origin, so they overlap from the first step.
        StepSeconds(0.2);
        c.act(*this);
        StepSeconds(0.2);
        EXPECT_EQ(Folded("Bus"), c.bus);
        EXPECT_EQ(Folded("Zone"), c.zone);
        // The pair must be dropped in every case, even where nobody was told of an exit.
        EXPECT_EQ(physics->ContactCount(), 0u);
    }
    // Coming back while still overlapping is a fresh enter.
    world->Find("Zone");
    // Clears the entries of the last case, since the new scene uses the label "Bus" again.
    Journal().clear();
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "Bus", "tag": "Player", "components": [{"type": "Rigidbody"}, {"type": "BoxCollider"},
         {"type": "Recorder", "label": "Bus"}]},
      {"name": "Zone", "tag": "Zone", "components": [{"type": "BoxCollider", "size": [6, 1, 6], "isTrigger": true}]}]})"),
              "");
    StepSeconds(0.1);
    // Reactivating must start with a new enter, not continue the stays. The steps in between let
    // physics notice that the zone has gone.
    world->Find("Zone")->SetActive(false);
    StepSeconds(0.1);
    world->Find("Zone")->SetActive(true);
    StepSeconds(0.1);
    EXPECT_EQ(Folded("Bus"), (V{"TriggerEnter:Zone", "TriggerStay:Zone", "TriggerExit:Zone",
                                "TriggerEnter:Zone", "TriggerStay:Zone"}));
}

// A zone hidden by the bus's stay callback hears no stay of its own for that pair, while a second zone
// the bus still overlaps does; the bus hears the first zone's exit in the same step.
TEST_F(PhysicsTest, ZoneHiddenOnStayMissesItsOwnStay) {
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "Bus", "tag": "Player", "components": [{"type": "Rigidbody"}, {"type": "BoxCollider", "size": [2, 1, 4]},
         {"type": "Recorder", "label": "Bus", "hideOtherOnStay": true}]},
      {"name": "A", "tag": "A", "components": [{"type": "BoxCollider", "size": [6, 1, 6], "isTrigger": true},
         {"type": "Recorder", "label": "A"}]},
      {"name": "B", "tag": "B", "components": [{"type": "BoxCollider", "size": [6, 1, 6], "isTrigger": true},
         {"type": "Recorder", "label": "B"}]}]})"),
              "");
    StepFrames(3);
    using V = std::vector<std::string>;
    // Both enters come before the first stay, and both exits after the last stay. As the flag
    // applies to every stay, the bus hides A and then B.
    EXPECT_EQ(Folded("Bus"), (V{"TriggerEnter:A", "TriggerEnter:B", "TriggerStay:A", "TriggerStay:B",
                                "TriggerExit:A", "TriggerExit:B"}));
    // Each zone hears its enter, but is already inactive when its own stay would be due, and being
    // inactive it hears no exit either.
    EXPECT_EQ(Folded("A"), (V{"TriggerEnter:Player"}));
    EXPECT_EQ(Folded("B"), (V{"TriggerEnter:Player"}));
    // The first stay and the first exit both concern A, so equal steps show that the exit did not
    // wait for the next one.
    EXPECT_EQ(Of("Bus", "TriggerStay").front()->step, Of("Bus", "TriggerExit").front()->step);
}

// A marker hidden by the bus's own enter callback: the bus hears the exit in the same step, the marker
// nothing.
TEST_F(PhysicsTest, MarkerHiddenOnEnterEndsTheContactWithinTheStep) {
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "Bus", "tag": "Player", "components": [{"type": "Rigidbody"}, {"type": "BoxCollider", "size": [2, 1, 4]},
         {"type": "Recorder", "label": "Bus", "hideOtherOnEnter": true}, {"type": "Pusher", "velocity": [0, 0, 5]}]},
      {"name": "Coin", "tag": "dollar", "position": [0, 0, 5], "components": [
         {"type": "CircleCollider", "radius": 0.5, "isTrigger": true}, {"type": "Recorder", "label": "Coin"}]}]})"),
              "");
    StepSeconds(2.0);
    EXPECT_EQ(Folded("Bus"), (std::vector<std::string>{"TriggerEnter:dollar", "TriggerExit:dollar"}));
    // The bus was made first and so hears first. By the time the coin's turn comes it is inactive,
    // and it misses even its enter.
    EXPECT_TRUE(Folded("Coin").empty());
    EXPECT_EQ(Of("Bus", "TriggerEnter").front()->step, Of("Bus", "TriggerExit").front()->step);
    EXPECT_FALSE(world->Find("Coin")->ActiveSelf());
}

TEST_F(PhysicsTest, PosesSetFromCodeMoveTheBodies) {
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "Bus", "tag": "Player", "components": [{"type": "Rigidbody"}, {"type": "BoxCollider"},
         {"type": "Recorder", "label": "Bus"}]},
      {"name": "Marker", "tag": "Marker", "position": [50, 0, 0], "components": [
         {"type": "BoxCollider", "isTrigger": true}]}]})"),
              "");
    auto& bus = On<Rigidbody>("Bus");
    // There is no Pusher in this scene, so the velocity is set once and any later motion shows
    // that the body has kept it.
    bus.SetVelocity({0, 0, 5});
    StepSeconds(0.5);
    // Teleport keeps the velocity; the body goes on from the new place.
    world->Find("Bus")->SetPosition({-20, 0, 0});
    // The new place has z 0, and 0.2 s at the kept 5 units/s brings it to z 1.
    StepSeconds(0.2);
    EXPECT_NEAR(world->Find("Bus")->Position().x, -20.0f, 1e-4f);
    EXPECT_NEAR(world->Find("Bus")->Position().z, 1.0f, 0.05f);
    // The object and its body have to agree after a teleport, or the next step would carry on from
    // the old place.
    EXPECT_NEAR(bus.BodyPosition().z, world->Find("Bus")->Position().z, 1e-5f);
    // Turning from code turns the body: it now runs along its new forward (+x).
    world->Find("Bus")->SetRotation(engine::Quat::Euler(0, 90, 0));
    bus.SetVelocity({5, 0, 0});
    StepSeconds(0.2);
    EXPECT_NEAR(world->Find("Bus")->EulerAngles().y, 90.0f, 0.01f);
    // A static shape moved onto the bus is entered; moved away again it is left.
    bus.SetVelocity({});
    // The marker has no Rigidbody. Moving it must still carry its shape along, or the bus would
    // never meet it.
    world->Find("Marker")->SetPosition(world->Find("Bus")->Position());
    StepFrames(3);
    world->Find("Marker")->SetPosition({50, 0, 0});
    StepFrames(3);
    EXPECT_EQ(Folded("Bus"),
              (std::vector<std::string>{"TriggerEnter:Marker", "TriggerStay:Marker", "TriggerExit:Marker"}));
}

TEST_F(PhysicsTest, ShapeOnAChildFollowsItsParentAndIsNotTouchedByIt) {
    // The sensor is a child without a Rigidbody of its own. Its centre is 3 ahead of the bus and
    // its front 3.5, against 2 for the bus's own box.
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "Bus", "tag": "Player", "components": [{"type": "Rigidbody"}, {"type": "BoxCollider", "size": [2, 1, 4]},
         {"type": "Recorder", "label": "Bus"}, {"type": "Pusher", "velocity": [0, 0, 10]}],
       "children": [{"name": "Sensor", "tag": "Sensor", "position": [0, 0, 3], "components": [
         {"type": "BoxCollider", "size": [1, 1, 1], "isTrigger": true}, {"type": "Recorder", "label": "Sensor"}]}]},
      {"name": "Ball", "tag": "Ball", "position": [0, 0, 20], "components": [{"type": "Rigidbody"},
         {"type": "CircleCollider", "radius": 0.5}]}]})"),
              "");
    // The sensor's front reaches the ball at 1.6 s, the bus's own front only at 1.75 s.
    StepSeconds(1.7);
    // 1.7 s lies between the two arrival times, so only the sensor has met the ball. The contact
    // goes to the object holding the collider and is not passed up to the parent that carries the
    // body.
    EXPECT_TRUE(Folded("Bus").empty());
    EXPECT_EQ(Folded("Sensor"), (std::vector<std::string>{"TriggerEnter:Ball", "TriggerStay:Ball"}));
    // The child keeps its offset of 3 while the parent is being driven, so its shape travels with
    // the bus.
    EXPECT_NEAR(world->Find("Bus/Sensor")->Position().z - world->Find("Bus")->Position().z, 3.0f, 1e-3f);
}

TEST_F(PhysicsTest, UnusableShapesAreLeftOutWithAnError) {
    // In order: a box with no width, a negative radius, a polygon with too few points, one whose
    // points lie on a line, and one with nine corners, where Box2D allows eight.
    const std::vector<std::string> shapes = {
        R"({"type": "BoxCollider", "size": [0, 1, 2]})",
        R"({"type": "CircleCollider", "radius": -1})",
        R"({"type": "PolygonCollider", "points": [[0, 0, 0], [1, 0, 0]]})",
        R"({"type": "PolygonCollider", "points": [[0, 0, 0], [1, 0, 1], [2, 0, 2], [3, 0, 3]]})",
        R"({"type": "PolygonCollider", "points": [[0,0,0],[1,0,0],[2,0,1],[2,0,2],[1,0,3],[0,0,3],[-1,0,2],[-1,0,1],[-0.5,0,0.2]]})",
    };
    for (const std::string& shape : shapes) {
        SCOPED_TRACE(shape);
        // Drops the lines of the previous round, so the count below covers this shape alone.
        world->Trace().ClearLines();
        ASSERT_EQ(LoadText(R"({"objects": [{"name": "Odd", "components": [{"type": "Rigidbody"}, )" + shape +
                           R"(]}, {"name": "Ball", "position": [0.5, 0, 0.5], "components": [
                              {"type": "Rigidbody"}, {"type": "CircleCollider", "radius": 2}]}]})"),
                  "");
        StepFrames(5);
        auto logs = Events("log");
        // Exactly one message over five frames: the shape is reported once and not again on every
        // step.
        ASSERT_EQ(logs.size(), 1u);
        // The quotes around the name are searched for in escaped form because dump() gives JSON
        // text.
        EXPECT_NE(logs[0].dump().find("Collider on \\\"Odd\\\" left out"), std::string::npos)
            << logs[0].dump();
        // The ball has radius 2 and covers Odd's origin, so a shape that had been built after all
        // would show up as a contact.
        EXPECT_EQ(physics->ContactCount(), 0u);
    }
}

} // namespace

namespace {

// A static trigger nudged from code leaves the ground body for one of its own; a Rigidbody switched to
// kinematic changes its body type. Neither may look like leaving and entering again.
TEST_F(PhysicsTest, MovingShapesToAnotherBodyKeepsTheirContacts) {
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "Bus", "tag": "Player", "components": [{"type": "Rigidbody"}, {"type": "BoxCollider", "size": [2, 1, 4]},
         {"type": "Recorder", "label": "Bus"}]},
      {"name": "Zone", "tag": "Zone", "components": [{"type": "BoxCollider", "size": [6, 1, 6], "isTrigger": true},
         {"type": "Recorder", "label": "Zone"}]}]})"),
              "");
    StepSeconds(0.1);
    // The zone is 6 wide and moves by 0.5, so the bus remains well inside and the contact has to
    // carry on.
    world->Find("Zone")->SetPosition({0.5f, 0, 0});
    StepSeconds(0.1);
    // Writes the field directly, without a setter call, so the change is picked up while stepping.
    world->Find("Bus")->GetComponent<Rigidbody>()->bodyType = engine::BodyType::Kinematic;
    StepSeconds(0.1);
    // Moved so far that it no longer overlaps: now the contact does end.
    world->Find("Zone")->SetPosition({50, 0, 0});
    StepSeconds(0.1);
    using V = std::vector<std::string>;
    // Folding keeps a second enter visible, so a single Enter, Stay, Exit shows that neither
    // change broke the contact.
    EXPECT_EQ(Folded("Bus"), (V{"TriggerEnter:Zone", "TriggerStay:Zone", "TriggerExit:Zone"}));
    EXPECT_EQ(Folded("Zone"), (V{"TriggerEnter:Player", "TriggerStay:Player", "TriggerExit:Player"}));
    auto stays = Of("Bus", "TriggerStay");
    // Steps without a gap rule out a contact that skipped a stay while its shape or body was being
    // changed.
    for (std::size_t i = 1; i < stays.size(); ++i)
        EXPECT_EQ(stays[i]->step, stays[i - 1]->step + 1);
}

TEST_F(PhysicsTest, FieldsSetRightAfterAddingAShapeCount) {
    ASSERT_EQ(LoadText(R"({"objects": [{"name": "Bus", "tag": "Player", "components": [{"type": "Rigidbody"},
      {"type": "BoxCollider"}, {"type": "Recorder", "label": "Bus"}]}]})"),
              "");
    GameObject& zone = world->CreateObject("Zone");
    zone.SetTag("Zone");
    zone.SetPosition({4, 0, 0});
    // The fields are set after AddComponent returns, so the shape must not be fixed before the
    // next step. At x 4 and 10 wide, the zone reaches from -1 to 9 and covers the bus at 0.
    auto& box = zone.AddComponent<engine::BoxCollider>();
    box.size = {10, 1, 10};
    box.isTrigger = true;
    StepFrames(2);
    EXPECT_EQ(Folded("Bus"), (std::vector<std::string>{"TriggerEnter:Zone", "TriggerStay:Zone"}));
    // Later changes need Refresh; an overlap that remains carries on, one that does not ends.
    box.size = {9, 1, 9};
    box.Refresh();
    StepFrames(2);
    EXPECT_EQ(Folded("Bus"), (std::vector<std::string>{"TriggerEnter:Zone", "TriggerStay:Zone"}));
    // At 1 wide the zone reaches only from 3.5 to 4.5, away from the bus, so this Refresh ends the
    // contact.
    box.size = {1, 1, 1};
    box.Refresh();
    StepFrames(2);
    EXPECT_EQ(Folded("Bus"),
              (std::vector<std::string>{"TriggerEnter:Zone", "TriggerStay:Zone", "TriggerExit:Zone"}));
}

// Box2D aborts on such values; they must stop at the engine layer.
TEST_F(PhysicsTest, NonFiniteValuesFromCodeAreRefused) {
    const float nan = std::nanf("");
    GameObject& odd = world->CreateObject("Odd");
    // The bad position is set before the body exists, so it is met when the body is created, as is
    // the bad mass.
    odd.SetPosition({nan, 0, nan});
    auto& rb = odd.AddComponent<Rigidbody>();
    odd.AddComponent<engine::CircleCollider>();
    rb.mass = nan;
    StepFrames(2);
    // By now the body has been through two frames, so these three calls test values handed to one
    // that already exists.
    rb.SetVelocity({nan, 0, 1});
    rb.SetAngularVelocity(std::numeric_limits<float>::infinity());
    rb.AddForce({0, 0, nan});
    // A finite position afterwards must bring the object back into use; bad values met earlier may
    // not leave it stuck.
    odd.SetPosition({1, 0, 2});
    StepFrames(2);
    EXPECT_NEAR(odd.Position().x, 1.0f, 1e-4f);
    // Reads back 0 and not NaN, which shows that the refused velocity was not stored.
    EXPECT_EQ(rb.Velocity().x, 0.0f);
    EXPECT_EQ(rb.AngularVelocity(), 0.0f);
}

// A long first frame after a load (the window build's first frame) steps physics several times; the
// components on both sides of a contact have started before it reaches them.
TEST_F(PhysicsTest, ComponentsStartBeforeTheirFirstContact) {
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "Gate", "tag": "Gate", "components": [{"type": "BoxCollider", "size": [2, 1, 2], "isTrigger": true},
         {"type": "StartNote", "label": "Gate"}, {"type": "Recorder", "label": "Gate"}]},
      {"name": "Bus", "tag": "Player", "position": [0, 0, 0.5], "components": [{"type": "Rigidbody"},
         {"type": "BoxCollider", "size": [1, 1, 1]}, {"type": "Recorder", "label": "Bus"},
         {"type": "StartNote", "label": "Bus"}]}]})"),
              "");
    world->Step(0.1);
    // 0.1 s at 50 steps per second is 5 steps; asking for 4 allows for rounding. With fewer, the
    // frame would not cover the case of several steps in one go.
    ASSERT_GE(counter->steps, 4);
    std::vector<std::string> seen;
    // Only the first four entries matter; the stays of the later steps follow them.
    for (const Entry& e : Journal())
        if (seen.size() < 4) seen.push_back(e.label + ":" + e.hook);
    // The bus's StartNote is listed after its Recorder, so seeing its Start ahead of every contact
    // shows that components further down the list have started too. The gate was made first and so
    // hears first.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"Gate:Start", "Bus:Start", "Gate:TriggerEnter", "Bus:TriggerEnter"}));
}

// Components that override only some hooks, or inherit them, hear exactly those.
TEST_F(PhysicsTest, ContactHooksAreHeardWhereverTheyAreOverridden) {
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "Bus", "tag": "Player", "components": [{"type": "Rigidbody", "freezeRotation": true},
         {"type": "BoxCollider", "size": [1, 1, 1]}, {"type": "InheritedRecorder", "label": "Bus"},
         {"type": "EnterAndExitOnly"}, {"type": "Pusher", "velocity": [0, 0, 5]}]},
      {"name": "Gate", "tag": "Gate", "position": [0, 0, 4], "components": [
         {"type": "BoxCollider", "size": [2, 1, 2], "isTrigger": true}]},
      {"name": "Wall", "tag": "Wall", "position": [0, 0, 9], "components": [
         {"type": "BoxCollider", "size": [2, 1, 2]}]}]})"),
              "");
    StepSeconds(2.0);
    // The bus stops against the wall near z 7.5, and 0.4 s back takes it about 2 units. The gate's
    // overlap begins again at z 5.5, so a longer run would add another trigger enter.
    On<Pusher>("Bus").velocity = {0, 0, -5};
    StepSeconds(0.4);
    using V = std::vector<std::string>;
    // Recorder implements the hooks and InheritedRecorder adds none, so a full list shows that
    // inherited overrides are found as well.
    EXPECT_EQ(Folded("Bus"), (V{"TriggerEnter:Gate", "TriggerStay:Gate", "TriggerExit:Gate",
                                "CollisionEnter:Wall", "CollisionStay:Wall", "CollisionExit:Wall"}));
    // One trigger hook and one collision hook of different moments: mixing up kind or moment would
    // add entries here or lose one.
    EXPECT_EQ(Folded("Only"), (V{"TriggerEnter:Gate", "CollisionExit:Wall"}));
}

} // namespace
