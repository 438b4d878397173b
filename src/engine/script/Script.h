#pragma once

#include "engine/core/System.h"

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class World;

class GameObject;

/// The object a step names in its "object" field, or nullptr with `error` set.
GameObject* ScriptObject(World& world, const nlohmann::json& step, std::string& error);

/// Performs one script step ("do": NAME). Returns false with `error` set when the step fails;
/// an expectation that fails ends the run with exit code 4.
using ScriptVerb = std::function<bool(World& world, const nlohmann::json& step, std::string& error)>;

/// Plays a scenario script: timed steps that call operations, change time, drive input and check
/// expectations. Steps run one after another; each waits for its trigger ("at" game seconds, "at_real"
/// real seconds, "frame", or "when" a trace event matches) and runs at the start of a frame.
class ScriptRunner : public System {
public:
    ScriptRunner();
    ~ScriptRunner() override;

    /// Adds a verb; engine services add theirs (click, axis, drive, ...) before a script is loaded.
    void AddVerb(const std::string& name, ScriptVerb verb);
    bool HasVerb(const std::string& name) const { return m_verbs.count(name) != 0; }

    /// Parses and validates a script (unknown verbs and malformed steps are errors naming the step).
    bool LoadFile(const std::string& file, std::string& error);
    bool LoadText(const std::string& text, const std::string& name, std::string& error);
    /// Starts listening for "when" triggers on the world's trace.
    void Attach(World& world);

    void BeginFrame(World& world) override;

    bool Done() const;
    /// The first failed expectation or step, naming the step.
    const std::optional<std::string>& Failure() const { return m_failure; }

private:
    struct Step;
    void Advance(World& world);
    bool Run(World& world, const Step& step);

    std::map<std::string, ScriptVerb> m_verbs;
    std::vector<std::unique_ptr<Step>> m_steps;
    std::size_t m_next = 0;
    bool m_triggered = false;
    std::optional<std::string> m_failure;
    std::string m_name;
    World* m_world = nullptr;
    int m_listener = 0;
    bool m_keepEvents = true;
    std::vector<nlohmann::json> m_seen; // every event so far, for expect_event
};

} // namespace engine
