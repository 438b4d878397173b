#pragma once

#include "app/common/Game.h"
#include "engine/input/Input.h"
#include "engine/physics/Physics.h"
#include "engine/store/Store.h"
#include "support/WorldFixture.h"

#include <memory>

namespace testing_support {

/// A world that knows every component class of the game, with input, physics and an in-memory store, for
/// small scenes written in the test. Classes the test adds go in `registry` before `Make`.
class SceneFixture : public WorldFixture {
public:
    std::unique_ptr<engine::Store> store;

    void Make() {
        app::RegisterAllComponents(registry);
        MakeWorld();
        store = engine::Store::InMemory(world->Log(), &world->Trace());
        world->SetStore(store.get());
        engine::InstallInput(*world);
        engine::InstallPhysics(*world);
    }
    /// Loads a scene of `objects` (a JSON array's contents); fails the test on a load error.
    void Load(const std::string& objects) {
        if (!world) Make();
        const std::string error = LoadText(R"({"scene": "Test", "objects": [)" + objects + "]}");
        ASSERT_EQ(error, "");
    }
    engine::GameObject& Object(const std::string& path) {
        engine::GameObject* object = world->Find(path);
        if (!object) throw std::runtime_error("no object " + path);
        return *object;
    }
    template <class T> T& Get(const std::string& path) {
        T* component = Object(path).GetComponent<T>();
        if (!component) throw std::runtime_error("no component on " + path);
        return *component;
    }
    engine::InputSystem& Input() { return *world->GetSystem<engine::InputSystem>(); }
};

} // namespace testing_support
