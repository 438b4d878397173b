/*
 * Loads a JSON list of steps and plays it against a running world, to drive it and check it.
 * LoadText turns each entry into a Step: a trigger, a verb looked up in m_kinds and a typed field
 * struct filled by ReadField and tested by its Check, so a malformed script fails before anything
 * runs. Attach listens to the trace, and BeginFrame calls Advance, which runs due steps strictly
 * in order through Run. Step functions return false with an error text, and the first failure ends
 * the script. Verbs must be registered before a script that uses them is loaded.
 */
#include "engine/script/Script.h"

#include "engine/core/Files.h"
#include "engine/core/JsonDepth.h"
#include "engine/core/World.h"
#include "engine/store/Store.h"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace engine {

using Json = nlohmann::json;

// One loaded step, ready to run. fields points to a struct made by kind->make(), whose real type
// is known only to the functions of that Kind, so the two must stay together.
struct ScriptRunner::Step {
    enum class Trigger { Now, GameTime, RealTime, Frame, When };
    // Now is what a step without a trigger key gets: it runs as soon as the step before it has
    // run.
    Trigger trigger = Trigger::Now;
    // Game seconds or real seconds, depending on the trigger.
    double at = 0;
    std::int64_t frame = 0;
    Json match; // "when"
    std::string verb;
    const Kind* kind = nullptr;
    std::shared_ptr<void> fields;
    // expect_event / expect_no_event
    Json expect;
    std::optional<Json> after;
    std::optional<int> count;
    std::string label;
};

// Trace events in the order they were emitted, collected from Attach on when the script has event
// expectations. They are kept until the script is done, so the list grows with the trace.
struct ScriptRunner::Seen {
    std::vector<Json> events;
};

namespace {

std::string Quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// The pattern is a subset: {"a": 1} matches {"a": 1.0, "b": 2}, and an empty pattern matches any
// event. Nested objects are subsets too, while arrays must be equal as a whole. Numbers are
// compared as doubles, so the way a whole number is written does not matter.
bool Matches(const Json& event, const Json& pattern) {
    for (const auto& [key, value] : pattern.items()) {
        auto it = event.find(key);
        if (it == event.end()) return false;
        if (value.is_object() && it->is_object()) {
            if (!Matches(*it, value)) return false;
        } else if (value.is_number() && it->is_number()) {
            if (value.get<double>() != it->get<double>()) return false;
        } else if (*it != value) {
            return false;
        }
    }
    return true;
}

// Whole numbers only, within [lo, hi]; a float that holds a whole number counts (1.0).
bool WholeNumber(const Json& j, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    // The parser stores non-negative literals as unsigned. A negative hi is refused first, because
    // its cast to unsigned would turn it into a huge limit.
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (hi < 0 || u > static_cast<std::uint64_t>(hi)) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (j.is_number_integer()) {
        out = j.get<std::int64_t>();
        return out >= lo && out <= hi;
    }
    if (!j.is_number_float()) return false;
    // With the int range, 7.0 gives 7, 7.5 fails the floor test and 2147483648.0 fails against hi
    // + 1.
    const double d = j.get<double>();
    // Compared as doubles before any cast: a cast of a value out of range is undefined.
    if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(lo) ||
        d >= static_cast<double>(hi) + 1.0)
        return false;
    out = static_cast<std::int64_t>(d);
    return true;
}

// out is written even when the result is false, so use it only after true. With a limit of
// FLT_MAX, 3.5e38 is refused, which keeps the callers' casts to float defined.
bool FiniteNumber(const Json& j, double limit, double& out) {
    if (!j.is_number()) return false;
    out = j.get<double>();
    return std::isfinite(out) && std::fabs(out) <= limit;
}

// Fills out only after all three numbers have passed, so a bad vector leaves it as it was.
bool ReadVec3(const Json& j, Vec3& out) {
    if (!j.is_array() || j.size() != 3) return false;
    double v[3];
    for (std::size_t i = 0; i < 3; ++i) {
        if (!FiniteNumber(j[i], FLT_MAX, v[i])) return false;
    }
    out = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
    return true;
}

// Text for a required key that is absent; LoadText puts the script name, step number and verb in
// front of it.
std::string MissingField(const ScriptFieldDesc& f) {
    const std::string key = Quoted(f.name);
    switch (f.type) {
    case ScriptFieldType::Bool:
        return "needs " + key + ": true or false";
    case ScriptFieldType::Int:
    case ScriptFieldType::Int64:
        return "needs a whole number " + key;
    case ScriptFieldType::Float:
    case ScriptFieldType::Double:
        return "needs a number " + key;
    case ScriptFieldType::String:
        return "needs a " + key;
    case ScriptFieldType::Vec3:
        return "needs " + key + ": [x, y, z]";
    case ScriptFieldType::Scene:
        return "needs " + key + " (name or build index)";
    case ScriptFieldType::Arg:
    case ScriptFieldType::Value:
        break;
    }
    return "needs a value " + key;
}

// Text for a key that is present but refused by ReadField. The ranges named here repeat the limits
// used there, so change both together.
std::string WrongField(const ScriptFieldDesc& f) {
    const std::string key = Quoted(f.name);
    switch (f.type) {
    case ScriptFieldType::Bool:
        return key + " must be true or false";
    case ScriptFieldType::Int:
        return key + " must be a whole number from -2147483648 to 2147483647";
    case ScriptFieldType::Int64:
        return key + " must be a whole number";
    case ScriptFieldType::Float:
        return key + " must be a finite number (at most 3.4e38 in size)";
    case ScriptFieldType::Double:
        return key + " must be a finite number";
    case ScriptFieldType::String:
        return key + " must be a string";
    case ScriptFieldType::Vec3:
        return key + " must be [x, y, z], finite numbers";
    case ScriptFieldType::Arg:
        return key + " must be true, false, a string, a whole number from -2147483648 to 2147483647 "
                     "or a finite number (at most 3.4e38 in size)";
    case ScriptFieldType::Scene:
        return key + " must be a scene name or a build index";
    case ScriptFieldType::Value:
        break;
    }
    return key + " has the wrong type";
}

// One argument of a call, given as "arg" or as one value of "args".
bool ReadOpArg(const Json& j, OpArg& arg) {
    std::int64_t whole = 0;
    double number = 0;
    // null becomes the empty argument, which ArgKindFits accepts for each kind of parameter.
    if (j.is_null()) {
        arg = std::monostate{};
    } else if (j.is_boolean()) {
        arg = j.get<bool>();
    } else if (j.is_string()) {
        arg = j.get<std::string>();
    } else if (j.is_number_integer()) {
        if (!WholeNumber(j, INT32_MIN, INT32_MAX, whole)) return false;
        arg = static_cast<int>(whole);
    } else {
        // Arrays and objects end up here as well and are refused, because they are not numbers.
        if (!FiniteNumber(j, FLT_MAX, number)) return false;
        arg = static_cast<float>(number);
    }
    return true;
}

// Converts one present field; false when the value does not fit its declared type.
bool ReadField(const Json& j, const ScriptFieldDesc& f, void* fields) {
    std::int64_t whole = 0;
    double number = 0;
    // The type tag is the only link between the description and the memory: each case must cast to
    // exactly the type that f.address points to.
    switch (f.type) {
    case ScriptFieldType::Bool:
        // Numbers pass as flags (above 0.5 is true), as the input steps always took them.
        if (j.is_boolean()) {
            *static_cast<bool*>(f.address(fields)) = j.get<bool>();
            return true;
        }
        if (!FiniteNumber(j, DBL_MAX, number)) return false;
        *static_cast<bool*>(f.address(fields)) = number > 0.5;
        return true;
    case ScriptFieldType::Int:
        if (!WholeNumber(j, INT32_MIN, INT32_MAX, whole)) return false;
        *static_cast<int*>(f.address(fields)) = static_cast<int>(whole);
        return true;
    case ScriptFieldType::Int64:
        if (!WholeNumber(j, INT64_MIN, INT64_MAX - 1024, whole)) return false;
        *static_cast<std::int64_t*>(f.address(fields)) = whole;
        return true;
    case ScriptFieldType::Float:
        if (!FiniteNumber(j, FLT_MAX, number)) return false;
        *static_cast<float*>(f.address(fields)) = static_cast<float>(number);
        return true;
    case ScriptFieldType::Double:
        if (!FiniteNumber(j, DBL_MAX, number)) return false;
        *static_cast<double*>(f.address(fields)) = number;
        return true;
    case ScriptFieldType::String:
        if (!j.is_string()) return false;
        *static_cast<std::string*>(f.address(fields)) = j.get<std::string>();
        return true;
    case ScriptFieldType::Vec3: {
        Vec3 v;
        if (!ReadVec3(j, v)) return false;
        *static_cast<Vec3*>(f.address(fields)) = v;
        return true;
    }
    case ScriptFieldType::Arg:
        return ReadOpArg(j, *static_cast<OpArg*>(f.address(fields)));
    case ScriptFieldType::Scene: {
        auto& scene = *static_cast<SceneChoice*>(f.address(fields));
        if (j.is_string()) {
            scene = j.get<std::string>();
            return true;
        }
        // The integer test comes first because WholeNumber would accept a float: 2.0 is refused as
        // a build index, while an Int field takes it as 2.
        if (!j.is_number_integer() || !WholeNumber(j, INT32_MIN, INT32_MAX, whole)) return false;
        scene = static_cast<int>(whole);
        return true;
    }
    case ScriptFieldType::Value:
        // Kept as JSON text that the step parses again when it runs. Any JSON value passes here;
        // whether it suits the target is found out later.
        static_cast<ScriptValue*>(f.address(fields))->json = j.dump();
        return true;
    }
    return false;
}

// Whether an operation's int argument can take the call's value without an undefined conversion.
bool ArgFits(const OpDesc& op, const OpArg& arg) {
    const auto* f = std::get_if<float>(&arg);
    if (!f || op.arg != OpDesc::Arg::Int) return true;
    // Only the range counts: 2.7 passes and 3e9 does not. The upper bound is strict because
    // 2147483647 has no exact float and the nearest one is 2147483648, already out of range for an
    // int.
    return std::isfinite(*f) && *f >= -2147483648.0f && *f < 2147483648.0f;
}

bool ReadOpArgs(const ScriptValue& value, std::vector<OpArg>& out, std::string& error) {
    // Parsing without exceptions gives a discarded value for bad text, which then fails the array
    // test.
    const Json list = Json::parse(value.json, nullptr, false);
    if (!list.is_array()) {
        error = "\"args\" must be a list of values";
        return false;
    }
    out.assign(list.size(), OpArg{});
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!ReadOpArg(list[i], out[i])) {
            error =
                "\"args\"[" + std::to_string(i) +
                "] must be true, false, a string, a whole number from -2147483648 to 2147483647 or a finite "
                "number (at most 3.4e38 in size)";
            return false;
        }
    }
    return true;
}

// Whether a value can be passed as an argument of that kind: strings to strings, numbers to numbers,
// bools to bools; empty takes the kind's empty value.
bool ArgKindFits(OpDesc::Arg kind, const OpArg& arg) {
    if (std::holds_alternative<std::monostate>(arg)) return true;
    switch (kind) {
    case OpDesc::Arg::None:
        return false;
    case OpDesc::Arg::String:
        return std::holds_alternative<std::string>(arg);
    case OpDesc::Arg::Bool:
        return std::holds_alternative<bool>(arg);
    case OpDesc::Arg::Int:
    case OpDesc::Arg::Float:
        // Whole and fractional numbers pass for each other here; whether a float is in range for
        // an int parameter is left to ArgFits.
        return std::holds_alternative<int>(arg) || std::holds_alternative<float>(arg);
    }
    return false;
}

// What a "call" step names: the target by object, by component class or by both, and the operation
// with one argument or a list.
struct CallFields {
    std::optional<std::string> object;
    std::optional<std::string> component;
    std::string op;
    OpArg arg;
    std::optional<ScriptValue> args;
    template <class V> static void Visit(V& v) {
        v.Field("object", &CallFields::object);
        v.Field("component", &CallFields::component);
        v.Field("op", &CallFields::op);
        v.Field("arg", &CallFields::arg);
        v.Field("args", &CallFields::args);
    }
    bool Check(std::string& error) const {
        if (args) {
            // The converted values are thrown away: this pass only makes a bad list fail at load
            // time, and CallStep converts again when it runs.
            std::vector<OpArg> values;
            if (!ReadOpArgs(*args, values, error)) return false;
            // An "arg" of null reads as the empty argument, so it does not clash with "args".
            if (!std::holds_alternative<std::monostate>(arg)) {
                error = "takes \"arg\" or \"args\", not both";
                return false;
            }
        }
        if (object || component) return true;
        error = "needs an \"object\", or a \"component\" class with a single instance";
        return false;
    }
};

// The one component of a class on an active object, for steps that name a class instead of an object.
Component* SingleInstance(World& world, const std::string& className, std::string& error) {
    Component* found = nullptr;
    int count = 0;
    // The lambda gets itself as a parameter because it has no name to call itself by. An inactive
    // object ends the walk at that point, so nothing below it is searched.
    auto visit = [&](auto& self, const GameObject& object) -> void {
        if (!object.ActiveInHierarchy()) return;
        for (const auto& c : object.Components()) {
            if (c->Class().name != className) continue;
            // With several matches this holds the last one, but it is returned only when the count
            // is 1.
            found = c.get();
            ++count;
        }
        for (std::size_t i = 0; i < object.ChildCount(); ++i)
            self(self, *object.Child(i));
    };
    for (const auto& root : world.Roots())
        visit(visit, *root);
    if (count == 1) return found;
    error = count == 0
                ? "no active object has a " + className
                : std::to_string(count) + " objects have a " + className + "; name one with \"object\"";
    return nullptr;
}

// Finds the component and operation first, then fits the arguments, and calls only when both have
// worked, so a failing step has no effect on the world.
bool CallStep(World& world, const CallFields& step, std::string& error) {
    // Binding to a const reference keeps the temporary string alive for the whole function.
    const std::string& className = step.component ? *step.component : std::string();
    Component* target = nullptr;
    const OpDesc* op = nullptr;
    if (step.object) {
        GameObject* object = ScriptObject(world, *step.object, error);
        if (!object) return false;
        for (const auto& c : object->Components()) {
            // The first component that has the operation wins. Without a class name each component
            // is asked in turn, so name the class where two of them share an operation name.
            if (!className.empty() && c->Class().name != className) continue;
            op = c->Class().FindOp(step.op);
            if (!op) continue;
            target = c.get();
            break;
        }
        if (!target) {
            error = Quoted(object->Path()) + " has no " + (className.empty() ? "component" : className) +
                    " with operation " + Quoted(step.op);
            return false;
        }
    } else {
        // Check has made sure that a step without an object names a component class, so className
        // comes from the script here.
        target = SingleInstance(world, className, error);
        if (!target) return false;
        op = target->Class().FindOp(step.op);
        if (!op) {
            error = className + " has no operation " + Quoted(step.op);
            return false;
        }
    }
    std::vector<OpArg> args;
    if (step.args) {
        if (!ReadOpArgs(*step.args, args, error)) return false;
        const std::vector<OpDesc::Arg> params = op->Params();
        if (args.size() != params.size()) {
            error = Quoted(step.op) + " takes " + ArgNames(params) + ", got " + std::to_string(args.size()) +
                    " values in \"args\"";
            return false;
        }
        for (std::size_t i = 0; i < args.size(); ++i) {
            // ArgFits reads the kind from an OpDesc, so each parameter is wrapped in one of its
            // own.
            OpDesc single;
            single.arg = params[i];
            if (!ArgKindFits(params[i], args[i]) || !ArgFits(single, args[i])) {
                error = "\"args\"[" + std::to_string(i) + "] does not fit the " +
                        std::string(ArgName(params[i])) + " argument of " + Quoted(step.op);
                return false;
            }
        }
    } else if (!ArgFits(*op, step.arg)) {
        error = "\"arg\" does not fit the whole-number argument of " + Quoted(step.op);
        return false;
    }
    TraceText path(world.Trace());
    target->gameObject().AppendPath(*path);
    // Emitted before the call, so in the trace the events caused by the operation follow this one
    // and an "after" pattern can start from it.
    world.Trace().Emit("script", {{"do", "call"}, {"object", *path}, {"op", step.op}});
    if (step.args)
        engine::CallOpWithArgs(*target, *op, args);
    else
        engine::CallOp(*target, *op, step.arg);
    return true;
}

struct TimeScaleFields {
    double value = 0;
    template <class V> static void Visit(V& v) { v.Field("value", &TimeScaleFields::value); }
    bool Check(std::string& error) const {
        // With kMaxTimeScale as the top, 0 is allowed and freezes game time; steps waiting on "at"
        // then do not come due, while "at_real" still can.
        if (value >= 0 && value <= World::kMaxTimeScale) return true;
        error = "\"value\" must be a time scale from 0 to " + std::to_string(int(World::kMaxTimeScale));
        return false;
    }
};

struct LoadSceneFields {
    SceneChoice scene;
    template <class V> static void Visit(V& v) { v.Field("scene", &LoadSceneFields::scene); }
};

struct ExpectPrefFields {
    std::string key;
    std::optional<int> intValue;
    std::optional<std::string> stringValue;
    std::optional<bool> missing;
    template <class V> static void Visit(V& v) {
        v.Field("key", &ExpectPrefFields::key);
        v.Field("int", &ExpectPrefFields::intValue);
        v.Field("string", &ExpectPrefFields::stringValue);
        v.Field("missing", &ExpectPrefFields::missing);
    }
    bool Check(std::string& error) const {
        // "missing": false alone gives nothing to check, so it is refused like a step with none of
        // the three.
        if (intValue || stringValue || missing.value_or(false)) return true;
        error = "expect_pref needs \"int\", \"string\" or \"missing\"";
        return false;
    }
};

bool ExpectPref(World& world, const ExpectPrefFields& step, std::string& error) {
    const std::string& key = step.key;
    Store& store = world.Prefs();
    const bool has = store.HasKey(key);
    if (step.intValue) {
        int actual = store.GetInt(key);
        // GetInt returns an int whether or not the key exists, so without the test of has an
        // absent key could pass for a stored value.
        if (!has || actual != *step.intValue) {
            error = "expected " + Quoted(key) + " = " + std::to_string(*step.intValue) + ", found " +
                    (has ? std::to_string(actual) : std::string("no value"));
            return false;
        }
        return true;
    }
    if (step.stringValue) {
        std::string actual = store.GetString(key);
        if (!has || actual != *step.stringValue) {
            error = "expected " + Quoted(key) + " = " + Quoted(*step.stringValue) + ", found " +
                    (has ? Quoted(actual) : std::string("no value"));
            return false;
        }
        return true;
    }
    // Reached only with "missing": true, since Check demands one of the three and the other two
    // have returned above.
    if (has) {
        error = "expected " + Quoted(key) + " to be missing";
        return false;
    }
    return true;
}

struct SetPrefFields {
    std::string key;
    std::optional<int> intValue;
    std::optional<std::string> stringValue;
    template <class V> static void Visit(V& v) {
        v.Field("key", &SetPrefFields::key);
        v.Field("int", &SetPrefFields::intValue);
        v.Field("string", &SetPrefFields::stringValue);
    }
    bool Check(std::string& error) const {
        // A required field only has to be present, so "key": "" gets past ReadField and is stopped
        // here.
        if (key.empty()) {
            error = "needs a \"key\"";
            return false;
        }
        // True when exactly one of the two is given; both or neither is refused. The set_pref step
        // relies on this when it reads stringValue without a test.
        if (intValue.has_value() != stringValue.has_value()) return true;
        error = "set_pref needs one of \"int\" and \"string\"";
        return false;
    }
};

// Declares the fields so that the loader checks that they are there. LoadText then copies match
// and after from the JSON into the Step, and of this struct RunExpectEvent sees only the count.
struct ExpectEventFields {
    ScriptValue match;
    std::optional<int> count;
    std::optional<ScriptValue> after;
    template <class V> static void Visit(V& v) {
        v.Field("match", &ExpectEventFields::match);
        v.Field("count", &ExpectEventFields::count);
        v.Field("after", &ExpectEventFields::after);
    }
    bool Check(std::string& error) const {
        if (count.value_or(0) >= 0) return true;
        error = "\"count\" must be 0 or more";
        return false;
    }
};

// Shared by set_field and expect_field; the tolerance has an effect only in expect_field.
struct FieldStepFields {
    std::string object;
    std::optional<std::string> component;
    std::string field;
    ScriptValue value;
    std::optional<double> tolerance;
    template <class V> static void Visit(V& v) {
        v.Field("object", &FieldStepFields::object);
        v.Field("component", &FieldStepFields::component);
        v.Field("field", &FieldStepFields::field);
        v.Field("value", &FieldStepFields::value);
        v.Field("tolerance", &FieldStepFields::tolerance);
    }
    bool Check(std::string& error) const {
        if (tolerance.value_or(0) >= 0) return true;
        error = "\"tolerance\" must be 0 or more";
        return false;
    }
};

// The component and field a set_field / expect_field step names, through the class's field declaration.
void* FindField(World& world, const FieldStepFields& step, const TypeDesc*& type, std::string& error) {
    GameObject* object = ScriptObject(world, step.object, error);
    if (!object) return nullptr;
    // Without a component name, the first component that declares the field is taken.
    for (const auto& c : object->Components()) {
        if (step.component && c->Class().name != *step.component) continue;
        const FieldDesc* desc = c->Class().FindField(step.field);
        if (!desc) continue;
        type = desc->type;
        // The caller gets the field's own memory, so a write bypasses any setter: setting
        // engineRunning of a vehicle this way emits no "vehicle" event, while calling StartEngine
        // does.
        return desc->address(c->Class().self(c.get()));
    }
    error = Quoted(object->Path()) + " has no " +
            (step.component ? *step.component : std::string("component")) + " with field " +
            Quoted(step.field);
    return nullptr;
}

std::string Describe(const Json& value) {
    return value.dump();
}

// Reads the object a reference field names, as the path a script would write.
std::string RefPath(const TypeDesc& type, const void* addr) {
    // A component reference gives the path of the object that owns the component, the same form
    // that WriteField accepts. An empty reference gives an empty path.
    Object* target = static_cast<const RefBase*>(addr)->GetObject();
    if (!target) return {};
    if (type.kind == FieldKind::ObjectRef) return static_cast<GameObject*>(target)->Path();
    return static_cast<Component*>(target)->gameObject().Path();
}

// Writes `value` into a field of the given type; false (with `error`) when it does not fit.
bool WriteField(World& world, const TypeDesc& type, void* addr, const Json& value, std::string& error) {
    auto wrong = [&] {
        error = "\"value\" " + Describe(value) + " does not fit a " + type.name + " field";
        return false;
    };
    std::int64_t whole = 0;
    double number = 0;
    Vec3 v;
    // Each case tests the value completely before it writes, so a refused value leaves the field
    // as it was.
    switch (type.kind) {
    case FieldKind::Bool:
        // Stricter than a Bool field of a step: numbers are not taken as flags here.
        if (!value.is_boolean()) return wrong();
        *static_cast<bool*>(addr) = value.get<bool>();
        return true;
    case FieldKind::Int:
        if (!WholeNumber(value, INT32_MIN, INT32_MAX, whole)) return wrong();
        *static_cast<int*>(addr) = static_cast<int>(whole);
        return true;
    case FieldKind::Float:
        if (!FiniteNumber(value, FLT_MAX, number)) return wrong();
        *static_cast<float*>(addr) = static_cast<float>(number);
        return true;
    case FieldKind::Double:
        if (!FiniteNumber(value, DBL_MAX, number)) return wrong();
        *static_cast<double*>(addr) = number;
        return true;
    case FieldKind::String:
        if (!value.is_string()) return wrong();
        *static_cast<std::string*>(addr) = value.get<std::string>();
        return true;
    case FieldKind::Vec3:
        if (!ReadVec3(value, v)) return wrong();
        *static_cast<Vec3*>(addr) = v;
        return true;
    case FieldKind::Rotation:
        if (!ReadVec3(value, v)) return wrong();
        *static_cast<Quat*>(addr) = Quat::Euler(v);
        // Scripts give Euler degrees, while the field stores a quaternion.
        return true;
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef: {
        auto* ref = static_cast<RefBase*>(addr);
        // null and an empty string both clear the reference.
        if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) {
            ref->Reset();
            return true;
        }
        if (!value.is_string()) return wrong();
        GameObject* target = ScriptObject(world, value.get<std::string>(), error);
        if (!target) return false;
        if (type.kind == FieldKind::ObjectRef) {
            ref->Reset(target);
            return true;
        }
        // The script names only the object; the reference's own type decides which component is
        // looked for on it. If there is none, the old reference stays.
        Component* component = type.findOn(*target);
        if (!component) {
            error = Quoted(target->Path()) + " has no " + type.refClass().name;
            return false;
        }
        ref->Reset(component);
        return true;
    }
    case FieldKind::Call:
    case FieldKind::List:
    case FieldKind::Struct:
        break;
    }
    error = "a " + type.name + " field cannot be set by a script";
    return false;
}

bool SetFieldStep(World& world, const FieldStepFields& step, std::string& error) {
    const TypeDesc* type = nullptr;
    void* addr = FindField(world, step, type, error);
    if (!addr) return false;
    // No error handling is needed for the parse: the text was written by dump() in ReadField, so
    // it is well formed.
    return WriteField(world, *type, addr, Json::parse(step.value.json), error);
}

bool ExpectFieldStep(World& world, const FieldStepFields& step, std::string& error) {
    const TypeDesc* type = nullptr;
    void* addr = FindField(world, step, type, error);
    if (!addr) return false;
    const Json expected = Json::parse(step.value.json);
    const double tolerance = step.tolerance.value_or(0);
    Json actual;
    bool equal = false;
    // With the default tolerance of 0 this asks for exact equality.
    auto near = [&](double a, double b) { return std::fabs(a - b) <= tolerance; };
    switch (type->kind) {
    case FieldKind::Bool:
        actual = *static_cast<const bool*>(addr);
        equal = expected == actual;
        break;
    case FieldKind::Int:
        actual = *static_cast<const int*>(addr);
        equal = expected.is_number() && near(expected.get<double>(), actual.get<double>());
        break;
    case FieldKind::Float:
    case FieldKind::Double:
        // A float is widened to double before the comparison, so 0.33f becomes about 0.330000013
        // and does not equal an expected 0.33 without a tolerance. Values such as 0.5 are exact in
        // both and need none.
        actual = type->kind == FieldKind::Float ? double(*static_cast<const float*>(addr))
                                                : *static_cast<const double*>(addr);
        equal = expected.is_number() && near(expected.get<double>(), actual.get<double>());
        break;
    case FieldKind::String:
        actual = *static_cast<const std::string*>(addr);
        equal = expected == actual;
        break;
    case FieldKind::Vec3:
    case FieldKind::Rotation: {
        Vec3 want;
        const bool isRotation = type->kind == FieldKind::Rotation;
        const Quat q = isRotation ? *static_cast<const Quat*>(addr) : Quat{};
        const Vec3 have = isRotation ? q.EulerAngles() : *static_cast<const Vec3*>(addr);
        actual = {have.x, have.y, have.z};
        // actual is already filled in, so a value that is not a vector leaves equal false and
        // still gives the message with both sides.
        if (!ReadVec3(expected, want)) break;
        // Rotations are compared by the angle between them, so -10 and 350 degrees agree. Vectors
        // are compared axis by axis, each within the tolerance.
        equal = isRotation ? Angle(q, Quat::Euler(want)) <= tolerance
                           : near(want.x, have.x) && near(want.y, have.y) && near(want.z, have.z);
        break;
    }
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef: {
        const std::string path = RefPath(*type, addr);
        // An empty reference reads as null, so a script expects null for it.
        actual = path.empty() ? Json() : Json(path);
        equal = (expected.is_null() && path.empty()) || expected == actual;
        break;
    }
    case FieldKind::Call:
    case FieldKind::List:
    case FieldKind::Struct:
        error = "a " + type->name + " field cannot be checked by a script";
        return false;
    }
    if (equal) return true;
    error = "expected " + Quoted(step.field) + " = " + expected.dump() + ", found " + actual.dump();
    return false;
}

struct PoseFields {
    std::string object;
    std::optional<Vec3> position;
    std::optional<Vec3> rotation;
    std::optional<double> tolerance;
    template <class V> static void Visit(V& v) {
        v.Field("object", &PoseFields::object);
        v.Field("position", &PoseFields::position);
        v.Field("rotation", &PoseFields::rotation);
        v.Field("tolerance", &PoseFields::tolerance);
    }
    bool Check(std::string& error) const {
        // A pose with neither part would pass without checking anything.
        if (!position && !rotation) {
            error = "expect_pose needs \"position\" or \"rotation\"";
            return false;
        }
        if (tolerance.value_or(0) >= 0) return true;
        error = "\"tolerance\" must be 0 or more";
        return false;
    }
};

// World pose within the tolerance: metres for the position, degrees for the rotation. Without one, a
// millimetre and a tenth of a degree (float rotations do not round-trip Euler angles more closely).
bool ExpectPose(World& world, const PoseFields& step, std::string& error) {
    GameObject* object = ScriptObject(world, step.object, error);
    if (!object) return false;
    // A given tolerance serves both checks, as metres and as degrees: 0.5 allows half a metre and
    // half a degree.
    const double tolerance = step.tolerance.value_or(0.001);
    const double degrees = step.tolerance.value_or(0.1);
    auto text = [](Vec3 v) { return Json({v.x, v.y, v.z}).dump(); };
    if (step.position) {
        const Vec3 have = object->Position();
        const Vec3 d = have - *step.position;
        // This is the straight distance, not a limit per axis: 0.0008 off on two axes is about
        // 0.00113 in all and fails the default of 0.001. The squares are taken in double so that
        // large float differences do not overflow.
        if (std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z) > tolerance) {
            error = Quoted(object->Path()) + " is at " + text(have) + ", expected " + text(*step.position);
            return false;
        }
    }
    if (step.rotation) {
        const Quat have = object->Rotation();
        // Compared as rotations and not as Euler angles, because different triples can describe
        // the same orientation.
        if (Angle(have, Quat::Euler(*step.rotation)) > degrees) {
            error = Quoted(object->Path()) + " is rotated " + text(have.EulerAngles()) + ", expected " +
                    text(*step.rotation);
            return false;
        }
    }
    return true;
}

} // namespace

// Looks a path up for a step and words the failure in one place. error is written only when the
// result is null.
GameObject* ScriptObject(World& world, const std::string& path, std::string& error) {
    GameObject* object = world.Find(path);
    if (!object) error = "no object " + Quoted(path);
    return object;
}

// Registers the built-in verbs; further ones are added from outside in the same way, before a
// script is loaded.
ScriptRunner::ScriptRunner() : m_seen(std::make_unique<Seen>()) {
    AddStep<CallFields>("call", CallStep);
    AddStep<ObjectStepFields>("activate", [](World& w, const ObjectStepFields& s, std::string& e) {
        GameObject* object = ScriptObject(w, s.object, e);
        if (object) object->SetActive(true);
        return object != nullptr;
    });
    AddStep<ObjectStepFields>("deactivate", [](World& w, const ObjectStepFields& s, std::string& e) {
        GameObject* object = ScriptObject(w, s.object, e);
        if (object) object->SetActive(false);
        return object != nullptr;
    });
    AddStep<TimeScaleFields>("timescale", [](World& w, const TimeScaleFields& s, std::string&) {
        w.SetTimeScale(s.value);
        return true;
    });
    AddStep<LoadSceneFields>("load_scene", [](World& w, const LoadSceneFields& s, std::string&) {
        // SceneChoice holds a build index or a name, as ReadField found it in the JSON, and each
        // has its own LoadScene overload.
        if (const int* index = std::get_if<int>(&s.scene)) {
            w.LoadScene(*index);
        } else {
            w.LoadScene(std::get<std::string>(s.scene));
        }
        return true;
    });
    AddStep<NoStepFields>("quit", [](World& w, const NoStepFields&, std::string&) {
        w.Quit();
        return true;
    });
    AddStep<ExpectPrefFields>("expect_pref", ExpectPref);
    AddStep<SetPrefFields>("set_pref", [](World& w, const SetPrefFields& s, std::string&) {
        if (s.intValue) {
            w.Prefs().SetInt(s.key, *s.intValue);
        } else {
            // Check lets through exactly one of the two values, so stringValue is set here.
            w.Prefs().SetString(s.key, *s.stringValue);
        }
        return true;
    });
    // A failed save is reported by the store (error line, prefs event with "ok": false), not by the step.
    AddStep<NoStepFields>("save", [](World& w, const NoStepFields&, std::string&) {
        w.Prefs().Save();
        return true;
    });
    AddStep<FieldStepFields>("set_field", SetFieldStep);
    AddStep<FieldStepFields>("expect_field", ExpectFieldStep);
    AddStep<PoseFields>("expect_pose", ExpectPose);
    // The event expectations are run by the runner itself: they need the events seen so far.
    AddStep<ExpectEventFields>("expect_event",
                               [](World&, const ExpectEventFields&, std::string&) { return true; });
    AddStep<ExpectEventFields>("expect_no_event",
                               [](World&, const ExpectEventFields&, std::string&) { return true; });
}

// The listener holds a pointer to this runner and must not outlive it. If it is still registered,
// the world must still exist at this point; once the script is done, m_listener is 0 and the world
// is not touched.
ScriptRunner::~ScriptRunner() {
    if (m_world && m_listener) m_world->Trace().RemoveListener(m_listener);
}

// A second kind with the same name replaces the first.
void ScriptRunner::AddKind(const std::string& name, Kind kind) {
    m_kinds[name] = std::move(kind);
}

bool ScriptRunner::LoadFile(const std::string& file, std::string& error) {
    std::string text;
    if (!ReadWholeFile(file, text, error, "script")) return false;
    return LoadText(text, file, error);
}

// Builds the whole list aside and swaps it in at the end, so after an error the steps loaded
// before are still in place; only m_name has changed. The name appears in front of each message.
bool ScriptRunner::LoadText(const std::string& text, const std::string& name, std::string& error) {
    m_name = name;
    std::string why;
    // Nesting is limited on the raw text, before parsing, because Matches and dump() recurse once
    // per level.
    if (!JsonDepthWithin(text, why)) {
        error = name + ": " + why;
        return false;
    }
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        // Parsed again only to say where and why; a bad script is the rare case.
        try {
            Json again = Json::parse(text);
            (void)again;
        } catch (const Json::exception& e) {
            error = name + ": malformed JSON: " + e.what();
            return false;
        }
        error = name + ": malformed JSON";
        return false;
    }
    // Both forms are accepted: a bare array of steps, or an object that holds them under "steps".
    const Json* steps = &doc;
    if (doc.is_object()) {
        auto it = doc.find("steps");
        if (it == doc.end()) {
            error = name + ": a script is an array of steps or an object with \"steps\"";
            return false;
        }
        steps = &*it;
    }
    if (!steps->is_array()) {
        error = name + ": \"steps\" must be an array";
        return false;
    }
    std::vector<std::unique_ptr<Step>> loaded;
    loaded.reserve(steps->size());
    for (std::size_t i = 0; i < steps->size(); ++i) {
        const Json& j = (*steps)[i];
        // Counted from 1 for the reader: the first entry is "step 1".
        std::string label = name + ": step " + std::to_string(i + 1);
        if (!j.is_object()) {
            error = label + ": must be an object";
            return false;
        }
        auto step = std::make_unique<Step>();
        // Each trigger key found sets the trigger and adds one here, so two keys in one step are
        // noticed below instead of the last one winning.
        int triggers = 0;
        double seconds = 0;
        if (auto it = j.find("at"); it != j.end()) {
            if (!FiniteNumber(*it, DBL_MAX, seconds))
                return error = label + ": \"at\" must be game seconds", false;
            step->trigger = Step::Trigger::GameTime, step->at = seconds, ++triggers;
        }
        if (auto it = j.find("at_real"); it != j.end()) {
            if (!FiniteNumber(*it, DBL_MAX, seconds))
                return error = label + ": \"at_real\" must be real seconds", false;
            step->trigger = Step::Trigger::RealTime, step->at = seconds, ++triggers;
        }
        if (auto it = j.find("frame"); it != j.end()) {
            std::int64_t frame = 0;
            if (!it->is_number_integer() || !WholeNumber(*it, INT64_MIN, INT64_MAX - 1024, frame))
                return error = label + ": \"frame\" must be a whole number", false;
            step->trigger = Step::Trigger::Frame, step->frame = frame, ++triggers;
        }
        if (auto it = j.find("when"); it != j.end()) {
            if (!it->is_object())
                return error = label + ": \"when\" must be an object of event fields", false;
            step->trigger = Step::Trigger::When, step->match = *it, ++triggers;
        }
        if (triggers > 1)
            return error = label + ": use one of \"at\", \"at_real\", \"frame\", \"when\"", false;
        auto verb = j.find("do");
        if (verb == j.end() || !verb->is_string()) return error = label + ": needs \"do\"", false;
        step->verb = verb->get<std::string>();
        auto kind = m_kinds.find(step->verb);
        if (kind == m_kinds.end()) return error = label + ": unknown step " + Quoted(step->verb), false;
        const bool isExpect = step->verb == "expect_event" || step->verb == "expect_no_event";
        // The field list takes any JSON value for "match", but Matches walks it as an object, so
        // that is demanded here.
        if (isExpect && (!j.contains("match") || !j["match"].is_object()))
            return error = label + ": " + step->verb + " needs \"match\": {event fields}", false;
        const std::string where = label + " (" + step->verb + "): ";
        step->kind = &kind->second;
        // A fresh struct with its default values; absent optional fields keep them.
        step->fields = step->kind->make();
        // Walks the declared fields, not the JSON, so keys that no field declares are ignored.
        for (const ScriptFieldDesc& field : step->kind->fields) {
            auto it = j.find(field.name);
            if (it == j.end()) {
                if (!field.optional) return error = where + MissingField(field), false;
                continue;
            }
            if (!ReadField(*it, field, step->fields.get())) return error = where + WrongField(field), false;
        }
        std::string why;
        // Runs after the fields have been filled in, because it tests how they go together.
        if (step->kind->check && !step->kind->check(step->fields.get(), why))
            return error = where + why, false;
        if (isExpect) {
            step->expect = j["match"];
            auto after = j.find("after");
            if (after != j.end()) {
                if (!after->is_object()) return error = where + "\"after\" must be {event fields}", false;
                step->after = *after;
            }
            // The cast holds because both expectation verbs are registered with ExpectEventFields.
            step->count = static_cast<const ExpectEventFields*>(step->fields.get())->count;
            if (step->count && step->verb == "expect_no_event")
                return error = where + "\"count\" belongs to expect_event", false;
        }
        step->label = std::move(label);
        loaded.push_back(std::move(step));
    }
    // Nothing can fail from here on, so the new script takes over and starts at its first step.
    m_steps = std::move(loaded);
    m_next = 0;
    m_triggered = false;
    m_keepEvents = false;
    // Events are stored only if some step will look back at them; otherwise the listener just
    // watches for a "when" match.
    for (const auto& step : m_steps) {
        m_keepEvents = m_keepEvents || step->verb == "expect_event" || step->verb == "expect_no_event";
    }
    return true;
}

// Starts a new event history. The listener captures this, so the runner must stay at the same
// address while it is attached.
void ScriptRunner::Attach(World& world) {
    m_world = &world;
    m_seen->events.clear();
    m_listener = world.Trace().AddListener([this](const TraceEvent&, std::string_view line) {
        // Parsing each trace line costs time, so it is skipped unless a "when" step is next or the
        // events are kept.
        bool waiting = m_next < m_steps.size() && m_steps[m_next]->trigger == Step::Trigger::When;
        if (!waiting && !m_keepEvents) return;
        Json event = Json::parse(line, nullptr, false);
        if (event.is_discarded()) return;
        if (!m_triggered && m_next < m_steps.size() && m_steps[m_next]->trigger == Step::Trigger::When &&
            Matches(event, m_steps[m_next]->match)) {
            // Only noted here: the step itself runs from Advance, not in the middle of whatever
            // code emitted the event. The flag stays set until that step is taken.
            m_triggered = true;
        }
        if (m_keepEvents) m_seen->events.push_back(std::move(event));
    });
}

// A failure counts as done, and so does a script without steps.
bool ScriptRunner::Done() const {
    return m_next >= m_steps.size() || m_failure.has_value();
}

void ScriptRunner::BeginFrame(World& world) {
    Advance(world);
    // Nothing is left to wait for or check: stop listening, so an unread trace costs nothing.
    if (Done() && m_listener) {
        world.Trace().RemoveListener(m_listener);
        m_listener = 0;
        m_seen->events.clear();
    }
}

// Runs steps until one is not due, so several can run in one frame. A later step never overtakes:
// if step 2 waits for second 5, a step 3 set for second 3 runs right after it.
void ScriptRunner::Advance(World& world) {
    while (!Done()) {
        const Step& step = *m_steps[m_next];
        const Time& time = world.Time();
        bool due = false;
        switch (step.trigger) {
        case Step::Trigger::Now:
            due = true;
            break;
        case Step::Trigger::GameTime:
            // The small margin absorbs rounding in summed frame times: ten additions of 0.1 give
            // 0.9999999999999999, which still meets "at": 1.
            due = time.time + 1e-9 >= step.at;
            break;
        case Step::Trigger::RealTime:
            due = time.unscaledTime + 1e-9 >= step.at;
            break;
        case Step::Trigger::Frame:
            // Due on that frame or any later one, so a step that was held up by the one before it
            // still runs.
            due = time.frameCount >= step.frame;
            break;
        case Step::Trigger::When:
            due = m_triggered;
            break;
        }
        if (!due) return;
        // Both are updated before Run, so an event that this step emits can already trigger a
        // "when" step that follows. Clearing the flag afterwards would lose that match.
        m_triggered = false;
        ++m_next;
        if (!Run(world, step)) return;
    }
}

// Searches the events from Attach up to now. With A, B, A, B in the trace, "after" A and "match"
// B, the count is 2, since the search starts behind the first A.
bool ScriptRunner::RunExpectEvent(const Step& step, std::string& error) const {
    const std::vector<Json>& events = m_seen->events;
    std::size_t from = 0;
    if (step.after) {
        while (from < events.size() && !Matches(events[from], *step.after))
            ++from;
        // If the "after" event never came, the step fails, for expect_no_event as well.
        if (from == events.size()) {
            error = "no event matched \"after\" " + step.after->dump();
            return false;
        }
        ++from;
    }
    std::size_t found = 0;
    for (std::size_t i = from; i < events.size(); ++i)
        found += Matches(events[i], step.expect) ? 1 : 0;
    const std::string context = step.after ? " after " + step.after->dump() : std::string();
    if (step.verb == "expect_no_event") {
        if (found == 0) return true;
        error = "unexpected event " + step.expect.dump() + context;
        return false;
    }
    // A count asks for exactly that many, so 0 means none; without one, a single match is enough.
    if (step.count) {
        if (found == static_cast<std::size_t>(*step.count)) return true;
        error = "expected " + std::to_string(*step.count) + " events matching " + step.expect.dump() +
                context + ", saw " + std::to_string(found);
        return false;
    }
    if (found > 0) return true;
    error = "no event matched " + step.expect.dump() + context;
    return false;
}

// Event expectations are answered from the stored events; other verbs go through the function of
// their Kind, with fields as the struct it made.
bool ScriptRunner::Run(World& world, const Step& step) {
    std::string error;
    bool ok;
    if (step.verb == "expect_event" || step.verb == "expect_no_event") {
        ok = RunExpectEvent(step, error);
    } else {
        ok = step.kind->run(world, step.fields.get(), error);
    }
    if (!ok) {
        // Setting m_failure makes Done() true, so the remaining steps do not run and BeginFrame
        // drops the listener.
        m_failure = step.label + " (" + step.verb + "): " + error;
        world.Log().Error("script failed: " + *m_failure);
    }
    return ok;
}

} // namespace engine
