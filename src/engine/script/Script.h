#pragma once

#include "engine/core/Math.h"
#include "engine/core/Reflection.h"
#include "engine/core/System.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace engine {

class World;
class GameObject;

/// A step field that takes any JSON value (a field's new value, an expected value), kept as written.
struct ScriptValue {
    std::string json;
};

/// A scene by build index or by name.
using SceneChoice = std::variant<int, std::string>;

/// The field types a step may declare. A `std::optional` member is an optional field; any other member is
/// required. `OpArg` takes a bool, number or string and is optional by nature (monostate when absent).
enum class ScriptFieldType : std::uint8_t { Bool, Int, Int64, Float, Double, String, Vec3, Arg, Scene, Value };

struct ScriptFieldDesc {
    std::string name;
    ScriptFieldType type{};
    bool optional = false;
    /// The member inside the step's fields; for an optional member, emplaces it first.
    std::function<void*(void*)> address;
};

namespace detail {

template <class T> struct IsOptional : std::false_type {
    using Value = T;
};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {
    using Value = T;
};

template <class T> constexpr ScriptFieldType ScriptTypeOf() {
    if constexpr (std::is_same_v<T, bool>)
        return ScriptFieldType::Bool;
    else if constexpr (std::is_same_v<T, int>)
        return ScriptFieldType::Int;
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return ScriptFieldType::Int64;
    else if constexpr (std::is_same_v<T, float>)
        return ScriptFieldType::Float;
    else if constexpr (std::is_same_v<T, double>)
        return ScriptFieldType::Double;
    else if constexpr (std::is_same_v<T, std::string>)
        return ScriptFieldType::String;
    else if constexpr (std::is_same_v<T, Vec3>)
        return ScriptFieldType::Vec3;
    else if constexpr (std::is_same_v<T, OpArg>)
        return ScriptFieldType::Arg;
    else if constexpr (std::is_same_v<T, SceneChoice>)
        return ScriptFieldType::Scene;
    else {
        static_assert(std::is_same_v<T, ScriptValue>, "a step field is bool, int, int64, float, double, "
                                                      "string, Vec3, OpArg, SceneChoice or ScriptValue");
        return ScriptFieldType::Value;
    }
}

/// Fills a step's field list from its one Visit declaration.
template <class F> struct ScriptFieldCollector {
    std::vector<ScriptFieldDesc>* fields;
    // B is F or a base of it, so step field records may share members.
    template <class T, class B> void Field(std::string_view name, T B::*member) {
        static_assert(std::is_base_of_v<B, F>);
        using Opt = IsOptional<T>;
        ScriptFieldDesc desc{std::string(name), ScriptTypeOf<typename Opt::Value>(),
                             Opt::value || std::is_same_v<T, OpArg>, nullptr};
        desc.address = [member](void* owner) -> void* {
            T& slot = static_cast<F*>(owner)->*member;
            if constexpr (Opt::value) {
                return &slot.emplace();
            } else {
                return &slot;
            }
        };
        fields->push_back(std::move(desc));
    }
};

} // namespace detail

/// The object named by `path`, or nullptr with `error` set.
GameObject* ScriptObject(World& world, const std::string& path, std::string& error);

/// Plays a scenario script: timed steps that call operations, change time, drive input and check
/// expectations. Steps run one after another; each waits for its trigger ("at" game seconds, "at_real"
/// real seconds, "frame", or "when" a trace event matches) and runs at the start of a frame.
class ScriptRunner : public System {
public:
    ScriptRunner();
    ~ScriptRunner() override;

    /// Adds a step kind. `F` declares its fields once (`template <class V> static void Visit(V&)` calling
    /// `v.Field("name", &F::member)`), and may check them together (`bool Check(std::string&) const`);
    /// the script's load checks every field against that declaration, so `run` sees only valid values.
    /// `run` returns false with `error` set when the step fails; a failed step ends the run (exit code 4).
    template <class F, class Fn> void AddStep(const std::string& name, Fn run);
    bool HasStep(const std::string& name) const { return m_kinds.count(name) != 0; }

    /// Parses and validates a script: unknown steps, missing or wrongly typed fields, numbers out of range
    /// and files nested too deep are errors naming the step and the field.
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
    struct Seen;
    struct Kind {
        std::vector<ScriptFieldDesc> fields;
        std::function<std::shared_ptr<void>()> make;
        std::function<bool(const void*, std::string&)> check;
        std::function<bool(World&, const void*, std::string&)> run;
    };
    void AddKind(const std::string& name, Kind kind);
    void Advance(World& world);
    bool Run(World& world, const Step& step);
    bool RunExpectEvent(const Step& step, std::string& error) const;

    std::map<std::string, Kind, std::less<>> m_kinds;
    std::vector<std::unique_ptr<Step>> m_steps;
    std::size_t m_next = 0;
    bool m_triggered = false;
    std::optional<std::string> m_failure;
    std::string m_name;
    World* m_world = nullptr;
    int m_listener = 0;
    bool m_keepEvents = true;
    std::unique_ptr<Seen> m_seen; // every event so far, for expect_event
};

template <class F, class Fn> void ScriptRunner::AddStep(const std::string& name, Fn run) {
    Kind kind;
    detail::ScriptFieldCollector<F> collector{&kind.fields};
    F::Visit(collector);
    kind.make = [] { return std::shared_ptr<void>(std::make_shared<F>()); };
    if constexpr (requires(const F& f, std::string& e) { f.Check(e); }) {
        kind.check = [](const void* fields, std::string& error) {
            return static_cast<const F*>(fields)->Check(error);
        };
    }
    kind.run = [run = std::move(run)](World& world, const void* fields, std::string& error) {
        return run(world, *static_cast<const F*>(fields), error);
    };
    AddKind(name, std::move(kind));
}

/// Fields of a step that takes none.
struct NoStepFields {
    template <class V> static void Visit(V&) {}
};

/// Fields of a step that names an object by its path.
struct ObjectStepFields {
    std::string object;
    template <class V> static void Visit(V& v) { v.Field("object", &ObjectStepFields::object); }
};

} // namespace engine
