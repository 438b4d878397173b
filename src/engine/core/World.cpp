/*
 * Runs the game frame by frame: it owns the object trees, the component hook lists, the scheduled
 * calls and the deferred destroys. Step advances the clocks and then goes through the phases in a
 * fixed order. Enabled components wait in a pending list until RunStarts has started them, and
 * only then join the update lists. Destroy merely flags and queues, while the memory goes in
 * ProcessDestroys near the end of the frame. A requested scene load comes last, when no update
 * walk is under way, and builds the new scene before the current one is torn down.
 */
#include "engine/core/World.h"

#include "engine/core/SceneLoader.h"
#include "engine/core/TemplateCopy.h"
#include "engine/platform/NullPlatform.h"
#include "engine/store/Store.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// Tolerance in seconds for rounding in summed times, so a physics step or call due exactly now is
// not put off by a frame.
constexpr double kTimeEpsilon = 1e-9;

// The standard heap functions keep the greatest element in front, so ordering by "later" puts the
// earliest call there. Equal due times fall back to the sequence number, which keeps the order of
// scheduling.
bool LaterCall(const auto& a, const auto& b) {
    return a.due != b.due ? a.due > b.due : a.seq > b.seq;
}

} // namespace

World::World(const Registry& registry, engine::Platform* platform) : m_registry(registry) {
    // The trace holds a pointer to the clock, so its lines pick up each new frame time without
    // being told.
    m_trace.SetClock(&m_clock);
    m_log.SetTrace(&m_trace);
    // Without a platform from the caller the world makes and owns a null one, so m_platform is set
    // either way.
    if (!platform) m_ownPlatform = std::make_unique<NullPlatform>();
    m_platform = platform ? platform : m_ownPlatform.get();
    m_ownStore = Store::InMemory(m_log, &m_trace);
    m_store = m_ownStore.get();
    m_updateList.Reserve(256);
    m_lateUpdateList.Reserve(64);
    m_pendingStarts.reserve(256);
    m_startBatch.reserve(256);
    m_calls.reserve(64);
    m_destroyQueue.reserve(64);
    m_destroyBatch.reserve(64);
}

World::~World() {
    // Shutdown goes first because the OnDisable and OnDestroy hooks it runs may still use the
    // systems.
    Shutdown();
    m_systems.clear();
    m_standIns.clear();
    detail::SlotTable::Return(m_slots);
}

void World::SetStore(Store* store) {
    m_store = store ? store : m_ownStore.get();
}

void World::Shutdown() {
    // Tear down like a final scene unload so every component sees OnDisable and OnDestroy.
    for (auto& [type, system] : m_systems)
        system->SceneUnloading(*this);
    // Re-reading the back each time also covers roots that a hook adds during the teardown.
    while (!m_roots.empty())
        DestroyNow(*m_roots.back());
    while (!m_templates.empty())
        DestroyNow(*m_templates.back());
    m_calls.clear();
}

void World::SetTimeScale(double scale) {
    // A NaN or negative scale would corrupt the game clock or run it backwards, so the old scale
    // stays in force.
    if (!std::isfinite(scale) || scale < 0 || scale > kMaxTimeScale) {
        m_log.Error("SetTimeScale ignored: the time scale must be a finite value from 0 to 100");
        return;
    }
    if (scale == m_time.timeScale) return;
    m_time.timeScale = scale;
    m_trace.Emit("timescale", {{"value", scale}});
}

// Runs one frame. A negative or non-finite delta counts as zero, so the clocks cannot go
// backwards, though the frame and its phases still run.
void World::Step(double realDelta) {
    if (!std::isfinite(realDelta) || realDelta < 0) realDelta = 0;
    m_time.frameCount += 1;
    m_time.unscaledDeltaTime = realDelta;
    m_time.unscaledTime += realDelta;
    // While the app is paused game time stands still, but real time and the frame count go on.
    m_time.deltaTime = m_appPaused ? 0.0 : realDelta * m_time.timeScale;
    m_time.time += m_time.deltaTime;
    // The trace clock and the routines get the new times before any hook runs, so everything in
    // this frame agrees on the time.
    m_clock = {m_time.frameCount, m_time.time, m_time.unscaledTime};
    m_routines.SetNow(m_time.time, m_time.unscaledTime, m_time.frameCount);

    m_phase = FramePhase::BeginFrame;
    m_mainThread.Drain(m_time.unscaledTime); // SDK callbacks
    for (auto& [type, system] : m_systems)
        system->BeginFrame(*this);

    // The cap drops any backlog beyond the catch-up limit, so one very long frame cannot demand a
    // flood of physics steps.
    m_physicsAccumulator = std::min(m_physicsAccumulator + m_time.deltaTime, kMaxPhysicsCatchUp);
    const double fixed = m_time.fixedDeltaTime;
    // The remainder carries over to the next frame. With a step of 0.02 and 0.05 in the
    // accumulator, two steps run and 0.01 is left.
    while (m_physicsAccumulator + kTimeEpsilon >= fixed) {
        m_physicsAccumulator -= fixed;
        // Starts come before each physics step, so no contact reaches a component that has not started.
        m_phase = FramePhase::Start;
        RunStarts();
        m_phase = FramePhase::FixedStep;
        for (auto& [type, system] : m_systems)
            system->FixedStep(*this, fixed);
    }
    m_phase = FramePhase::Start; // enabled by contact callbacks: they start before their first Update
    RunStarts();

    m_phase = FramePhase::Update;
    m_updateList.Walk([](Component* c) { c->Update(); });
    m_phase = FramePhase::ScheduledCalls;
    RunScheduledCalls();
    m_phase = FramePhase::Routines;
    m_routines.ResumeDue();
    m_phase = FramePhase::LateUpdate;
    m_lateUpdateList.Walk([](Component* c) { c->LateUpdate(); });
    m_phase = FramePhase::ContactExits;
    for (auto& [type, system] : m_systems)
        system->ContactExits(*this);
    m_phase = FramePhase::EndFrame;
    for (auto& [type, system] : m_systems)
        system->EndFrame(*this);

    m_phase = FramePhase::Destroys;
    ProcessDestroys();
    m_phase = FramePhase::SceneLoad;
    LoadPending();
    m_phase = FramePhase::Idle;
    // A run killed later keeps its trace up to this frame.
    m_trace.Flush();
}

// The flag makes joining repeatable without a double entry, which RunStarts relies on when a Start
// has already led to a join.
void World::JoinHookLists(Component& c) {
    if (c.m_inHookLists) return;
    c.m_inHookLists = true;
    if (c.m_class->hasUpdate) m_updateList.Join(&c, c.m_order);
    if (c.m_class->hasLateUpdate) m_lateUpdateList.Join(&c, c.m_order);
}

void World::LeaveHookLists(Component& c) {
    if (!c.m_inHookLists) return;
    c.m_inHookLists = false;
    m_updateList.Leave(&c);
    m_lateUpdateList.Leave(&c);
}

// The component joins or queues before OnEnable runs, so if that hook disables it again,
// ComponentDisabled can undo the join.
void World::ComponentEnabled(Component& c) {
    c.m_isEnabled = true;
    // Only started components take part in Update; the others join after their Start.
    if (c.m_started) {
        // A component started earlier joins at once, so Start does not run again after it is
        // re-enabled.
        JoinHookLists(c);
    } else if (!c.m_pendingStart) {
        // The flag allows one pending entry per component, however often it is switched off and on
        // before its Start.
        c.m_pendingStart = true;
        m_pendingStarts.emplace_back(&c);
    }
    c.OnEnable();
}

void World::ComponentDisabled(Component& c) {
    c.m_isEnabled = false;
    // A pending start is left in its list here; RunStarts drops it if the component is still
    // disabled by then.
    LeaveHookLists(c);
    c.OnDisable();
}

void World::ForgetComponent(Component& c) {
    // Its entry in the pending starts reads empty once it is freed.
    c.m_pendingStart = false;
    m_routines.StopAll(c);
}

// Repeats until nothing is pending, so components enabled by a Start are started in the same call,
// in a later batch.
void World::RunStarts() {
    while (!m_pendingStarts.empty()) {
        std::swap(m_startBatch, m_pendingStarts);
        m_pendingStarts.clear();
        // Empty references must go before the sort, whose comparison dereferences both sides.
        std::erase_if(m_startBatch, [](const Ref<Component>& c) { return !c; });
        std::sort(m_startBatch.begin(), m_startBatch.end(),
                  [](const Ref<Component>& a, const Ref<Component>& b) { return a->m_order < b->m_order; });
        // Index loop: a Start may destroy-request or disable later entries of the batch.
        for (std::size_t i = 0; i < m_startBatch.size(); ++i) {
            Component* c = m_startBatch[i].get();
            if (!c) continue;
            // Cleared even when the Start is skipped, so that a component disabled now can queue
            // again once it is enabled.
            c->m_pendingStart = false;
            if (c->m_isEnabled && !c->m_started && !c->m_destroyRequested) {
                // Set before the hook, so a Start that disables and re-enables its own component
                // does not queue a second Start.
                c->m_started = true;
                c->Start();
                // Start may have disabled the component or asked for its destruction, so both are
                // checked again before it joins the updates.
                if (c->m_isEnabled && !c->m_destroyRequested) JoinHookLists(*c);
            }
        }
        m_startBatch.clear();
    }
}

// Queues an operation by name, due after a delay in game seconds, so the wait stretches with the
// time scale and stops while the app is paused. An unknown name is logged at once instead of
// failing when the call is due.
void World::ScheduleCall(Component& component, std::string_view op, double delay) {
    if (!component.Class().FindOp(op)) {
        m_log.Error("Schedule ignored: " + component.Class().name + " has no operation \"" + std::string(op) +
                    "\"");
        return;
    }
    // A bad delay counts as zero. Such a call made during Update still runs in this frame, because
    // the ScheduledCalls phase comes afterwards.
    if (!std::isfinite(delay) || delay < 0) delay = 0;
    m_calls.push_back({m_time.time + delay, m_callSeq++, Ref<Component>(&component), std::string(op)});
    std::push_heap(m_calls.begin(), m_calls.end(), LaterCall<ScheduledCall, ScheduledCall>);
}

// An empty operation name cancels every call of the component.
void World::CancelCalls(const Component& component, std::string_view op) {
    std::size_t before = m_calls.size();
    std::erase_if(m_calls, [&](const ScheduledCall& call) {
        return call.target.get() == &component && (op.empty() || call.op == op);
    });
    // Erasing from the middle breaks the heap order, so it is rebuilt, but only if something was
    // removed.
    if (m_calls.size() != before)
        std::make_heap(m_calls.begin(), m_calls.end(), LaterCall<ScheduledCall, ScheduledCall>);
}

bool World::HasCall(const Component& component, std::string_view op) const {
    return std::any_of(m_calls.begin(), m_calls.end(), [&](const ScheduledCall& call) {
        return call.target.get() == &component && (op.empty() || call.op == op);
    });
}

void World::RunScheduledCalls() {
    // Calls scheduled while running wait for a later frame, so a zero delay cannot spin.
    const std::uint64_t lastSeq = m_callSeq;
    while (!m_calls.empty() && m_calls.front().due <= m_time.time + kTimeEpsilon &&
           m_calls.front().seq < lastSeq) {
        // The call is taken out of the heap before it runs, because the operation may schedule or
        // cancel calls and so rearrange the list.
        std::pop_heap(m_calls.begin(), m_calls.end(), LaterCall<ScheduledCall, ScheduledCall>);
        ScheduledCall call = std::move(m_calls.back());
        m_calls.pop_back();
        Component* target = call.target.get();
        // A target that is gone or about to go loses its call. A disabled component still receives
        // its own.
        if (!target || target->m_destroyRequested) continue;
        if (const OpDesc* op = target->Class().FindOp(call.op)) engine::CallOp(*target, *op, {});
    }
}

// The object is linked to its owner before it is activated. A root counts as having an active
// parent.
GameObject& World::CreateObject(std::string name, GameObject* parent) {
    auto object = std::make_unique<GameObject>(*this, std::move(name));
    GameObject& ref = *object;
    if (parent) {
        ref.m_parent = parent;
        parent->m_children.push_back(std::move(object));
        ref.PropagateActive(parent->m_activeInHierarchy);
    } else {
        m_roots.push_back(std::move(object));
        ref.PropagateActive(true);
    }
    return ref;
}

// Only flags and queues the object, so pointers to it stay valid until the queue is processed. A
// second request does nothing.
void World::Destroy(GameObject& object) {
    if (object.m_destroyRequested) return;
    object.m_destroyRequested = true;
    m_destroyQueue.emplace_back(&object);
}

void World::Destroy(Component& component) {
    if (component.m_destroyRequested) return;
    component.m_destroyRequested = true;
    m_destroyQueue.emplace_back(&component);
}

void World::ProcessDestroys() {
    // Both lists keep their capacity from frame to frame; a nested call (a scene loaded from OnDestroy) takes
    // its own.
    std::vector<RefBase> nested;
    std::vector<RefBase>& batch = m_destroying ? nested : m_destroyBatch;
    const bool outer = !m_destroying;
    m_destroying = true;
    // Hooks may request further destroys; those land in the emptied queue and are handled by
    // another round of this loop.
    while (!m_destroyQueue.empty()) {
        batch.clear();
        batch.swap(m_destroyQueue);
        for (const RefBase& ref : batch) {
            Object* target = ref.GetObject();
            // An earlier entry may have freed this one. If a parent and its child are both queued
            // in that order, the child's reference is empty here.
            if (!target) continue;
            if (auto* object = dynamic_cast<GameObject*>(target)) {
                if (m_trace.Enabled()) {
                    // The path is read before the destruction, while the object still hangs in its
                    // tree.
                    TraceText path(m_trace);
                    object->AppendPath(*path);
                    m_trace.Emit("destroyed", {{"path", *path}});
                }
                DestroyNow(*object);
            } else if (auto* component = dynamic_cast<Component*>(target)) {
                if (m_trace.Enabled()) {
                    TraceText path(m_trace);
                    component->gameObject().AppendPath(*path);
                    m_trace.Emit("destroyed", {{"path", *path}, {"component", component->Class().name}});
                }
                DestroyComponentNow(*component);
            }
        }
    }
    batch.clear();
    // Only the outermost call clears the mark; a nested one must not, as the shared batch is still
    // being walked.
    if (outer) m_destroying = false;
}

// Runs OnDisable, then OnDestroy for a component that has been awoken, and stops its routines.
// Erasing it from the owner's list frees it, so the reference must not be used afterwards.
void World::DestroyComponentNow(Component& c) {
    GameObject& owner = *c.m_object;
    if (c.m_isEnabled) ComponentDisabled(c);
    if (c.m_awoken) c.OnDestroy();
    ForgetComponent(c);
    auto& list = owner.m_components;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &c; });
    if (it != list.end()) list.erase(it);
}

void World::DestroyNow(GameObject& object) {
    if (object.m_activeInHierarchy) object.Deactivate();
    // OnDestroy for the whole subtree before any memory goes, so hooks may still look at relatives.
    auto destroyHooks = [&](auto& self, GameObject& o) -> void {
        // Flagging first turns any Destroy that a hook calls on this object into a no-op.
        o.m_destroyRequested = true;
        // The loops go by index because a hook that adds a component or child could make iterators
        // invalid.
        for (std::size_t i = 0; i < o.m_components.size(); ++i) {
            Component& c = *o.m_components[i];
            c.m_destroyRequested = true;
            if (c.m_isEnabled) ComponentDisabled(c);
            if (c.m_awoken) {
                // Cleared before the hook, so that OnDestroy is not run a second time through this
                // path.
                c.m_awoken = false;
                c.OnDestroy();
            }
            ForgetComponent(c);
        }
        for (std::size_t i = 0; i < o.m_children.size(); ++i)
            self(self, *o.m_children[i]);
    };
    destroyHooks(destroyHooks, object);

    // The owning list is the parent's children, or for a root the templates if it is dormant and
    // the live roots otherwise.
    std::vector<std::unique_ptr<GameObject>>& owner =
        object.m_parent ? object.m_parent->m_children : (object.m_dormant ? m_templates : m_roots);
    // From the back: unloads go last to first, so this stays linear over a whole scene.
    auto it = std::find_if(owner.rbegin(), owner.rend(), [&](const auto& p) { return p.get() == &object; });
    if (it != owner.rend()) {
        // Ownership is taken out of the list before the entry is erased, so the object is freed
        // only after the list is whole again.
        std::unique_ptr<GameObject> doomed = std::move(*it);
        // A reverse iterator's base lies one past its element, so the next one's base is the
        // element itself. For the last of three, that gives index 2.
        owner.erase(std::next(it).base());
    }
}

void World::KeepAcrossLoads(GameObject& object) {
    // Unloading looks at the mark on roots only, and children share the fate of their root.
    if (object.m_parent) {
        m_log.Error("KeepAcrossLoads ignored: \"" + object.Path() + "\" is not a root object");
        return;
    }
    object.m_persistent = true;
}

// Looks up the first path segment among the live roots and leaves the rest to that root. "/A/B"
// and "A/B" both search root A for "B".
GameObject* World::Find(std::string_view path) const {
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::size_t slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    for (const auto& root : m_roots) {
        if (root->m_name != rootName || root->m_destroyRequested) continue;
        if (slash == std::string_view::npos) return root.get();
        // Several roots may share a name, so a miss under one goes on to the next.
        if (GameObject* found = root->Find(path.substr(slash + 1))) return found;
    }
    return nullptr;
}

GameObject* World::FindTemplate(std::string_view path) const {
    std::size_t slash = path.find('/');
    std::string_view rootName = path.substr(0, slash);
    for (const auto& root : m_templates) {
        if (root->m_name != rootName) continue;
        if (slash == std::string_view::npos) return root.get();
        if (GameObject* found = root->Find(path.substr(slash + 1))) return found;
    }
    return nullptr;
}

// Searches depth first, each object before its children, and returns the first active match in
// scene order, or null.
GameObject* World::FindWithTag(std::string_view tag) const {
    auto search = [&](auto& self, GameObject& o) -> GameObject* {
        if (o.m_activeInHierarchy && o.m_tag == tag && !o.m_destroyRequested) return &o;
        for (const auto& child : o.m_children) {
            if (GameObject* found = self(self, *child)) return found;
        }
        return nullptr;
    };
    for (const auto& root : m_roots) {
        if (GameObject* found = search(search, *root)) return found;
    }
    return nullptr;
}

std::vector<GameObject*> World::FindAllWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    auto search = [&](auto& self, GameObject& o) -> void {
        if (o.m_activeInHierarchy && o.m_tag == tag && !o.m_destroyRequested) out.push_back(&o);
        for (const auto& child : o.m_children)
            self(self, *child);
    };
    for (const auto& root : m_roots)
        search(search, *root);
    return out;
}

// Templates are dormant, so changes to their active flag are kept out of the trace.
void World::TraceActive(const GameObject& object) {
    if (!m_trace.Enabled() || object.m_dormant) return;
    TraceText path(m_trace);
    object.AppendPath(*path);
    m_trace.Emit("active", {{"path", *path}, {"value", object.m_activeSelf}});
}

// The last failure is replaced each time, while the fatal message keeps the first one. The move
// comes last because both earlier lines still need the text.
void World::Fail(std::string message) {
    m_log.Error(message);
    m_lastFailure = message;
    if (!m_fatal) m_fatal = std::move(message);
}

void World::Quit() {
    if (m_quit) return;
    m_quit = true;
    m_trace.Emit("quit", {});
}

// Scenes.

std::optional<int> World::IndexOfScene(std::string_view name) const {
    // If two entries share a name, the first one wins.
    for (std::size_t i = 0; i < m_buildList.size(); ++i) {
        if (m_buildList[i].name == name) return static_cast<int>(i);
    }
    return std::nullopt;
}

// Records the request for the end of the frame. Each overload clears the other's field, so the
// latest request of a frame replaces earlier ones.
void World::LoadScene(int buildIndex) {
    m_pendingName.reset();
    m_pendingIndex = buildIndex;
}

void World::LoadScene(std::string_view name) {
    m_pendingIndex.reset();
    m_pendingName = std::string(name);
}

// Having nothing to load counts as success. A name is looked up only now, so an unknown scene
// fails here and not at the request.
bool World::LoadPending() {
    if (!m_pendingIndex && !m_pendingName) return true;
    bool ok = m_pendingIndex ? LoadSceneNow(*m_pendingIndex) : LoadSceneNow(*m_pendingName);
    m_pendingIndex.reset();
    m_pendingName.reset();
    return ok;
}

bool World::LoadSceneNow(std::string_view name) {
    std::optional<int> index = IndexOfScene(name);
    if (!index) {
        Fail("Scene \"" + std::string(name) + "\" couldn't be loaded because it is not in the build list");
        return false;
    }
    return LoadSceneNow(*index);
}

bool World::LoadSceneNow(int buildIndex) {
    // The sign is tested first, because a negative index would turn into a huge value in the cast.
    if (buildIndex < 0 || static_cast<std::size_t>(buildIndex) >= m_buildList.size()) {
        Fail("Scene with build index " + std::to_string(buildIndex) +
             " couldn't be loaded because it is not in the build list");
        return false;
    }
    const SceneEntry& entry = m_buildList[static_cast<std::size_t>(buildIndex)];
    SceneData data;
    std::string error;
    if (!ReadSceneFile(entry.file, data, error)) {
        Fail(error);
        return false;
    }
    // The name from the build list takes the place of whatever the reader set.
    data.name = entry.name;
    return LoadSceneData(data, buildIndex);
}

bool World::LoadSceneData(const SceneData& data, int buildIndex) {
    SceneBuilder builder(*this, data);
    std::string error;
    // The new scene is built while the current one is untouched, so a broken file leaves the
    // running scene in place.
    if (!builder.Build(error)) {
        Fail(error);
        return false;
    }
    // Queued destroys are finished first, which also removes persistent roots that were asked to
    // go; the unload itself would keep them.
    ProcessDestroys();
    UnloadScene();
    // Index and name change before the commit, so objects waking in it already see the new scene
    // as the current one.
    m_sceneIndex = buildIndex;
    m_sceneName = data.name;
    m_trace.Emit("scene", {{"name", m_sceneName}, {"index", buildIndex}});
    builder.Commit();
    for (auto& [type, system] : m_systems)
        system->SceneLoaded(*this);
    return true;
}

// Systems hear of the unload while the objects still exist. Then the roots not marked persistent
// go, last to first, followed by all templates, persistent or not.
void World::UnloadScene() {
    for (auto& [type, system] : m_systems)
        system->SceneUnloading(*this);
    // Scheduled calls belong to the scene's components; keep those of persistent objects.
    for (std::size_t i = m_roots.size(); i-- > 0;) {
        if (!m_roots[i]->m_persistent) DestroyNow(*m_roots[i]);
    }
    while (!m_templates.empty())
        DestroyNow(*m_templates.back());
    // Calls whose component was freed have an empty target by now. Removing them disturbs the
    // heap, so it is rebuilt.
    std::erase_if(m_calls, [](const ScheduledCall& call) { return !call.target; });
    std::make_heap(m_calls.begin(), m_calls.end(), LaterCall<ScheduledCall, ScheduledCall>);
}

// Template copies.

GameObject* World::Instantiate(const GameObject& original, GameObject* parent) {
    // Without an explicit pose the copy takes over that of the original.
    return Instantiate(original, original.Position(), original.Rotation(), parent);
}

GameObject* World::Instantiate(const GameObject& original, Vec3 position, Quat rotation, GameObject* parent) {
    return TemplateCopy::Copy(*this, original, position, rotation, parent);
}

} // namespace engine
