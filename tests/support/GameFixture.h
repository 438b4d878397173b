#pragma once

#include "app/common/Game.h"
#include "engine/store/Store.h"
#include "engine/core/World.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

/// The player's bus in the gameplay scene.
inline const std::string kBus = "Buses/Bus0";

/// The whole game as busline-sim assembles it (every component, every service, the build list), with a
/// recording trace. `Play` starts the gameplay scene, optionally behind the boot scene's ad layer.
class GameFixture : public ::testing::Test {
public:
    static constexpr double kFrame = 1.0 / 60.0;

    std::unique_ptr<app::Game> game;
    /// Game time of the gameplay scene's first frame, when its components start.
    double sceneStart = 0;

    engine::World& World() { return game->World(); }
    engine::Store& Prefs() { return game->Prefs(); }

    /// Starts a game with `prefs` stored first. With `withAds`, the boot scene brings up the ad layer
    /// (kept across loads) and the gameplay scene is loaded once the ad network is initialised.
    void Play(std::vector<std::pair<std::string, std::string>> prefs, bool withAds = false) {
        app::GameOptions options;
        options.prefsFile = ":memory:";
        options.prefs = std::move(prefs);
        options.scene = withAds ? "" : "GamePlay";
        m_events.clear();
        game.reset();
        game = std::make_unique<app::Game>(options);
        World().Log().SetEcho(false);
        World().Trace().SetRecording(true);
        std::string error;
        ASSERT_EQ(game->Start(error), 0) << error;
        if (withAds) {
            ASSERT_TRUE(RunUntil([&] { return Seen({{"kind", "ads"}, {"callback", "initialized"}}); }, 10));
            ASSERT_TRUE(World().LoadSceneNow("GamePlay")) << World().LastFailure();
        }
        Step();
        sceneStart = World().Time().time;
    }

    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i)
            game->Step(kFrame);
    }
    void StepSeconds(double seconds) { Step(static_cast<int>(seconds / kFrame + 0.5)); }
    /// Steps to `seconds` of game time after the scene's start.
    void StepTo(double seconds) {
        while (World().Time().time + 1e-9 < sceneStart + seconds)
            Step();
    }
    bool RunUntil(const std::function<bool()>& done, double maxSeconds) {
        for (double t = 0; t < maxSeconds; t += kFrame) {
            if (done()) return true;
            Step();
        }
        return done();
    }

    /// Every trace event so far, parsed once.
    const std::vector<nlohmann::json>& Events() {
        const auto& lines = World().Trace().Lines();
        for (std::size_t i = m_events.size(); i < lines.size(); ++i)
            m_events.push_back(nlohmann::json::parse(lines[i]));
        return m_events;
    }
    /// Events that hold every field of `match`, from event number `from` on.
    std::vector<nlohmann::json> Matching(const nlohmann::json& match, std::size_t from = 0) {
        std::vector<nlohmann::json> out;
        const auto& events = Events();
        for (std::size_t i = from; i < events.size(); ++i) {
            bool all = true;
            for (const auto& [key, value] : match.items())
                all = all && events[i].contains(key) && events[i][key] == value;
            if (all) out.push_back(events[i]);
        }
        return out;
    }
    bool Seen(const nlohmann::json& match, std::size_t from = 0) { return !Matching(match, from).empty(); }
    std::size_t Mark() { return Events().size(); }

    /// Game seconds after the scene's start of the first event matching `match`, if any.
    std::optional<double> FirstAt(const nlohmann::json& match) {
        auto found = Matching(match);
        if (found.empty()) return std::nullopt;
        return found.front()["t"].get<double>() - sceneStart;
    }
    static nlohmann::json Active(const std::string& path, bool value) {
        return {{"kind", "active"}, {"path", path}, {"value", value}};
    }
    /// Names of the analytics events sent from event number `from` on.
    std::vector<std::string> AnalyticsEvents(std::size_t from = 0) {
        std::vector<std::string> names;
        for (const auto& e : Matching({{"kind", "analytics"}, {"call", "logEvent"}}, from))
            names.push_back(e["name"]);
        return names;
    }

    /// Forgets the parsed events, for a fixture that starts a game of its own.
    void ResetEvents() { m_events.clear(); }

    engine::GameObject& Object(const std::string& path) {
        engine::GameObject* object = World().Find(path);
        EXPECT_NE(object, nullptr) << path;
        if (!object) throw std::runtime_error("no object " + path);
        return *object;
    }
    template <class T> T& Get(const std::string& path) {
        T* component = Object(path).GetComponent<T>();
        if (!component) throw std::runtime_error("no component on " + path);
        return *component;
    }

private:
    std::vector<nlohmann::json> m_events;
};

} // namespace testing_support
