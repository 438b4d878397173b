#pragma once

#include "engine/core/SceneLoader.h"
#include "engine/core/World.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testing_support {

/// A world with recording trace, quiet log and 60 frames per second, plus scene-from-text helpers.
class WorldFixture : public ::testing::Test {
public:
    static constexpr double kFrame = 1.0 / 60.0;

    engine::Registry registry;
    std::unique_ptr<engine::World> world;

    void MakeWorld() {
        world = std::make_unique<engine::World>(registry);
        world->Log().SetEcho(false);
        world->Trace().SetRecording(true);
    }

    /// Builds a scene from JSON text; returns the loader's error ("" on success).
    std::string LoadText(const std::string& json, const std::string& name = "Test") {
        if (!world) MakeWorld();
        engine::SceneData data{name, name + ".json", json};
        if (!world->LoadSceneData(data, 0)) return world->LastFailure();
        return "";
    }

    void StepFrames(int frames, double dt = kFrame) {
        for (int i = 0; i < frames; ++i)
            world->Step(dt);
    }
    void StepSeconds(double seconds, double dt = kFrame) {
        int frames = static_cast<int>(seconds / dt + 0.5);
        StepFrames(frames, dt);
    }
    /// Steps until `done` holds or `maxSeconds` of real time pass; returns whether it held.
    bool RunUntil(const std::function<bool()>& done, double maxSeconds, double dt = kFrame) {
        for (double t = 0; t < maxSeconds; t += dt) {
            if (done()) return true;
            world->Step(dt);
        }
        return done();
    }

    /// Trace events of one kind, parsed.
    std::vector<nlohmann::json> Events(const std::string& kind) const {
        std::vector<nlohmann::json> out;
        for (const std::string& line : world->Trace().Lines()) {
            auto j = nlohmann::json::parse(line);
            if (j["kind"] == kind) out.push_back(std::move(j));
        }
        return out;
    }
};

} // namespace testing_support
