/*
 * Turns a scene's JSON text into game objects in two stages: SceneBuilder::Build makes a detached
 * tree, and Commit, called after a Build that returned true, moves it into the world and wakes it.
 * Build reads the root objects, then the templates, then the content fragments. While reading, it
 * only queues references and calls, since a path may name an object that comes later; once the
 * trees are complete it binds them and validates the placed components. The recursive readers
 * share the current file, the current prefab instance and the first error, and a failure travels
 * up as false or null.
 */
#include "engine/core/SceneLoader.h"

#include "engine/core/Assets.h"
#include "engine/core/Files.h"
#include "engine/core/JsonDepth.h"
#include "engine/core/JsonError.h"
#include "engine/core/World.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <simdjson.h>
#include <unordered_map>

namespace engine {

// The name is stored only after a successful read. It matters later: errors start with it and
// LoadPrefab derives a prefab folder from it.
bool ReadSceneFile(const std::string& file, SceneData& out, std::string& error) {
    if (!ReadWholeFile(file, out.text, error, "scene file")) return false;
    out.file = file;
    return true;
}

// For callers that need only yes or no; the reason for a failure is dropped. LoadPrefab uses it to
// try one folder after another.
bool ReadWholeFile(const std::string& file, std::string& out) {
    std::string error;
    return ReadWholeFile(file, out, error, "file");
}

namespace {

using Element = simdjson::dom::element;
using ElementType = simdjson::dom::element_type;

// For error messages, so both integer types read as "int". The parser reports UINT64 just for
// values too large for a signed 64-bit integer.
const char* JsonTypeName(Element j) {
    switch (j.type()) {
    case ElementType::NULL_VALUE:
        return "null";
    case ElementType::OBJECT:
        return "object";
    case ElementType::ARRAY:
        return "array";
    case ElementType::STRING:
        return "string";
    case ElementType::BOOL:
        return "bool";
    case ElementType::INT64:
    case ElementType::UINT64:
        return "int";
    case ElementType::DOUBLE:
        return "float";
    }
    return "value";
}

std::string Quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    out += s;
    out += '"';
    return out;
}

/// Reads a value whose type was checked already.
template <class T> void Take(simdjson::simdjson_result<T>&& result, T& out) {
    // A failed get leaves a default value in out, not what the caller had there, and the error
    // itself is dropped. That is why the type has to be checked before.
    if (auto code = std::move(result).get(out)) out = T{};
}

bool IsNumber(Element j) {
    auto t = j.type();
    return t == ElementType::INT64 || t == ElementType::UINT64 || t == ElementType::DOUBLE;
}

// Integers are converted too, with rounding possible beyond 2^53. Anything that is not a number
// gives 0, so IsNumber comes first.
double Number(Element j) {
    double v = 0;
    Take(j.get_double(), v);
    return v;
}

// The view points into the parser's own string storage and holds as long as that parser keeps the
// document. A value that is not a string gives an empty view.
std::string_view Text(Element j) {
    std::string_view v;
    Take(j.get_string(), v);
    return v;
}

// A number a float field can hold; converting one beyond float range is undefined.
bool IsFloat(Element j) {
    return IsNumber(j) && std::fabs(Number(j)) <= FLT_MAX;
}

// A number a float field can hold, read once.
bool FloatValue(Element j, double& out) {
    // 1e39 is refused, as it lies above FLT_MAX (about 3.4e38), while 1e-50 passes and becomes 0
    // in the caller's cast. On false, out may have been written already.
    return IsNumber(j) && !j.get_double().get(out) && std::fabs(out) <= FLT_MAX;
}

// Nothing reaches out until three numbers have passed, so a bad third one leaves the caller's
// vector as it was. Checking the size first also keeps v[i++] within its three slots.
bool ReadVec3(Element j, Vec3& out) {
    simdjson::dom::array a;
    if (j.get_array().get(a) || a.size() != 3) return false;
    float v[3];
    int i = 0;
    for (Element e : a) {
        double d = 0;
        if (!FloatValue(e, d)) return false;
        v[i++] = static_cast<float>(d);
    }
    out = {v[0], v[1], v[2]};
    return true;
}

/// Where in the file a value sits; only turned into text when something is wrong.
struct Where {
    // Links to a Where on the stack of an outer call, so a Where must not be kept past the call
    // that made it. Queued entries store the string from FileAndPlace instead.
    const Where* parent = nullptr;
    enum class Kind { Object, Component, Field, Index, Member, Text } kind = Kind::Text;
    std::string_view name;
    std::size_t index = 0;

    std::string Str() const {
        std::string out;
        AppendTo(out);
        return out;
    }
    // Into one string: every pending reference and call keeps its place, so this runs for each of them.
    void AppendTo(std::string& out) const {
        // An object ignores its parent, because its name is the full path already. The links below
        // it append in turn: Object, Component, Field, Index and Member give object "A": component
        // "T": field "f"[2].x.
        if (kind == Kind::Object) {
            out += "object \"";
            out += name;
            out += '"';
            return;
        }
        const std::size_t start = out.size();
        if (parent) parent->AppendTo(out);
        switch (kind) {
        case Kind::Object:
            return;
        case Kind::Component:
        case Kind::Field:
            out += kind == Kind::Component ? ": component \"" : ": field \"";
            out += name;
            out += '"';
            return;
        case Kind::Index: {
            // A 64-bit index has at most 20 digits, so to_chars cannot run out of room and its
            // error code is not read.
            char digits[24];
            const char* end = std::to_chars(digits, digits + sizeof digits, index).ptr;
            out += '[';
            out.append(digits, static_cast<std::size_t>(end - digits));
            out += ']';
            return;
        }
        case Kind::Member:
            out += '.';
            out += name;
            return;
        case Kind::Text:
            // Compares with the length before the parents wrote, so a text that stands alone gets
            // no leading colon.
            if (out.size() != start) out += ": ";
            out += name;
            return;
        }
    }
};

const FieldDesc* OwnField(std::string_view key) {
    for (const FieldDesc& f : GameObject::OwnFields()) {
        if (f.name == key) return &f;
    }
    return nullptr;
}

// The result follows the words "must be" in the message that ReadObjectKeys puts in place of
// ReadValue's.
std::string OwnFieldShape(const TypeDesc& type) {
    switch (type.kind) {
    case FieldKind::String:
        return "a string";
    case FieldKind::Bool:
        return "a bool";
    case FieldKind::Vec3:
        return "[x, y, z]";
    case FieldKind::Rotation:
        return "Euler angles [x, y, z]";
    default:
        return "a " + type.name;
    }
}

// "object "A/B": component "T": field "f"" for the place a parse failed, as the loader names places.
std::string ScenePlace(const JsonErrorPlace& place) {
    // Walks the nesting from the outermost level in. For an error in field "f" of component T on
    // B, a child of A, the levels after the top one that are not arrays give A (key "children"), B
    // (key "components") and T (key "f"), which makes object "A/B": component "T": field "f".
    std::string object, component, field;
    bool nextIsObject = false, nextIsComponent = false;
    for (std::size_t i = 0; i < place.levels.size(); ++i) {
        const auto& level = place.levels[i];
        if (level.isArray) continue;
        // The flags were set by the enclosing level, whose key tells what its array holds. A new
        // object clears component and field so that nothing of its parent's sticks.
        if (nextIsObject) {
            object += (object.empty() ? "" : "/") + (level.name.empty() ? "?" : level.name);
            component.clear();
            field.clear();
        } else if (nextIsComponent) {
            component = level.type.empty() ? "?" : level.type;
            field = level.key;
        } else if (!component.empty() && field.empty()) {
            // Taken only while no field is known: deeper levels, such as the members of a struct,
            // must not replace the component's field.
            field = level.key;
        }
        const bool inArray = i + 1 < place.levels.size() && place.levels[i + 1].isArray;
        nextIsObject =
            inArray && (level.key == "objects" || level.key == "templates" || level.key == "children");
        nextIsComponent = inArray && level.key == "components";
        // With no component around it, the failure sits under one of the object's own keys.
        if (!nextIsObject && !nextIsComponent && component.empty() && !object.empty()) field = level.key;
    }
    if (object.empty()) return "malformed JSON";
    std::string out = "object " + Quoted(object);
    if (!component.empty()) out += ": component " + Quoted(component);
    if (!field.empty()) out += ": field " + Quoted(field);
    return out;
}

// Deepest a prefab may instance prefabs; deeper is taken for a prefab that instances itself.
constexpr int kMaxPrefabNesting = 16;

// The name becomes a file name in LoadPrefab. With no slashes and no dot in front it can be
// neither ".." nor a path out of the prefab folder: "enemy.v2" passes, "a/b" and ".hidden" do not.
bool PlainName(std::string_view name) {
    if (name.empty() || name.size() > 128) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return name.front() != '.';
}

} // namespace

// State of one build. The world and the scene data are held by reference and must outlive it.
// Documents stay until the builder goes, because the queues and the id map are filled from views
// and elements that point into them.
struct SceneBuilder::Impl {
    World& world;
    const SceneData& data;
    simdjson::dom::parser parser;
    // The file being read now: the scene, a prefab or a fragment; errors name it.
    const std::string* file = nullptr;
    // Root of the prefab instance being read: "./" paths are relative to it.
    GameObject* instanceRoot = nullptr;
    // Prefab files being read at this moment, one inside the other, not the number read so far.
    int prefabNesting = 0;

    /// A parsed file other than the scene; kept until the build ends, as values point into it.
    struct Document {
        std::string file;
        std::string text;
        // The elements of a document point into its parser, so the two stay together. Documents
        // are held by unique_ptr so that a rehash of prefabs or growth of fragments does not move
        // them.
        simdjson::dom::parser parser;
        Element root;
    };
    // By prefab name: a prefab instanced many times is parsed once, but its objects are built anew
    // for each instance.
    std::unordered_map<std::string, std::unique_ptr<Document>> prefabs;
    std::vector<std::unique_ptr<Document>> fragments;
    // Looks that are not built still have their values checked, into one scratch copy per class.
    std::unordered_map<const ClassInfo*, std::unique_ptr<Component>> scratch;
    // These trees own the objects. The queues, placed and byId hold plain pointers into them.
    std::vector<std::unique_ptr<GameObject>> roots;
    std::vector<std::unique_ptr<GameObject>> templates;
    // Root names and ids; deeper paths are walked child by child, so no path string is built per object.
    // The names are indexed at the first path looked up, once every root is read: a scene without paths
    // pays nothing for them.
    struct Named {
        // A view of the object's own m_name, so no object in the index may be renamed while paths
        // are still looked up.
        std::string_view name;
        GameObject* object;
    };
    // Sorted by name, equal names in file order; one block each, not a node per name.
    mutable std::vector<Named> rootByName;
    mutable std::vector<Named> templateByName;
    mutable bool namesIndexed = false;
    std::unordered_map<std::string, GameObject*> byId;

    // A reference that was read but not yet bound. base is the prefab instance it was read in, or
    // null outside one. where carries the file name already, as file may point elsewhere by the
    // time Resolve runs.
    struct PendingRef {
        RefBase* ref;
        const TypeDesc* type;
        std::string_view path;
        GameObject* base;
        std::string where;
    };
    // The class and operation names are in the Call already; the target path and the argument wait
    // here. At most one of arg and args is set.
    struct PendingCall {
        Call* call;
        std::string_view path;
        GameObject* base;
        std::optional<Element> arg;
        std::string where;
        std::optional<Element> args;
    };
    std::vector<PendingRef> refs;
    std::vector<PendingCall> calls;
    std::vector<Component*> placed; // in file order, validated once everything is resolved
    std::string error;

    Impl(World& w, const SceneData& d) : world(w), data(d), file(&d.file) {}

    // Keeps the first message, so a reader that fails because an inner one did cannot replace the
    // more exact cause. The false result allows return Fail(...); readers that return a pointer
    // add a comma and nullptr.
    bool Fail(const std::string& where, const std::string& message) {
        if (error.empty()) error = *file + ": " + where + ": " + message;
        return false;
    }
    /// For places recorded with their file already.
    bool FailAt(const std::string& fileAndWhere, const std::string& message) {
        if (error.empty()) error = fileAndWhere + ": " + message;
        return false;
    }
    bool Fail(const Where& where, const std::string& message) { return Fail(where.Str(), message); }
    std::string FileAndPlace(const Where& where) const {
        std::string out;
        out.reserve(file->size() + 96);
        out += *file;
        out += ": ";
        where.AppendTo(out);
        return out;
    }

    // "../Door" does not count as relative: it is looked up as a root named "..".
    static bool IsRelative(std::string_view path) { return path == "." || path.starts_with("./"); }
    // Checked while reading, when instanceRoot still tells where the path stands. A relative path
    // that gets into a queue therefore has a base.
    bool RelativeAllowed(std::string_view path, const Where& where) {
        if (!IsRelative(path) || instanceRoot) return true;
        return Fail(where, "path " + Quoted(path) + " is relative, which only a prefab's objects may use");
    }

    // Writes one JSON value to addr, which must point at a live value of the kind that type
    // describes, as the casts rely on kind alone. Lists and structs recurse with a longer Where. A
    // failure can leave earlier elements or members written; the build is then given up as a
    // whole.
    bool ReadValue(Element j, const TypeDesc& type, void* addr, const Where& where) {
        auto wrong = [&] { return Fail(where, "expected " + type.name + ", got " + JsonTypeName(j)); };
        switch (type.kind) {
        case FieldKind::Bool:
            if (j.type() != ElementType::BOOL) return wrong();
            Take(j.get_bool(), *static_cast<bool*>(addr));
            return true;
        case FieldKind::Int: {
            std::int64_t v = 0;
            // Integers beyond the signed 64-bit range are settled by their type. 3000000000
            // arrives as INT64 and fails the range test below instead, while 2.0 is a double and
            // gets the wrong-type message.
            if (j.type() == ElementType::UINT64) return Fail(where, "integer out of range");
            if (j.type() != ElementType::INT64) return wrong();
            Take(j.get_int64(), v);
            if (v < INT32_MIN || v > INT32_MAX) return Fail(where, "integer out of range");
            *static_cast<int*>(addr) = static_cast<int>(v);
            return true;
        }
        case FieldKind::Float: {
            if (!IsNumber(j)) return wrong();
            double v = 0;
            if (!FloatValue(j, v))
                return Fail(where, "number out of range for a float (at most 3.4e38 in size)");
            *static_cast<float*>(addr) = static_cast<float>(v);
            return true;
        }
        case FieldKind::Double:
            if (!IsNumber(j)) return wrong();
            *static_cast<double*>(addr) = Number(j);
            return true;
        case FieldKind::String:
            if (j.type() != ElementType::STRING) return wrong();
            static_cast<std::string*>(addr)->assign(Text(j));
            return true;
        case FieldKind::Vec3:
            if (!ReadVec3(j, *static_cast<Vec3*>(addr))) return Fail(where, "expected [x, y, z]");
            return true;
        case FieldKind::Rotation: {
            Vec3 euler;
            if (!ReadVec3(j, euler)) return Fail(where, "expected Euler angles [x, y, z] in degrees");
            *static_cast<Quat*>(addr) = Quat::Euler(euler);
            return true;
        }
        case FieldKind::ObjectRef:
        case FieldKind::ComponentRef:
            if (j.is_null()) return true;
            if (j.type() != ElementType::STRING) {
                return Fail(where, "expected a path to an object, got " + std::string(JsonTypeName(j)));
            }
            if (Text(j).empty()) return true;
            if (!RelativeAllowed(Text(j), where)) return false;
            // The field's address is queued and the target looked up in Resolve, when objects
            // further down the file exist too.
            refs.push_back({static_cast<RefBase*>(addr), &type, Text(j), instanceRoot, FileAndPlace(where)});
            return true;
        case FieldKind::Call: {
            simdjson::dom::object o;
            if (j.get_object().get(o)) return wrong();
            auto* call = static_cast<Call*>(addr);
            std::string_view target, component, op;
            std::optional<Element> arg, args;
            for (auto field : o) {
                // A known key with a value of the wrong type, such as "target": 5, matches no
                // branch here, not even the unknown-key one. Its name stays empty and the test
                // after the loop reports it.
                if (field.key == "target" && field.value.type() == ElementType::STRING) {
                    target = Text(field.value);
                } else if (field.key == "component" && field.value.type() == ElementType::STRING) {
                    component = Text(field.value);
                } else if (field.key == "op" && field.value.type() == ElementType::STRING) {
                    op = Text(field.value);
                } else if (field.key == "arg") {
                    arg = field.value;
                } else if (field.key == "args") {
                    if (field.value.type() != ElementType::ARRAY)
                        return Fail(where, "a call's \"args\" must be a list of values");
                    args = field.value;
                } else if (field.key != "target" && field.key != "component" && field.key != "op") {
                    return Fail(where, "unknown key " + Quoted(field.key) + " in a call");
                }
            }
            if (target.empty() || component.empty() || op.empty()) {
                return Fail(where, "a call needs \"target\", \"component\" and \"op\" strings");
            }
            if (!RelativeAllowed(target, where)) return false;
            // Whether the class and the operation exist is left to ResolveCall, which also knows
            // the target.
            call->component.assign(component);
            call->op.assign(op);
            if (arg && args) return Fail(where, "a call takes \"arg\" or \"args\", not both");
            calls.push_back({call, target, instanceRoot, arg, FileAndPlace(where), args});
            return true;
        }
        case FieldKind::List: {
            simdjson::dom::array a;
            if (j.get_array().get(a)) return wrong();
            // Sized in full before the loop, so the elements do not move while it queues addresses
            // inside them.
            type.resize(addr, a.size());
            std::size_t i = 0;
            for (Element e : a) {
                Where at{&where, Where::Kind::Index, {}, i};
                if (!ReadValue(e, *type.element, type.at(addr, i), at)) return false;
                ++i;
            }
            return true;
        }
        case FieldKind::Struct: {
            simdjson::dom::object o;
            if (j.get_object().get(o)) return wrong();
            for (auto field : o) {
                const FieldDesc* desc = nullptr;
                // Members left out of the JSON are not touched, so a "set" can change a single
                // one.
                for (const FieldDesc& f : type.fields) {
                    if (f.name == field.key) desc = &f;
                }
                if (!desc) return Fail(where, "unknown field " + Quoted(field.key));
                Where at{&where, Where::Kind::Member, field.key};
                if (!ReadValue(field.value, *desc->type, desc->address(addr), at)) return false;
            }
            return true;
        }
        }
        return Fail(where, "unsupported field type");
    }

    // Finds the class by its "type", makes the component and writes the fields the JSON names; in
    // a newly built one the others keep what create gave them.
    bool ReadComponent(Element j, GameObject& object, const Where& where) {
        simdjson::dom::object o;
        if (j.get_object().get(o)) return Fail(where, "a component must be an object");
        Element type;
        if (o.at_key("type").get(type) || type.type() != ElementType::STRING) {
            return Fail(where, "a component needs a \"type\" string");
        }
        std::string_view className = Text(type);
        const ClassInfo* info = world.Classes().Find(className);
        Where at{&where, Where::Kind::Component, className};
        if (!info) return Fail(at, "unknown class");
        if (!info->create) return Fail(at, "class cannot be placed in a scene");
        // A look in a world that builds none goes to the scratch copy. Its fields are still read
        // and its references and calls queued, so a misspelt field or a path that names nothing is
        // reported there as well.
        const bool built = !info->look || world.BuildsLooks();
        Component& component = built ? object.AttachComponent(info->create(), *info) : Scratch(*info);
        if (built) placed.push_back(&component);
        void* self = info->self(&component);
        for (auto field : o) {
            if (field.key == "type") continue;
            // The flag lives in the component base and not among the class's declared fields, so
            // it is handled before the lookup by name.
            if (field.key == "enabled") {
                if (field.value.type() != ElementType::BOOL) return Fail(at, "\"enabled\" must be a bool");
                Take(field.value.get_bool(), component.m_enabled);
                continue;
            }
            Where fieldAt{&at, Where::Kind::Field, field.key};
            const FieldDesc* desc = info->FindField(field.key);
            if (!desc) return Fail(fieldAt, "unknown field");
            if (!ReadValue(field.value, *desc->type, desc->address(self), fieldAt)) return false;
        }
        if (!built) {
            // The scratch copy is not in placed and ValidateComponents never sees it, so the check
            // is made here.
            std::string message;
            if (!component.Validate(message))
                return Fail(at, message.empty() ? std::string("invalid") : message);
        }
        return true;
    }

    Component& Scratch(const ClassInfo& info) {
        auto& slot = scratch[&info];
        if (!slot) slot = info.create();
        return *slot;
    }

    /// Applies `{"CLASS" or "CHILD/PATH/CLASS": {field: value}}` to `root`'s subtree, field by field through
    /// each class's declaration.
    bool ApplySet(Element j, GameObject& root, const Where& where) {
        simdjson::dom::object o;
        if (j.get_object().get(o)) return Fail(where, "\"set\" must be an object of components");
        for (auto entry : o) {
            std::string_view key = entry.key;
            // The last slash parts path from class: "Arm/Hand/Grip#2" means the second Grip on the
            // object "Arm/Hand" below root. Without a slash the target is root itself.
            const std::size_t slash = key.rfind('/');
            std::string_view className = slash == std::string_view::npos ? key : key.substr(slash + 1);
            std::size_t ordinal = 1;
            if (const std::size_t hash = className.find('#'); hash != std::string_view::npos) {
                // Starts at 0 so that a bare "#" and "#0" both fail below. The limit is tested
                // before each digit is added: "#10000" still passes, one more digit after it is
                // refused, and the value cannot overflow.
                ordinal = 0;
                for (char c : className.substr(hash + 1)) {
                    if (c < '0' || c > '9' || ordinal > 1000)
                        return Fail(where, "\"set\": " + Quoted(key) + ": bad ordinal");
                    ordinal = ordinal * 10 + static_cast<std::size_t>(c - '0');
                }
                if (ordinal == 0) return Fail(where, "\"set\": " + Quoted(key) + ": bad ordinal");
                className = className.substr(0, hash);
            }
            GameObject* target = &root;
            if (slash != std::string_view::npos) {
                target = root.Find(key.substr(0, slash));
                if (!target)
                    return Fail(where, "\"set\": no object " + Quoted(key.substr(0, slash)) + " inside it");
            }
            Where at{&where, Where::Kind::Component, className};
            const ClassInfo* info = world.Classes().Find(className);
            if (!info) return Fail(at, "unknown class");
            Component* component = nullptr;
            // The path was checked either way. With no built looks on the object to count, the
            // scratch copy stands in for whatever ordinal was given.
            if (info->look && !world.BuildsLooks()) {
                component = &Scratch(*info);
            } else {
                // "CLASS#N" is the N-th component of that class on the object, counting from 1.
                std::size_t nth = ordinal;
                for (const auto& c : target->m_components) {
                    // The count drops only for components of the right class. For "A#2" on an
                    // object with A, B, A it goes from 2 to 1 at the first A and reaches 0 at the
                    // last.
                    if (&c->Class() == info && --nth == 0) {
                        component = c.get();
                        break;
                    }
                }
            }
            if (!component) return Fail(at, "the object has no such component to set");
            simdjson::dom::object fields;
            if (entry.value.get_object().get(fields)) return Fail(at, "expected an object of fields");
            void* self = info->self(component);
            for (auto field : fields) {
                Where fieldAt{&at, Where::Kind::Field, field.key};
                if (field.key == "enabled") {
                    if (field.value.type() != ElementType::BOOL)
                        return Fail(at, "\"enabled\" must be a bool");
                    Take(field.value.get_bool(), component->m_enabled);
                    continue;
                }
                const FieldDesc* desc = info->FindField(field.key);
                if (!desc) return Fail(fieldAt, "unknown field");
                if (!ReadValue(field.value, *desc->type, desc->address(self), fieldAt)) return false;
            }
            std::string message;
            // A built component is validated at the end of Build instead, so it may be
            // inconsistent between one "set" and the next.
            if (info->look && !world.BuildsLooks() && !component->Validate(message)) {
                return Fail(at, message.empty() ? std::string("invalid") : message);
            }
        }
        return true;
    }

    // Returns null with the error set. A name already in the map has passed the checks below, so a
    // repeat costs one lookup.
    Document* LoadPrefab(std::string_view name, const Where& where) {
        auto it = prefabs.find(std::string(name));
        if (it != prefabs.end()) return it->second.get();
        if (!PlainName(name)) return Fail(where, "prefab " + Quoted(name) + " is not a plain name"), nullptr;
        // The world's folder when it names one; else the one beside the scene's folder, then the program's
        // own assets (a scene copied without its prefabs still finds the shipped ones).
        std::vector<std::filesystem::path> dirs;
        if (!world.PrefabDir().empty()) {
            dirs.emplace_back(world.PrefabDir());
        } else {
            // For a scene at game/scenes/one.json the first parent_path gives game/scenes and the
            // second game, so the folder is game/prefabs.
            dirs.push_back(std::filesystem::path(data.file).parent_path().parent_path() / "prefabs");
            if (!AssetsDir().empty()) dirs.push_back(AssetsDir() / "prefabs");
        }
        auto doc = std::make_unique<Document>();
        bool found = false;
        for (const auto& dir : dirs) {
            doc->file = (dir / (std::string(name) + ".json")).string();
            // The first folder with a readable file wins. If that file does not parse, the build
            // fails and no further folder is tried.
            if ((found = ReadWholeFile(doc->file, doc->text))) break;
        }
        if (!found) return Fail(where, "unknown prefab " + Quoted(name)), nullptr;
        if (doc->parser.allocate(doc->text.size(), kMaxJsonDepth) != simdjson::SUCCESS ||
            doc->parser.parse(doc->text).get(doc->root)) {
            // Fail puts the current file in front of the message, so file points at the prefab
            // just while the message is made.
            const std::string* was = file;
            file = &doc->file;
            const JsonErrorPlace place = FindJsonError(doc->text);
            Fail(place.found ? ScenePlace(place) : std::string("prefab"),
                 place.found ? place.message : std::string("malformed JSON"));
            file = was;
            return nullptr;
        }
        Document* out = doc.get();
        prefabs.emplace(std::string(name), std::move(doc));
        return out;
    }
    /// One object entry: a plain object, or an instance of a prefab (`"prefab": NAME`) whose own keys, "set",
    /// "components" and "children" apply over the prefab's. `asName` renames a prefab's root.
    std::unique_ptr<GameObject> ReadObject(Element j, GameObject* parent, std::string_view prefix,
                                           std::string_view asName = {}) {
        // Before the name is known an error can only point at the parent, whose path is the
        // prefix.
        auto context = [&] { return prefix.empty() ? std::string("objects") : "object " + Quoted(prefix); };
        simdjson::dom::object o;
        if (j.get_object().get(o)) return Fail(context(), "an object entry must be a JSON object"), nullptr;
        Element prefabElement;
        // Comes before the name check, because an instance may leave its name out and take the
        // prefab's.
        if (!o.at_key("prefab").get(prefabElement)) return ReadInstance(o, prefabElement, parent, prefix);
        Element nameElement;
        if (asName.empty() &&
            (o.at_key("name").get(nameElement) || nameElement.type() != ElementType::STRING)) {
            return Fail(context(), "an object needs a \"name\" string"), nullptr;
        }
        std::string_view objectName = asName.empty() ? Text(nameElement) : asName;
        std::string path(prefix);
        // A prefix that ends in a colon joins without a slash: "templates:" and "Enemy" give
        // "templates:Enemy", and a child of that gives "templates:Enemy/Gun".
        if (!prefix.empty() && prefix.back() != ':') path += '/';
        path += objectName;
        Where where{nullptr, Where::Kind::Object, path};
        auto object = std::make_unique<GameObject>(world, std::string(objectName));
        // The link upward is set at once, but the parent owns the child only when the caller adds
        // it after a complete read.
        object->m_parent = parent;
        // A failure destroys the object while queued entries may still point into it. The null
        // result makes Build return before Resolve would use them.
        if (!ReadObjectKeys(o, *object, where, false)) return nullptr;
        return object;
    }

    /// The keys of an object entry other than its name (and prefab) onto `object`.
    bool ReadObjectKeys(const simdjson::dom::object& o, GameObject& object, const Where& where,
                        bool instance) {
        // The caller's string outlives this call: no copy of the path per object.
        const std::string_view path = where.name;
        // Held back until the loop ends, so the order of these keys in the file has no effect.
        std::optional<Element> components, children, set, inner;
        for (auto field : o) {
            std::string_view key = field.key;
            Element value = field.value;
            // The name was used when the object was made. With instance false, "prefab", "set" and
            // "objects" are not taken as instance keys; a prefab file's root is read that way.
            if (key == "name" || (instance && key == "prefab")) continue;
            if (key == "components") {
                components = value;
            } else if (key == "children") {
                children = value;
            } else if (instance && key == "set") {
                set = value;
            } else if (instance && key == "objects") {
                inner = value;
            } else if (key == "id") {
                if (value.type() != ElementType::STRING) return Fail(where, "\"id\" must be a string");
                // Ids are shared by the whole build, prefabs and fragments included. A prefab file
                // that carries an id can therefore be instanced only once per scene.
                if (!byId.emplace(std::string(Text(value)), &object).second) {
                    return Fail(where, "duplicate id " + Quoted(Text(value)));
                }
            } else if (const FieldDesc* own = OwnField(key)) {
                // ReadValue has set the error by now and Fail keeps the first one, so it must be
                // cleared before the new wording can be stored.
                if (!ReadValue(value, *own->type, own->address(&object), where)) {
                    // The object's own keys say what they take in their own words.
                    error.clear();
                    return Fail(where, Quoted(key) + " must be " + OwnFieldShape(*own->type));
                }
            } else {
                return Fail(where, "unknown key " + Quoted(key));
            }
        }
        // Applied before the entry's own components are added, so "CLASS#2" counts the prefab's
        // components and not those this entry brings.
        if (set && !ApplySet(*set, object, where)) return false;
        if (inner) {
            // Objects inside the instance take the keys an object entry takes: pose, components, children.
            simdjson::dom::object byPath;
            if (inner->get_object().get(byPath)) return Fail(where, "\"objects\" must map paths to objects");
            // Entries apply in file order, so a later one can name a child that an earlier one
            // added.
            for (auto entry : byPath) {
                GameObject* child = object.Find(entry.key);
                if (!child) return Fail(where, "\"objects\": no object " + Quoted(entry.key) + " inside it");
                simdjson::dom::object keys;
                if (entry.value.get_object().get(keys))
                    return Fail(where, "\"objects\" entries must be objects");
                const std::string childPath = std::string(path) + "/" + std::string(entry.key);
                Where childWhere{nullptr, Where::Kind::Object, childPath};
                if (!ReadObjectKeys(keys, *child, childWhere, false)) return false;
            }
        }
        if (components) {
            simdjson::dom::array list;
            if (components->get_array().get(list)) return Fail(where, "\"components\" must be an array");
            // New components are added to those the object has from its prefab; none is replaced.
            object.m_components.reserve(object.m_components.size() + list.size());
            for (Element c : list) {
                if (!ReadComponent(c, object, where)) return false;
            }
        }
        if (children) {
            simdjson::dom::array list;
            if (children->get_array().get(list)) return Fail(where, "\"children\" must be an array");
            object.m_children.reserve(object.m_children.size() + list.size());
            for (Element c : list) {
                auto child = ReadObject(c, &object, path);
                if (!child) return false;
                object.m_children.push_back(std::move(child));
            }
        }
        return true;
    }

    // Runs ReadObjectKeys twice on one object, first with the root of the prefab file and then
    // with the entry that instances it, so the entry has the last word.
    std::unique_ptr<GameObject> ReadInstance(const simdjson::dom::object& o, Element prefabName,
                                             GameObject* parent, std::string_view prefix) {
        std::string_view name;
        Element nameElement;
        if (!o.at_key("name").get(nameElement)) {
            if (nameElement.type() != ElementType::STRING) {
                return Fail("object " + Quoted(prefix), "an object's \"name\" must be a string"), nullptr;
            }
            name = Text(nameElement);
        }
        std::string path(prefix);
        if (!prefix.empty() && prefix.back() != ':') path += '/';
        const std::string contextPath = path + std::string(name.empty() ? "?" : name);
        Where context{nullptr, Where::Kind::Object, contextPath};
        if (prefabName.type() != ElementType::STRING)
            return Fail(context, "\"prefab\" must be a string"), nullptr;
        Document* prefab = LoadPrefab(Text(prefabName), context);
        if (!prefab) return nullptr;
        // Sixteen prefabs may be open inside one another; the seventeenth fails. A prefab that
        // instances itself is found in the map each time, so this test is what ends the recursion.
        if (prefabNesting >= kMaxPrefabNesting) {
            return Fail(context, "prefabs nested deeper than " + std::to_string(kMaxPrefabNesting) +
                                     " (does a prefab instance itself?)"),
                   nullptr;
        }
        // The prefab's own objects are read as its file says; the instance's keys after, as the scene says.
        const std::string* was = file;
        // Saved because instances nest: after an inner one is read, "./" has to mean the outer
        // instance again.
        GameObject* outerRoot = instanceRoot;
        file = &prefab->file;
        ++prefabNesting;
        std::unique_ptr<GameObject> object;
        {
            simdjson::dom::object root;
            Element rootName;
            if (prefab->root.get_object().get(root) || root.at_key("name").get(rootName) ||
                rootName.type() != ElementType::STRING) {
                Fail("prefab", "a prefab file holds one object with a \"name\" string");
            } else {
                if (name.empty()) name = Text(rootName);
                path += std::string(name);
                object = std::make_unique<GameObject>(world, std::string(name));
                object->m_parent = parent;
                // Set before the keys are read, as each queued path records it. It stays set for
                // the second pass, so "./" in the entry's own keys also starts at this instance.
                instanceRoot = object.get();
                Where where{nullptr, Where::Kind::Object, path};
                if (!ReadObjectKeys(root, *object, where, false)) object.reset();
            }
        }
        // The prefab's own part is done, so depth and file go back before the entry's keys are
        // read. Errors there name the file that holds the entry, and prefabs among its children
        // count from the outer depth.
        --prefabNesting;
        file = was;
        if (object) {
            Where where{nullptr, Where::Kind::Object, path};
            if (!ReadObjectKeys(o, *object, where, true)) object.reset();
        }
        instanceRoot = outerRoot;
        return object;
    }

    // "./Gun" loses its first two characters and is searched from base. Other paths go to the
    // scene-wide lookup, even when they were read inside a prefab.
    GameObject* Lookup(std::string_view path, GameObject* base) const {
        if (IsRelative(path) && base) {
            if (path == ".") return base;
            return base->Find(path.substr(2));
        }
        return Lookup(path);
    }

    static void Index(std::vector<Named>& index, const std::vector<std::unique_ptr<GameObject>>& objects) {
        index.reserve(objects.size());
        for (const auto& o : objects)
            index.push_back({o->m_name, o.get()});
        std::stable_sort(index.begin(), index.end(),
                         [](const Named& a, const Named& b) { return a.name < b.name; });
    }
    // The index is built once and not refreshed. Fragments read after the first lookup add objects
    // below existing ones and no new roots, so it stays complete.
    void IndexNames() const {
        if (namesIndexed) return;
        namesIndexed = true;
        Index(rootByName, roots);
        Index(templateByName, templates);
    }
    /// The first of equal names wins, as a path lookup in the live scene would find it.
    static GameObject* FindNamed(const std::vector<Named>& index, std::string_view name) {
        // lower_bound stops at the first name not less than the one sought, which may be a
        // different name or the end, so both are tested.
        auto it = std::lower_bound(index.begin(), index.end(), name,
                                   [](const Named& a, std::string_view n) { return a.name < n; });
        return it != index.end() && it->name == name ? it->object : nullptr;
    }

    GameObject* Lookup(std::string_view path) const {
        IndexNames();
        // An id is matched whole: "#door/handle" looks for an id of exactly that text, not for a
        // child of "#door".
        if (!path.empty() && path.front() == '#') {
            auto it = byId.find(std::string(path.substr(1)));
            return it == byId.end() ? nullptr : it->second;
        }
        const auto* roots = &rootByName;
        constexpr std::string_view kTemplates = "templates:";
        if (path.starts_with(kTemplates)) {
            roots = &templateByName;
            path.remove_prefix(kTemplates.size());
        }
        // For "templates:Enemy/Gun" the prefix is gone by now and the slash is at 5: "Enemy" comes
        // from the index and "Gun" is searched below it. Without a slash substr takes the whole
        // path and the root is the answer.
        std::size_t slash = path.find('/');
        GameObject* root = FindNamed(*roots, path.substr(0, slash));
        if (!root || slash == std::string_view::npos) return root;
        return root->Find(path.substr(slash + 1));
    }

    // Checks object, class, component and operation in that order, so a misspelt name is reported
    // at load and not when the call is made.
    bool ResolveCall(const PendingCall& pending) {
        Call& call = *pending.call;
        GameObject* target = Lookup(pending.path, pending.base);
        if (!target) return FailAt(pending.where, "call target " + Quoted(pending.path) + " names no object");
        const ClassInfo* info = world.Classes().Find(call.component);
        if (!info) return FailAt(pending.where, "unknown class " + Quoted(call.component));
        bool present = false;
        for (const auto& c : target->m_components)
            present = present || &c->Class() == info;
        if (!present)
            return FailAt(pending.where, Quoted(pending.path) + " has no " + call.component + " component");
        const OpDesc* op = info->FindOp(call.op);
        if (!op) return FailAt(pending.where, call.component + " has no operation " + Quoted(call.op));
        call.target = target;
        if (pending.args) {
            // The list form: one value per argument, each of the operation's own kind.
            const std::vector<OpDesc::Arg> params = op->Params();
            simdjson::dom::array list;
            if (pending.args->get_array().get(list)) return FailAt(pending.where, "\"args\" must be a list");
            // Must come before the loop, which indexes params and values by position in the list.
            if (list.size() != params.size())
                return FailAt(pending.where, "operation " + Quoted(call.op) + " takes " + ArgNames(params) +
                                                 ", got " + std::to_string(list.size()) +
                                                 " values in \"args\"");
            std::vector<OpArg> values(params.size());
            std::size_t i = 0;
            for (Element value : list) {
                if (!ReadArg(params[i], value, values[i]))
                    return FailAt(pending.where, "operation " + Quoted(call.op) + ": args[" +
                                                     std::to_string(i) + "] must be " +
                                                     std::string(ArgName(params[i])) + ", got " +
                                                     JsonTypeName(value));
                ++i;
            }
            // An operation with an empty params takes its value from call.arg, so "args": [5] ends
            // up as "arg": 5 would.
            if (op->params.empty()) {
                if (!values.empty()) call.arg = values.front();
            } else {
                call.args = std::move(values);
            }
            return true;
        }
        const std::optional<Element>& arg = pending.arg;
        auto mismatch = [&] {
            return FailAt(pending.where,
                          "operation " + Quoted(call.op) + " takes " + ArgNames(op->Params()) +
                              (arg ? std::string(", got ") + JsonTypeName(*arg) : ", got none"));
        };
        // An operation with a params list gets its values through "args" alone; a single "arg", or
        // none, is a mismatch.
        if (!op->params.empty()) return mismatch();
        if (op->arg == OpDesc::Arg::None) {
            if (arg && !arg->is_null()) return mismatch();
            call.arg = std::monostate{};
            return true;
        }
        if (!arg || !ReadArg(op->arg, *arg, call.arg)) return mismatch();
        return true;
    }

    // One argument of the operation's kind; false when the value is of another kind or out of range.
    static bool ReadArg(OpDesc::Arg kind, Element value, OpArg& out) {
        switch (kind) {
        case OpDesc::Arg::None:
            if (!value.is_null()) return false;
            out = std::monostate{};
            return true;
        case OpDesc::Arg::Int: {
            std::int64_t v = 0;
            // Nothing is converted: 2.0 is a double and 3000000000 does not fit an int, so both
            // are refused. A float argument is wider and takes the integer 2 as 2.0.
            if (value.type() != ElementType::INT64 || value.get_int64().get(v) || v < INT32_MIN ||
                v > INT32_MAX)
                return false;
            out = static_cast<int>(v);
            return true;
        }
        case OpDesc::Arg::Float:
            if (!IsFloat(value)) return false;
            out = static_cast<float>(Number(value));
            return true;
        case OpDesc::Arg::Bool: {
            bool v = false;
            if (value.get_bool().get(v)) return false;
            out = v;
            return true;
        }
        case OpDesc::Arg::String:
            if (value.type() != ElementType::STRING) return false;
            out = std::string(Text(value));
            return true;
        }
        return false;
    }

    // Entries go in the order they were queued. A reference given by a prefab and again by its
    // instance has two entries, and both paths must name an object.
    bool Resolve() {
        for (const PendingRef& pending : refs) {
            GameObject* target = Lookup(pending.path, pending.base);
            if (!target)
                return FailAt(pending.where, "reference " + Quoted(pending.path) + " names no object");
            if (pending.type->kind == FieldKind::ObjectRef) {
                pending.ref->Reset(target);
                continue;
            }
            Component* component = pending.type->findOn(*target);
            if (!component) {
                return FailAt(pending.where, Quoted(pending.path) + " has no " +
                                                 pending.type->refClass().name + " component");
            }
            pending.ref->Reset(component);
        }
        for (const PendingCall& pending : calls) {
            if (!ResolveCall(pending)) return false;
        }
        return true;
    }

    // Runs after Resolve, so Validate sees bound references. The first invalid component in file
    // order ends the build.
    bool ValidateComponents() {
        std::string message;
        for (Component* component : placed) {
            if (component->Validate(message)) continue;
            const GameObject& object = component->gameObject();
            const GameObject* top = &object;
            // Climbs to the root, because only membership in templates tells a template from a
            // scene object. The prefix then makes the message match the way paths are written in
            // the file. This happens on failure alone.
            while (top->Parent())
                top = top->Parent();
            bool isTemplate = false;
            for (const auto& t : templates)
                isTemplate = isTemplate || t.get() == top;
            std::string where = "object " + Quoted((isTemplate ? "templates:" : "") + object.Path()) +
                                ": component " + Quoted(component->Class().name);
            return Fail(where, message.empty() ? std::string("invalid") : message);
        }
        return true;
    }

    static std::string DepthMessage() {
        return "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    }

    // The resulting element points into p, so p has to live as long as it is used. The allocation
    // comes first because it sets the depth limit for the parse.
    bool Parse(simdjson::dom::parser& p, const std::string& text, Element& out, const char* what) {
        // The parser enforces the depth limit itself; no separate pass over the text.
        if (p.allocate(text.size(), kMaxJsonDepth) != simdjson::SUCCESS) return Fail(what, "out of memory");
        auto code = p.parse(text).get(out);
        if (!code) return true;
        if (code == simdjson::DEPTH_ERROR) return Fail(what, DepthMessage());
        // The fast parser gives no position; the slower one finds it for the message. Rare path.
        const JsonErrorPlace place = FindJsonError(text);
        if (!place.found) return Fail("malformed JSON", simdjson::error_message(code));
        return Fail(ScenePlace(place), place.message);
    }

    /// Adds a content source's fragment: children under named objects and field values set on them.
    bool ReadFragment(Document& fragment) {
        file = &fragment.file;
        Element doc;
        if (!Parse(fragment.parser, fragment.text, doc, "content")) return false;
        simdjson::dom::object top;
        if (doc.get_object().get(top)) return Fail("content", "a fragment must be a JSON object");
        for (auto field : top) {
            simdjson::dom::object byPath;
            if ((field.key != "children" && field.key != "set") || field.value.get_object().get(byPath)) {
                return Fail("content", "unknown key " + Quoted(field.key));
            }
            for (auto entry : byPath) {
                // Looked up at once and not queued, so a fragment can name objects of the scene or
                // of an earlier fragment, but none that a later fragment adds.
                GameObject* target = Lookup(entry.key);
                Where where{nullptr, Where::Kind::Object, entry.key};
                if (!target) return Fail(where, "names no object of the scene");
                if (field.key == "set") {
                    if (!ApplySet(entry.value, *target, where)) return false;
                    continue;
                }
                simdjson::dom::array list;
                if (entry.value.get_array().get(list)) return Fail(where, "expected a list of objects");
                for (Element c : list) {
                    auto child = ReadObject(c, target, entry.key);
                    if (!child) return false;
                    target->m_children.push_back(std::move(child));
                }
            }
        }
        file = &data.file;
        return true;
    }

    bool ReadContent(Element names) {
        simdjson::dom::array list;
        if (names.get_array().get(list)) return Fail("scene", "\"content\" must be a list of names");
        for (Element name : list) {
            // The type is tested first, so a number in the list leads to the message below and not
            // to a search for an empty name.
            const SceneContent* source =
                name.type() == ElementType::STRING ? world.FindSceneContent(Text(name)) : nullptr;
            if (!source) {
                return Fail("scene",
                            "\"content\": no content source " +
                                (name.type() == ElementType::STRING ? Quoted(Text(name)) : "of that type"));
            }
            std::vector<SceneFragment> parts;
            std::string why;
            if (!(*source)(parts, why)) {
                // The source names its own files.
                if (error.empty()) error = why;
                return false;
            }
            for (SceneFragment& part : parts) {
                // The text moves into a document that stays in fragments, because queued paths and
                // arguments still point into it after this loop.
                auto doc = std::make_unique<Document>();
                doc->file = std::move(part.file);
                doc->text = std::move(part.text);
                fragments.push_back(std::move(doc));
                if (!ReadFragment(*fragments.back())) return false;
            }
        }
        return true;
    }

    bool Build() {
        Element doc;
        if (!Parse(parser, data.text, doc, "scene")) return false;
        simdjson::dom::object top;
        if (doc.get_object().get(top)) return Fail("scene", "the file must hold a JSON object");
        // Collected first, so "templates" may stand before "objects" in the file. The value of
        // "scene" is accepted without being read.
        std::optional<Element> objects, templateList, content;
        for (auto field : top) {
            if (field.key == "objects") {
                objects = field.value;
            } else if (field.key == "templates") {
                templateList = field.value;
            } else if (field.key == "content") {
                content = field.value;
            } else if (field.key != "scene") {
                return Fail("scene", "unknown key " + Quoted(field.key));
            }
        }
        auto readList = [&](const char* key, const std::optional<Element>& list,
                            std::vector<std::unique_ptr<GameObject>>& out, const std::string& prefix) {
            if (!list) return true;
            simdjson::dom::array a;
            if (list->get_array().get(a)) return Fail("scene", Quoted(key) + " must be an array");
            out.reserve(a.size());
            for (Element j : a) {
                auto object = ReadObject(j, nullptr, prefix);
                if (!object) return false;
                out.push_back(std::move(object));
            }
            return true;
        };
        // The first failure skips the rest, and the order matters: content looks up names, which
        // needs both lists complete; Resolve needs the objects that fragments add; validation
        // needs the references bound.
        return readList("objects", objects, roots, "") &&
               readList("templates", templateList, templates, "templates:") &&
               (!content || ReadContent(*content)) && Resolve() && ValidateComponents();
    }
};

SceneBuilder::SceneBuilder(World& world, const SceneData& data)
    : m_impl(std::make_unique<Impl>(world, data)) {}
SceneBuilder::~SceneBuilder() = default;

// On success error is left as it was; on failure it gets the first message recorded.
bool SceneBuilder::Build(std::string& error) {
    bool ok = m_impl->Build();
    if (!ok) {
        error = m_impl->error;
        // Nothing was woken, so dropping the objects calls no hooks.
        m_impl->roots.clear();
        m_impl->templates.clear();
    }
    return ok;
}

// Ownership moves but the objects stay where they are in memory, so the pointers bound by Resolve
// still hold. The templates and new roots are in the world before the first root is woken, so code
// run by waking can find them.
void SceneBuilder::Commit() {
    World& world = m_impl->world;
    for (auto& t : m_impl->templates) {
        // Templates go to a list of their own, marked dormant, and the waking loop below covers
        // only roots.
        t->m_dormant = true;
        world.m_templates.push_back(std::move(t));
    }
    std::size_t first = world.m_roots.size();
    for (auto& r : m_impl->roots)
        world.m_roots.push_back(std::move(r));
    m_impl->roots.clear();
    m_impl->templates.clear();
    // Index loop: waking may create new roots, which wake themselves.
    std::size_t last = world.m_roots.size();
    // With 3 roots in the world before and 2 new ones, first is 3 and last is 5, so roots 3 and 4
    // are woken here and those appended from 5 on are not. The second bound covers a list that got
    // shorter while waking.
    for (std::size_t i = first; i < last && i < world.m_roots.size(); ++i)
        world.m_roots[i]->PropagateActive(true);
}

} // namespace engine
