/*
 * Checks the world that owns the objects: the order of lifecycle hooks, weak references, scene
 * loads, templates, scheduled calls, fixed physics steps, trace events and two worlds side by
 * side. The order tests load Recorder components, which append their hooks to one shared journal;
 * stepping the world and comparing the journal then shows both order and omissions. The journal is
 * a process-wide static, so it is cleared in SetUp and taken out between steps.
 */
#include "engine/core/GameObject.h"
#include "support/WorldFixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using engine::Component;
using engine::GameObject;

std::vector<std::string>& Journal() {
    static std::vector<std::string> journal;
    return journal;
}

/// Writes each callback it receives to the journal as "label:Hook".
class Recorder : public Component {
public:
    std::string label;
    engine::Ref<GameObject> friendObject;
    engine::Ref<Recorder> peer;
    int pings = 0;

    template <class V> static void Visit(V& v) {
        v.Field("label", &Recorder::label);
        v.Field("friendObject", &Recorder::friendObject);
        v.Field("peer", &Recorder::peer);
        v.Op("Ping", &Recorder::Ping);
    }

    void Ping() {
        ++pings;
        Note("Ping");
    }
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }

private:
    // Reads label at the moment of the call. That an Awake entry carries the right label shows
    // that fields are filled before Awake runs.
    void Note(const char* hook) { Journal().push_back(label + ":" + hook); }
};

/// Has no per-frame hooks, so the world must never put it in an update list.
class Quiet : public Component {};

/// Runs a test's action in its Update: switching other components while the update walk is under way.
class Toggler : public Component {
public:
    std::function<void()> onUpdate;
    void Update() override {
        // Written before the action runs, so what the action causes stands after "T:Update" in the
        // journal.
        Journal().push_back("T:Update");
        if (onUpdate) onUpdate();
    }
};

class WorldTest : public testing_support::WorldFixture {
public:
    void SetUp() override {
        registry.Add<Recorder>("Recorder");
        registry.Add<Quiet>("Quiet");
        registry.Add<Toggler>("Toggler");
        MakeWorld();
        Journal().clear();
    }

    // A: active root with child B; C: inactive root.
    static constexpr const char* kScene = R"({
      "objects": [
        {"name": "A", "components": [{"type": "Recorder", "label": "A"}],
         "children": [{"name": "B", "components": [{"type": "Recorder", "label": "B"}]}]},
        {"name": "C", "active": false, "components": [{"type": "Recorder", "label": "C"}]}
      ]})";

    std::vector<std::string> TakeJournal() {
        std::vector<std::string> out;
        // Swapping leaves the journal empty, so the next check sees only what was written after
        // this one.
        out.swap(Journal());
        return out;
    }
};

TEST_F(WorldTest, LifecycleOrder) {
    using Steps = std::vector<std::string>;
    struct Case {
        const char* name;
        std::function<void(WorldTest&)> act;
        Steps expected;
    };
    // Each row acts on a fresh copy of kScene and lists what the journal must hold afterwards.
    // Start runs for the new components before the frame's first Update, so the late C gets
    // "C:Start" ahead of "A:Update". In the scene load, C appears nowhere: it was never active, so
    // it had no Awake and gets no OnDisable or OnDestroy.
    const std::vector<Case> cases = {
        {"first frame starts, updates and late-updates in scene order",
         [](WorldTest& t) { t.StepFrames(1); },
         {"A:Start", "B:Start", "A:Update", "B:Update", "A:LateUpdate", "B:LateUpdate"}},
        {"deactivating a parent disables the subtree at once, parent first",
         [](WorldTest& t) { t.world->Find("A")->SetActive(false); },
         {"A:OnDisable", "B:OnDisable"}},
        {"reactivating enables again without a second Awake or Start",
         [](WorldTest& t) {
             t.StepFrames(1);
             t.world->Find("A")->SetActive(false);
             t.TakeJournal();
             t.world->Find("A")->SetActive(true);
             t.StepFrames(1);
         },
         {"A:OnEnable", "B:OnEnable", "A:Update", "B:Update", "A:LateUpdate", "B:LateUpdate"}},
        {"an object activated late wakes at once and starts next frame",
         [](WorldTest& t) {
             t.StepFrames(1);
             t.TakeJournal();
             t.world->Find("C")->SetActive(true);
             t.StepFrames(1);
         },
         {"C:Awake", "C:OnEnable", "C:Start", "A:Update", "B:Update", "C:Update", "A:LateUpdate",
          "B:LateUpdate", "C:LateUpdate"}},
        {"destroy waits for the end of the frame",
         [](WorldTest& t) {
             t.StepFrames(1);
             t.TakeJournal();
             t.world->Destroy(*t.world->Find("A/B"));
             // Marks the moment of the request: B's OnDisable and OnDestroy have to come after it,
             // and after the frame's last LateUpdate.
             Journal().push_back("requested");
             t.StepFrames(1);
         },
         {"requested", "A:Update", "B:Update", "A:LateUpdate", "B:LateUpdate", "B:OnDisable", "B:OnDestroy"}},
        {"a disabled component keeps its Awake but gets no Start until enabled",
         [](WorldTest& t) {
             // A's component is switched off before its first frame, so its Start is held back
             // until the frame after it is enabled again. Only the component is off, not the
             // object, so the child B starts on time.
             t.world->Find("A")->GetComponent<Recorder>()->SetEnabled(false);
             t.StepFrames(1);
             t.world->Find("A")->GetComponent<Recorder>()->SetEnabled(true);
             t.StepFrames(1);
         },
         {"A:OnDisable", "B:Start", "B:Update", "B:LateUpdate", "A:OnEnable", "A:Start", "A:Update",
          "B:Update", "A:LateUpdate", "B:LateUpdate"}},
        {"a scene load disables and destroys the old scene's objects",
         [](WorldTest& t) {
             t.StepFrames(1);
             t.TakeJournal();
             ASSERT_EQ(
                 t.LoadText(
                     R"({"objects": [{"name": "D", "components": [{"type": "Recorder", "label": "D"}]}]})"),
                 "");
         },
         {"A:OnDisable", "B:OnDisable", "A:OnDestroy", "B:OnDestroy", "D:Awake", "D:OnEnable"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeWorld();
        Journal().clear();
        ASSERT_EQ(LoadText(kScene), "");
        // A parent is woken and enabled before its child. C is inactive and writes nothing.
        EXPECT_EQ(TakeJournal(), (Steps{"A:Awake", "A:OnEnable", "B:Awake", "B:OnEnable"}));
        c.act(*this);
        EXPECT_EQ(TakeJournal(), c.expected);
    }
}

TEST_F(WorldTest, WeakReferencesReadEmptyAfterDestroyAndSceneUnload) {
    ASSERT_EQ(LoadText(kScene), "");
    engine::Ref<GameObject> b = world->Find("A/B");
    engine::Ref<Recorder> recorder = world->Find("A")->GetComponent<Recorder>();
    world->Destroy(*b);
    EXPECT_TRUE(b) << "destroy is deferred to the end of the frame";
    StepFrames(1);
    EXPECT_FALSE(b);
    EXPECT_TRUE(recorder);

    // Slots are reused; a stale handle must not see the newcomer.
    GameObject& newcomer = world->CreateObject("Newcomer");
    EXPECT_FALSE(b);
    EXPECT_EQ(engine::Ref<GameObject>(newcomer).get(), &newcomer);

    // The load unloads the scene that holds A, so the reference to its component empties without a
    // Destroy.
    ASSERT_EQ(LoadText(R"({"objects": [{"name": "Other"}]})"), "");
    EXPECT_FALSE(recorder);
}

TEST_F(WorldTest, PersistentObjectsSurviveSceneLoads) {
    ASSERT_EQ(LoadText(kScene), "");
    GameObject* a = world->Find("A");
    // Keeping A keeps its child B with it, while C, a root that was not kept, goes with the old
    // scene.
    world->KeepAcrossLoads(*a);
    engine::Ref<Recorder> kept = a->GetComponent<Recorder>();
    ASSERT_EQ(LoadText(R"({"objects": [{"name": "Other"}]})"), "");
    EXPECT_TRUE(kept);
    EXPECT_NE(world->Find("A/B"), nullptr);
    EXPECT_EQ(world->Find("C"), nullptr);
}

TEST_F(WorldTest, ReferencesAcrossTheSceneAndTemplateCopiesRemap) {
    // The "templates:" prefix leads a path into the templates, so a scene object can refer to a
    // part of one. In Bomb two references point at its own child Fuse, and Fuse's points at the
    // scene object Target: the copy has to redirect the first two and leave the third.
    ASSERT_EQ(LoadText(R"({
      "objects": [
        {"name": "Target"},
        {"name": "Holder", "components": [{"type": "Recorder", "label": "H", "friendObject": "Target",
                                           "peer": "templates:Bomb/Fuse"}]}
      ],
      "templates": [
        {"name": "Bomb", "components": [{"type": "Recorder", "label": "bomb", "friendObject": "templates:Bomb/Fuse",
                                         "peer": "templates:Bomb/Fuse"}],
         "children": [{"name": "Fuse", "components": [{"type": "Recorder", "label": "fuse", "friendObject": "Target"}]}]}
      ]})"),
              "");
    auto* holder = world->Find("Holder")->GetComponent<Recorder>();
    EXPECT_EQ(holder->friendObject.get(), world->Find("Target"));
    GameObject* bomb = world->FindTemplate("Bomb");
    ASSERT_NE(bomb, nullptr);
    EXPECT_FALSE(bomb->ActiveInHierarchy()) << "templates are dormant";
    EXPECT_EQ(holder->peer.get(), bomb->Find("Fuse")->GetComponent<Recorder>());

    // Clears the entries of the load, so that only the copy's hooks are compared. They are all
    // written inside Instantiate, before any step.
    Journal().clear();
    GameObject* copy = world->Instantiate(*bomb, {1, 2, 3}, engine::Quat::Euler(0, 90, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->ActiveInHierarchy());
    EXPECT_EQ(copy->Position(), (engine::Vec3{1, 2, 3}));
    auto* copyRecorder = copy->GetComponent<Recorder>();
    GameObject* copyFuse = copy->Find("Fuse");
    ASSERT_NE(copyFuse, nullptr);
    EXPECT_EQ(copyRecorder->label, "bomb");
    EXPECT_EQ(copyRecorder->friendObject.get(), copyFuse) << "inner references point into the copy";
    EXPECT_EQ(copyRecorder->peer.get(), copyFuse->GetComponent<Recorder>());
    EXPECT_EQ(copyFuse->GetComponent<Recorder>()->friendObject.get(), world->Find("Target"))
        << "outer references stay";
    EXPECT_EQ(Journal(),
              (std::vector<std::string>{"bomb:Awake", "bomb:OnEnable", "fuse:Awake", "fuse:OnEnable"}));
}

TEST_F(WorldTest, ComponentsWithoutUpdateAreNotVisitedPerFrame) {
    EXPECT_FALSE(engine::ClassOf<Quiet>().hasUpdate);
    EXPECT_TRUE(engine::ClassOf<Recorder>().hasUpdate);
}

TEST_F(WorldTest, ScheduledCallsRunAfterGameDelayAndCancel) {
    ASSERT_EQ(LoadText(kScene), "");
    auto* a = world->Find("A")->GetComponent<Recorder>();
    auto* b = world->Find("A/B")->GetComponent<Recorder>();
    a->Schedule("Ping", 1.0);
    b->Schedule("Ping", 1.0);
    b->CancelScheduled("Ping");
    a->Schedule("NoSuchOp", 0.5);
    // At 0.9 s the unknown operation has come due and Ping has not; at 1.1 s Ping has run once on
    // A, and B's was cancelled.
    StepSeconds(0.9);
    EXPECT_EQ(a->pings, 0);
    StepSeconds(0.2);
    EXPECT_EQ(a->pings, 1);
    EXPECT_EQ(b->pings, 0);
    EXPECT_EQ(Events("log").size(), 1u) << "an unknown operation is logged and ignored";

    // Game time: a paused game holds scheduled calls.
    a->Schedule("Ping", 0.5);
    world->SetTimeScale(0);
    // The call is due after 0.5 s of game time. Two seconds at scale 0 bring it no nearer, and the
    // 0.6 s after that carry it over.
    StepSeconds(2);
    EXPECT_EQ(a->pings, 1);
    world->SetTimeScale(1);
    StepSeconds(0.6);
    EXPECT_EQ(a->pings, 2);
}

// Counts the physics steps a frame runs.
struct StepCounter : engine::System {
    int steps = 0;
    void FixedStep(engine::World&, double) override { ++steps; }
};

TEST_F(WorldTest, PhysicsCatchUpIsCappedPerFrameAndAbsurdTimeScalesAreRefused) {
    MakeWorld();
    auto& counter = world->AddSystem<StepCounter>();
    world->Step(0.1);
    // 0.1 s at a fixed step of 0.02 s gives 5 steps.
    EXPECT_EQ(counter.steps, 5);
    // A frame of a thousand seconds owes 50,000 steps; it runs at most the catch-up time's worth.
    counter.steps = 0;
    world->Step(1000);
    // The 0.5 rounds to the nearest whole number instead of cutting down, and the checks allow one
    // step either way for time left over from the frame before.
    const int cap = static_cast<int>(engine::World::kMaxPhysicsCatchUp / world->Time().fixedDeltaTime + 0.5);
    EXPECT_GE(counter.steps, cap - 1);
    EXPECT_LE(counter.steps, cap + 1);
    EXPECT_EQ(world->Time().time, 1000.1) << "game time itself is not cut";
    // The dropped debt does not carry over into the next frame.
    counter.steps = 0;
    world->Step(0.1);
    // 0.1 s owes 5 steps, and less than one step can be left over, so 6 is the most without the
    // dropped debt.
    EXPECT_LE(counter.steps, 6);

    // Values over the limit, below zero, not a number and infinite are all refused, and the scale
    // stays at 1. NaN matters when the range check is changed, because every ordered comparison
    // with it is false. 100 is still accepted.
    for (double scale : {1e6, 101.0, -1.0, std::nan(""), double(INFINITY)}) {
        world->SetTimeScale(scale);
        EXPECT_EQ(world->Time().timeScale, 1.0) << scale;
    }
    world->SetTimeScale(100);
    EXPECT_EQ(world->Time().timeScale, 100.0);
}

TEST_F(WorldTest, DestroyedObjectsAndComponentsAreTraced) {
    ASSERT_EQ(
        LoadText(
            R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Quiet"}]}]},
                                       {"name": "C"}]})"),
        "");
    // One component and one whole object are destroyed in the same frame. The events come in the
    // order of the requests; the one for a component has the path of its object and the class, the
    // one for an object has no component key.
    world->Destroy(*world->Find("A/B")->GetComponent<Quiet>());
    world->Destroy(*world->Find("C"));
    StepFrames(1);
    const auto destroyed = Events("destroyed");
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[0]["path"], "A/B");
    EXPECT_EQ(destroyed[0]["component"], "Quiet");
    EXPECT_EQ(destroyed[1]["path"], "C");
    EXPECT_FALSE(destroyed[1].contains("component"));
    // A scene unload is not a destroy a tester asked about.
    ASSERT_EQ(LoadText(R"({"objects": []})"), "");
    EXPECT_EQ(Events("destroyed").size(), 2u);
}

} // namespace

namespace {

TEST_F(WorldTest, ComponentsSwitchedDuringUpdateRunInSceneOrderOnlyIfStillAhead) {
    using Steps = std::vector<std::string>;
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "P", "components": [{"type": "Recorder", "label": "P"}]},
        {"name": "T", "components": [{"type": "Toggler"}]},
        {"name": "Q", "components": [{"type": "Recorder", "label": "Q"}]},
        {"name": "R", "components": [{"type": "Recorder", "label": "R"}]}]})"),
              "");
    auto* p = world->Find("P")->GetComponent<Recorder>();
    auto* q = world->Find("Q")->GetComponent<Recorder>();
    auto* r = world->Find("R")->GetComponent<Recorder>();
    auto* t = world->Find("T")->GetComponent<Toggler>();
    StepFrames(1);
    TakeJournal();

    struct Case {
        const char* name;
        std::function<void()> act;
        Steps expected;
    };
    // The rows share one world and build on each other: the second leaves Q off and the third
    // needs it that way. The walk order is P, T, Q, R, and the switching happens during T. P has
    // had its turn, so its re-enabling adds no second Update, yet it is in the later LateUpdate
    // walk.
    const std::vector<Case> cases = {
        {"off and on again: the one behind waits for the next frame, the ones ahead run once",
         [&] {
             // Switches in an order unlike the scene's, to show that a component coming back takes
             // its scene place and not the end of the list: Q still updates before R.
             for (Recorder* x : {r, p, q}) {
                 x->SetEnabled(false);
                 x->SetEnabled(true);
             }
         },
         {"P:Update", "T:Update", "R:OnDisable", "R:OnEnable", "P:OnDisable", "P:OnEnable", "Q:OnDisable",
          "Q:OnEnable", "Q:Update", "R:Update", "P:LateUpdate", "Q:LateUpdate", "R:LateUpdate"}},
        {"switched off ahead of the walk: skipped",
         [&] { q->SetEnabled(false); },
         {"P:Update", "T:Update", "Q:OnDisable", "R:Update", "P:LateUpdate", "R:LateUpdate"}},
        {"back on ahead of the walk, after a frame away: runs in its place",
         [&] { q->SetEnabled(true); },
         {"P:Update", "T:Update", "Q:OnEnable", "Q:Update", "R:Update", "P:LateUpdate", "Q:LateUpdate",
          "R:LateUpdate"}},
        {"nothing switched: the lists are whole again",
         [&] {},
         {"P:Update", "T:Update", "Q:Update", "R:Update", "P:LateUpdate", "Q:LateUpdate", "R:LateUpdate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t->onUpdate = c.act;
        StepFrames(1);
        EXPECT_EQ(TakeJournal(), c.expected);
    }
}

} // namespace

namespace {

TEST_F(WorldTest, TwoWorldsInOneProcessNeverSeeEachOthersObjects) {
    auto other = std::make_unique<engine::World>(registry);
    other->Log().SetEcho(false);
    GameObject& mine = world->CreateObject("Same");
    GameObject& theirs = other->CreateObject("Same");
    // Each world numbers its own objects in a table of its own.
    ASSERT_NE(mine.Slots(), nullptr);
    EXPECT_NE(mine.Slots(), theirs.Slots());
    const engine::Ref<GameObject> toMine(&mine);
    const engine::Ref<GameObject> toTheirs(&theirs);
    EXPECT_EQ(toMine.get(), &mine);
    EXPECT_EQ(toTheirs.get(), &theirs);
    EXPECT_EQ(world->Find("Same"), &mine);
    EXPECT_EQ(other->Find("Same"), &theirs);

    // A reference that outlives its world (a static instance, say) reads empty, even once a new world
    // takes over the numbers.
    other.reset();
    EXPECT_EQ(toTheirs.get(), nullptr);
    auto next = std::make_unique<engine::World>(registry);
    GameObject& newcomer = next->CreateObject("New");
    EXPECT_EQ(toTheirs.get(), nullptr);
    EXPECT_EQ(engine::Ref<GameObject>(&newcomer).get(), &newcomer);
    EXPECT_EQ(toMine.get(), &mine);
}

} // namespace
