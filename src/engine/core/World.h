#pragma once

#include "engine/base/Log.h"
#include "engine/base/Trace.h"
#include "engine/core/GameObject.h"
#include "engine/core/HookList.h"
#include "engine/core/MainThreadQueue.h"
#include "engine/core/Reflection.h"
#include "engine/core/Routine.h"
#include "engine/core/System.h"
#include "engine/core/Time.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace engine {

class Platform;
class Store;
struct SceneData;

/// Objects a content source adds to a scene: `text` holds `{"children": {"PARENT": [objects]}, "set":
/// {"OBJECT": {"CLASS": {fields}}}}` in the scene file's own object form; `file` names it in errors.
struct SceneFragment {
    std::string file;
    std::string text;
};
/// Gives the fragments of a scene that names the source in its "content" list; false with `error` when the
/// source's files are wrong.
using SceneContent = std::function<bool(std::vector<SceneFragment>& out, std::string& error)>;

/// One entry of the build list: a scene name and its data file.
struct SceneEntry {
    std::string name;
    std::string file;
};

/// Owns the objects, clocks, routines and services of the running game, and runs the frame.
class World {
public:
    /// Runs on `platform` (not owned, must outlive the world); without one, on a NullPlatform of its own.
    explicit World(const Registry& registry, engine::Platform* platform = nullptr);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    const Registry& Classes() const { return m_registry; }
    engine::Log& Log() { return m_log; }
    engine::Trace& Trace() { return m_trace; }
    MainThreadQueue& MainThread() { return m_mainThread; }
    RoutineScheduler& Routines() { return m_routines; }
    /// The machine the world runs on.
    engine::Platform& Platform() { return *m_platform; }
    /// The saved progress store; outlives scenes. Until the application sets one (before the first frame)
    /// it is an in-memory store of the world's own.
    Store& Prefs() { return *m_store; }
    /// Not owned; nullptr goes back to the world's own in-memory store.
    void SetStore(Store* store);

    // Clocks.
    /// Time scales above this are refused: one frame would owe the physics more steps than it can run.
    static constexpr double kMaxTimeScale = 100;
    /// Game time one frame may catch up with physics steps; a longer frame leaves the rest unstepped, so a
    /// slow or huge frame costs at most this many fixed steps instead of an unbounded number.
    static constexpr double kMaxPhysicsCatchUp = 1.0;
    const engine::Time& Time() const { return m_time; }
    /// Refuses (with an error line) a scale that is not finite or outside 0 to kMaxTimeScale.
    void SetTimeScale(double scale);
    /// The app is paused (a full-screen ad covers it, or it is in the background): game time, physics and
    /// game-time routines stop from the next frame on; real time, updates and real-time routines go on.
    void SetAppPaused(bool paused) { m_appPaused = paused; }
    bool AppPaused() const { return m_appPaused; }

    // Frames.
    /// Runs one frame of `realDelta` real seconds in the fixed order of the engine.
    void Step(double realDelta);
    std::int64_t Frame() const { return m_time.frameCount; }
    /// The phase of the frame running now (FramePhase::Idle between frames).
    FramePhase Phase() const { return m_phase; }

    // Scenes.
    void SetBuildList(std::vector<SceneEntry> scenes) { m_buildList = std::move(scenes); }
    const std::vector<SceneEntry>& BuildList() const { return m_buildList; }
    /// Requests a load at the end of the frame, like a button press would.
    void LoadScene(int buildIndex);
    void LoadScene(std::string_view name);
    /// Loads at once (start-up and tests). Returns false and logs an error when the scene is bad.
    bool LoadSceneNow(int buildIndex);
    bool LoadSceneNow(std::string_view name);
    /// Replaces the scene with already parsed data (tests build scenes from JSON text).
    bool LoadSceneData(const SceneData& data, int buildIndex = -1);
    int ActiveSceneIndex() const { return m_sceneIndex; }
    const std::string& ActiveSceneName() const { return m_sceneName; }
    /// Whether scenes build their look components; false where nothing draws. Set before a load.
    bool BuildsLooks() const { return m_buildsLooks; }
    void SetBuildsLooks(bool build) { m_buildsLooks = build; }
    /// Registers a content source a scene file can name ("content": ["levels"]).
    void SetSceneContent(std::string name, SceneContent source) {
        m_content[std::move(name)] = std::move(source);
    }
    const SceneContent* FindSceneContent(std::string_view name) const {
        auto it = m_content.find(std::string(name));
        return it == m_content.end() ? nullptr : &it->second;
    }
    /// The folder prefab names are looked up in; empty: "prefabs" beside the scene file's folder.
    void SetPrefabDir(std::string dir) { m_prefabDir = std::move(dir); }
    const std::string& PrefabDir() const { return m_prefabDir; }

    // Objects.
    GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
    /// Deferred to the end of the frame; the object is deactivated then and its components get OnDestroy.
    void Destroy(GameObject& object);
    void Destroy(Component& component);
    /// Moves a root object to the persistent root: it survives scene loads.
    void KeepAcrossLoads(GameObject& object);
    /// Copies a template subtree at a pose; references inside the copy point into the copy.
    GameObject* Instantiate(const GameObject& original, Vec3 position, Quat rotation,
                            GameObject* parent = nullptr);
    GameObject* Instantiate(const GameObject& original, GameObject* parent = nullptr);

    /// Object by path from a root ("Canvas/Panel/Button"), active or not; templates excluded.
    GameObject* Find(std::string_view path) const;
    GameObject* FindTemplate(std::string_view path) const;
    GameObject* FindWithTag(std::string_view tag) const;
    std::vector<GameObject*> FindAllWithTag(std::string_view tag) const;
    template <class T> T* FindObjectOfType(bool includeInactive = false) const;
    const std::vector<std::unique_ptr<GameObject>>& Roots() const { return m_roots; }
    /// Moves whenever the pose of an object that watches its pose (GameObject::WatchPose) is set, so a
    /// system holding many of them checks each one only after one of them moved.
    std::uint64_t WatchedPoseMoves() const { return m_watchedPoseMoves; }

    // Services.
    template <class T, class... Args> T& AddSystem(Args&&... args);
    template <class T> T* GetSystem() const;
    /// State a gameplay module keeps for this world rather than for the process, made on first use.
    template <class T> T& Local();
    /// The installed system of type T, else a stand-in of the world's own, built as T(world) on first use,
    /// that takes no part in frames: a world without audio still takes a pause, so callers never check.
    template <class T> T& Service();

    /// A failure the run cannot go on from (a scene that failed to load at run time).
    void Fail(std::string message);
    const std::optional<std::string>& FatalError() const { return m_fatal; }
    /// The latest such failure (tests load several bad scenes in a row).
    const std::string& LastFailure() const { return m_lastFailure; }
    /// The game asked to quit (trace kind "quit").
    void Quit();
    bool QuitRequested() const { return m_quit; }
    /// Destroys every object, persistent ones too, with their OnDisable and OnDestroy; the world stays
    /// usable for services (log, trace) until it goes. Called by the destructor if not before.
    void Shutdown();

    // Engine internals used by components and objects.
    void ScheduleCall(Component& component, std::string_view op, double delay);
    void CancelCalls(const Component& component, std::string_view op);
    bool HasCall(const Component& component, std::string_view op) const;
    void TraceActive(const GameObject& object);

private:
    friend class GameObject;
    friend class Component;
    friend class SceneBuilder;
    friend class TemplateCopy;

    struct ScheduledCall {
        double due;
        std::uint64_t seq;
        Ref<Component> target;
        std::string op;
    };

    void ComponentEnabled(Component& component);
    void ComponentDisabled(Component& component);
    void ForgetComponent(Component& component);
    std::uint64_t NextOrder() { return ++m_orderCounter; }
    void RunStarts();
    void JoinHookLists(Component& component);
    void LeaveHookLists(Component& component);
    void RunScheduledCalls();
    void ProcessDestroys();
    void DestroyNow(GameObject& object);
    void DestroyComponentNow(Component& component);
    void UnloadScene();
    bool LoadPending();
    std::optional<int> IndexOfScene(std::string_view name) const;

    const Registry& m_registry;
    detail::SlotTable* m_slots = detail::SlotTable::Lease(); // behind every reference into this world
    engine::Trace m_trace;
    engine::Log m_log;
    TraceClock m_clock;
    MainThreadQueue m_mainThread;
    RoutineScheduler m_routines;
    std::unique_ptr<engine::Platform> m_ownPlatform;
    engine::Platform* m_platform;
    std::unique_ptr<Store> m_ownStore;
    Store* m_store;
    engine::Time m_time;
    bool m_appPaused = false;
    double m_physicsAccumulator = 0;
    FramePhase m_phase = FramePhase::Idle;

    std::vector<SceneEntry> m_buildList;
    bool m_buildsLooks = true;
    std::map<std::string, SceneContent> m_content;
    std::string m_prefabDir;
    int m_sceneIndex = -1;
    std::string m_sceneName;
    std::optional<int> m_pendingIndex;
    std::optional<std::string> m_pendingName;

    std::vector<std::unique_ptr<GameObject>> m_roots;     // scene and persistent roots, in order
    std::vector<std::unique_ptr<GameObject>> m_templates; // dormant
    // Started, enabled components with an Update (LateUpdate), in scene order.
    detail::HookList<Component, &Component::m_updatePlace> m_updateList;
    detail::HookList<Component, &Component::m_latePlace> m_lateUpdateList;
    std::vector<Ref<Component>> m_pendingStarts; // weak: a component may go before its Start
    std::vector<Ref<Component>> m_startBatch;
    std::vector<ScheduledCall> m_calls; // min-heap by (due, seq)
    std::uint64_t m_callSeq = 0;
    std::vector<RefBase> m_destroyQueue;
    std::vector<RefBase> m_destroyBatch; // the queue being processed
    bool m_destroying = false;
    std::uint64_t m_orderCounter = 0;
    std::uint64_t m_watchedPoseMoves = 0;

    std::vector<std::pair<std::type_index, std::unique_ptr<System>>> m_systems;
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> m_locals;
    std::vector<std::pair<std::type_index, std::unique_ptr<System>>> m_standIns;
    std::optional<std::string> m_fatal;
    std::string m_lastFailure;
    bool m_quit = false;
};

template <class T> T* World::FindObjectOfType(bool includeInactive) const {
    for (const auto& root : m_roots) {
        if (T* found = root->GetComponentInChildren<T>(includeInactive)) return found;
    }
    return nullptr;
}

template <class T, class... Args> T& World::AddSystem(Args&&... args) {
    auto system = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *system;
    m_systems.emplace_back(std::type_index(typeid(T)), std::move(system));
    return ref;
}

template <class T> T& World::Local() {
    for (const auto& [type, state] : m_locals) {
        if (type == std::type_index(typeid(T))) return *static_cast<T*>(state.get());
    }
    auto state = std::make_shared<T>();
    T& ref = *state;
    m_locals.emplace_back(std::type_index(typeid(T)), std::move(state));
    return ref;
}

template <class T> T* World::GetSystem() const {
    for (const auto& [type, system] : m_systems) {
        if (type == std::type_index(typeid(T))) return static_cast<T*>(system.get());
    }
    return nullptr;
}

template <class T> T& World::Service() {
    if (T* installed = GetSystem<T>()) return *installed;
    for (const auto& [type, system] : m_standIns) {
        if (type == std::type_index(typeid(T))) return static_cast<T&>(*system);
    }
    auto system = std::make_unique<T>(*this);
    T& ref = *system;
    m_standIns.emplace_back(std::type_index(typeid(T)), std::move(system));
    return ref;
}

} // namespace engine
