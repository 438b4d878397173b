/*
 * Turns scene text into live objects in two stages, and copies objects that already exist. Build
 * parses the JSON, creates objects and components, and queues references and calls until every
 * object is known; then it resolves them by path. Nothing reaches the world until Commit, which
 * must follow a successful Build: it moves the objects over and wakes the roots, while templates
 * stay dormant. Copy clones a tree field by field and then redirects references that pointed
 * inside the original to their counterparts in the clone.
 */
#include "platform/SceneLoader.h"

#include "platform/World.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <unordered_map>

namespace engine {

using Json = nlohmann::json;

// If the file cannot be opened, only the error is set and the output stays as it was.
bool ReadSceneFile(const std::string& file, SceneData& out, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file + ": cannot open the scene file";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out.file = file;
    out.text = std::move(buffer).str();
    return true;
}

namespace {

const char* JsonTypeName(const Json& j) {
    switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "int";
    case Json::value_t::number_float: return "float";
    default: return "value";
    }
}

// Adds quotes without escaping what is inside, which suits messages but not JSON output.
std::string Quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    out += s;
    out += '"';
    return out;
}

// Writes the output only after all three elements have passed, so a failed read leaves it
// unchanged.
bool ReadVec3(const Json& j, Vec3& out) {
    if (!j.is_array() || j.size() != 3) return false;
    for (const Json& e : j) {
        if (!e.is_number()) return false;
    }
    out = {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
    return true;
}

} // namespace

struct SceneBuilder::Impl {
    World& world;
    // Held by reference, so the scene data must stay alive while the builder uses it.
    const SceneData& data;
    std::vector<std::unique_ptr<GameObject>> roots;
    std::vector<std::unique_ptr<GameObject>> templates;
    // Finds objects by full path, by "#" plus id, and for templates by a path that starts with
    // "templates:".
    std::unordered_map<std::string, GameObject*> byPath;

    // A reference field waiting for its target. The raw address stays good because a list gets its
    // final size before its elements are read.
    struct PendingRef {
        RefBase* ref;
        const TypeDesc* type;
        std::string path;
        std::string where;
    };
    struct PendingCall {
        Call* call;
        std::string path;
        // Points into the parsed document, so calls must be resolved while Build still holds that
        // document. Null means that no argument was given.
        const Json* arg;
        std::string where;
    };
    std::vector<PendingRef> refs;
    std::vector<PendingCall> calls;
    std::string error;

    Impl(World& w, const SceneData& d) : world(w), data(d) {}

    // Keeps the first error only, and returns false so that a caller can report and leave in one
    // statement.
    bool Fail(const std::string& where, const std::string& message) {
        if (error.empty()) error = data.file + ": " + where + ": " + message;
        return false;
    }

    // Reads one JSON value into the storage at addr, which must hold the C++ type that the
    // descriptor names. Lists and structs recurse and extend the location text: the third element
    // of "stops" is reported as "stops[2]", and its field "at" as "stops[2].at".
    bool ReadValue(const Json& j, const TypeDesc& type, void* addr, const std::string& where) {
        auto wrong = [&] { return Fail(where, "expected " + type.name + ", got " + JsonTypeName(j)); };
        switch (type.kind) {
        case FieldKind::Bool:
            if (!j.is_boolean()) return wrong();
            *static_cast<bool*>(addr) = j.get<bool>();
            return true;
        case FieldKind::Int: {
            if (!j.is_number_integer()) return wrong();
            auto v = j.get<std::int64_t>();
            // Compared in 64 bits before narrowing, so 3000000000 is reported instead of being cut
            // to an int.
            if (v < INT32_MIN || v > INT32_MAX) return Fail(where, "integer out of range");
            *static_cast<int*>(addr) = static_cast<int>(v);
            return true;
        }
        case FieldKind::Float:
            // Whole numbers are accepted too, so a scene may write 5 for 5.0.
            if (!j.is_number()) return wrong();
            *static_cast<float*>(addr) = j.get<float>();
            return true;
        case FieldKind::Double:
            if (!j.is_number()) return wrong();
            *static_cast<double*>(addr) = j.get<double>();
            return true;
        case FieldKind::String:
            if (!j.is_string()) return wrong();
            *static_cast<std::string*>(addr) = j.get<std::string>();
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
            // Null and the empty string both leave the field as it is, without an error.
            if (j.is_null()) return true;
            if (!j.is_string()) return Fail(where, "expected a path to an object, got " + std::string(JsonTypeName(j)));
            if (j.get_ref<const std::string&>().empty()) return true;
            // Only queued here, because the target may stand later in the file or among the
            // templates.
            refs.push_back({static_cast<RefBase*>(addr), &type, j.get<std::string>(), where});
            return true;
        case FieldKind::Call: {
            if (!j.is_object()) return wrong();
            auto* call = static_cast<Call*>(addr);
            for (const auto& [key, value] : j.items()) {
                // Stray keys are errors, so a misspelt "arg" is reported and not silently dropped.
                if (key != "target" && key != "component" && key != "op" && key != "arg") {
                    return Fail(where, "unknown key " + Quoted(key) + " in a call");
                }
            }
            auto target = j.find("target");
            auto component = j.find("component");
            auto op = j.find("op");
            if (target == j.end() || !target->is_string() || component == j.end() || !component->is_string() ||
                op == j.end() || !op->is_string()) {
                return Fail(where, "a call needs \"target\", \"component\" and \"op\" strings");
            }
            call->component = component->get<std::string>();
            call->op = op->get<std::string>();
            auto arg = j.find("arg");
            // Whether the target has the component, and which argument the operation takes, is
            // checked later in ResolveCall.
            calls.push_back({call, target->get<std::string>(), arg == j.end() ? nullptr : &*arg, where});
            return true;
        }
        case FieldKind::List: {
            if (!j.is_array()) return wrong();
            // Sized once before any element is read, because queued references and calls keep the
            // addresses of elements. An empty array gives an empty list.
            type.resize(addr, j.size());
            for (std::size_t i = 0; i < j.size(); ++i) {
                if (!ReadValue(j[i], *type.element, type.at(addr, i), where + "[" + std::to_string(i) + "]")) {
                    return false;
                }
            }
            return true;
        }
        case FieldKind::Struct: {
            if (!j.is_object()) return wrong();
            // Walks the keys of the JSON, not the fields of the type, so a field the scene omits
            // keeps its default value.
            for (const auto& [key, value] : j.items()) {
                const FieldDesc* field = nullptr;
                for (const FieldDesc& f : type.fields) {
                    if (f.name == key) field = &f;
                }
                if (!field) return Fail(where, "unknown field " + Quoted(key));
                if (!ReadValue(value, *field->type, field->address(addr), where + "." + key)) return false;
            }
            return true;
        }
        }
        // Reached only by a kind that has no case above.
        return Fail(where, "unsupported field type");
    }

    // Creates the component named by "type" and fills its fields. It is attached to the object
    // first, so the fields are read into the instance that stays there and queued addresses remain
    // valid.
    bool ReadComponent(const Json& j, GameObject& object, const std::string& where) {
        if (!j.is_object()) return Fail(where, "a component must be an object");
        auto type = j.find("type");
        if (type == j.end() || !type->is_string()) return Fail(where, "a component needs a \"type\" string");
        const std::string& className = type->get_ref<const std::string&>();
        const ClassInfo* info = world.Classes().Find(className);
        std::string at = where + ": component " + Quoted(className);
        if (!info) return Fail(at, "unknown class");
        // A class may be registered without a factory; it can be looked up but not built from a
        // scene.
        if (!info->create) return Fail(at, "class cannot be placed in a scene");
        Component& component = object.AttachComponent(info->create(), *info);
        // The base address from which the field descriptors compute the place of each field.
        void* self = info->self(&component);
        for (const auto& [key, value] : j.items()) {
            if (key == "type") continue;
            if (key == "enabled") {
                if (!value.is_boolean()) return Fail(at, "\"enabled\" must be a bool");
                // Sets the flag directly, so no enable or disable hook runs while the scene is
                // still being built.
                component.m_enabled = value.get<bool>();
                continue;
            }
            const FieldDesc* field = info->FindField(key);
            if (!field) return Fail(at + ": field " + Quoted(key), "unknown field");
            if (!ReadValue(value, *field->type, field->address(self), at + ": field " + Quoted(key))) return false;
        }
        return true;
    }

    // Builds one object and, depth first, everything below it. A null result means that Fail has
    // recorded the reason, and the partly built subtree is released on the way out.
    std::unique_ptr<GameObject> ReadObject(const Json& j, GameObject* parent, const std::string& prefix) {
        if (!j.is_object()) {
            Fail(prefix.empty() ? "objects" : "object " + Quoted(prefix), "an object entry must be a JSON object");
            return nullptr;
        }
        auto name = j.find("name");
        if (name == j.end() || !name->is_string()) {
            Fail(prefix.empty() ? "objects" : "object " + Quoted(prefix), "an object needs a \"name\" string");
            return nullptr;
        }
        const std::string& objectName = name->get_ref<const std::string&>();
        // An empty prefix or one ending in a colon takes no slash: "Canvas" stays "Canvas", its
        // child "Panel" becomes "Canvas/Panel", and a template "Coin" becomes "templates:Coin".
        std::string path = prefix.empty() || prefix.back() == ':' ? prefix + objectName : prefix + "/" + objectName;
        std::string where = "object " + Quoted(path);
        auto object = std::make_unique<GameObject>(world, objectName);
        object->m_parent = parent;
        // The first object with a path keeps it. A later sibling of the same name is not an error,
        // but needs an id to be referred to.
        byPath.emplace(path, object.get());

        for (const auto& [key, value] : j.items()) {
            // These keys are handled outside the loop, so the object's own values are set before
            // its components and children are read, whatever the order in the file.
            if (key == "name" || key == "components" || key == "children") continue;
            if (key == "tag") {
                // The comma operator records the error and then yields the null pointer to return.
                if (!value.is_string()) return Fail(where, "\"tag\" must be a string"), nullptr;
                object->m_tag = value.get<std::string>();
            } else if (key == "active") {
                if (!value.is_boolean()) return Fail(where, "\"active\" must be a bool"), nullptr;
                object->m_activeSelf = value.get<bool>();
            } else if (key == "id") {
                if (!value.is_string()) return Fail(where, "\"id\" must be a string"), nullptr;
                // Ids share the path table under a leading "#", so a reference to "#door" needs no
                // lookup of its own. Unlike a repeated path, a repeated id stops the build.
                if (!byPath.emplace("#" + value.get<std::string>(), object.get()).second) {
                    return Fail(where, "duplicate id " + Quoted(value.get<std::string>())), nullptr;
                }
            } else if (key == "position" || key == "scale") {
                Vec3 v;
                if (!ReadVec3(value, v)) return Fail(where, Quoted(key) + " must be [x, y, z]"), nullptr;
                (key == "position" ? object->m_localPosition : object->m_localScale) = v;
            } else if (key == "rotation") {
                Vec3 euler;
                if (!ReadVec3(value, euler)) return Fail(where, "\"rotation\" must be Euler angles [x, y, z]"), nullptr;
                object->m_localRotation = Quat::Euler(euler);
            } else {
                return Fail(where, "unknown key " + Quoted(key)), nullptr;
            }
        }
        if (auto components = j.find("components"); components != j.end()) {
            if (!components->is_array()) return Fail(where, "\"components\" must be an array"), nullptr;
            for (const Json& c : *components) {
                if (!ReadComponent(c, *object, where)) return nullptr;
            }
        }
        if (auto children = j.find("children"); children != j.end()) {
            if (!children->is_array()) return Fail(where, "\"children\" must be an array"), nullptr;
            for (const Json& c : *children) {
                // The child gets this object as its parent and the full path as its prefix; one
                // failing child fails the whole scene.
                auto child = ReadObject(c, object.get(), path);
                if (!child) return nullptr;
                object->m_children.push_back(std::move(child));
            }
        }
        return object;
    }

    GameObject* Lookup(const std::string& path) const {
        auto it = byPath.find(path);
        return it == byPath.end() ? nullptr : it->second;
    }

    // Checks a queued call against the class registry and stores its target and typed argument. A
    // wrong name or argument type thus fails while loading and not when the call is first made.
    bool ResolveCall(const PendingCall& pending) {
        Call& call = *pending.call;
        GameObject* target = Lookup(pending.path);
        if (!target) return Fail(pending.where, "call target " + Quoted(pending.path) + " names no object");
        const ClassInfo* info = world.Classes().Find(call.component);
        if (!info) return Fail(pending.where, "unknown class " + Quoted(call.component));
        bool present = false;
        // Compares class descriptors by address, so the component must be of exactly the named
        // class; a derived class does not count.
        for (const auto& c : target->m_components) present = present || &c->Class() == info;
        if (!present) return Fail(pending.where, Quoted(pending.path) + " has no " + call.component + " component");
        const OpDesc* op = info->FindOp(call.op);
        if (!op) return Fail(pending.where, call.component + " has no operation " + Quoted(call.op));
        call.target = target;
        const Json* arg = pending.arg;
        auto mismatch = [&] {
            return Fail(pending.where, "operation " + Quoted(call.op) + " takes " + std::string(ArgName(op->arg)) +
                                           (arg ? std::string(", got ") + JsonTypeName(*arg) : ", got none"));
        };
        switch (op->arg) {
        case OpDesc::Arg::None:
            // An explicit null counts as no argument.
            if (arg && !arg->is_null()) return mismatch();
            call.arg = std::monostate{};
            return true;
        case OpDesc::Arg::Int:
            if (!arg || !arg->is_number_integer()) return mismatch();
            call.arg = arg->get<int>();
            return true;
        case OpDesc::Arg::Float:
            // Takes whole numbers as well, as float fields do.
            if (!arg || !arg->is_number()) return mismatch();
            call.arg = arg->get<float>();
            return true;
        case OpDesc::Arg::Bool:
            if (!arg || !arg->is_boolean()) return mismatch();
            call.arg = arg->get<bool>();
            return true;
        case OpDesc::Arg::String:
            if (!arg || !arg->is_string()) return mismatch();
            call.arg = arg->get<std::string>();
            return true;
        }
        return mismatch();
    }

    // Runs once all roots and templates are in the path table, so references may point forward,
    // across roots or into templates.
    bool Resolve() {
        for (const PendingRef& pending : refs) {
            GameObject* target = Lookup(pending.path);
            if (!target) return Fail(pending.where, "reference " + Quoted(pending.path) + " names no object");
            if (pending.type->kind == FieldKind::ObjectRef) {
                pending.ref->Reset(target);
                continue;
            }
            // The scene names only the object; the descriptor picks the component of the field's
            // type on it.
            Component* component = pending.type->findOn(*target);
            if (!component) {
                return Fail(pending.where,
                            Quoted(pending.path) + " has no " + pending.type->refClass().name + " component");
            }
            pending.ref->Reset(component);
        }
        for (const PendingCall& pending : calls) {
            if (!ResolveCall(pending)) return false;
        }
        return true;
    }

    bool Build() {
        // With exceptions turned off, malformed text gives a discarded value instead of a throw.
        Json doc = Json::parse(data.text, nullptr, false);
        if (doc.is_discarded()) {
            // Parse again with exceptions for the position of the fault; this path is rare.
            try {
                Json again = Json::parse(data.text);
                (void)again;
            } catch (const Json::parse_error& e) {
                // The exception's own text carries the position of the fault.
                return Fail("malformed JSON", e.what());
            }
            return Fail("malformed JSON", "cannot parse");
        }
        if (!doc.is_object()) return Fail("scene", "the file must hold a JSON object");
        for (const auto& [key, value] : doc.items()) {
            // The "scene" key is accepted, but its value is not read here.
            if (key != "scene" && key != "objects" && key != "templates") {
                return Fail("scene", "unknown key " + Quoted(key));
            }
        }
        // Reads one top-level array into the given list. A missing key counts as an empty list, so
        // a scene may leave out either array.
        auto readList = [&](const char* key, std::vector<std::unique_ptr<GameObject>>& out,
                            const std::string& prefix) {
            auto list = doc.find(key);
            if (list == doc.end()) return true;
            if (!list->is_array()) return Fail("scene", Quoted(key) + " must be an array");
            for (const Json& j : *list) {
                auto object = ReadObject(j, nullptr, prefix);
                if (!object) return false;
                out.push_back(std::move(object));
            }
            return true;
        };
        // The order matters: Resolve needs the objects of both lists, and the first failure skips
        // the rest.
        return readList("objects", roots, "") && readList("templates", templates, "templates:") && Resolve();
    }
};

SceneBuilder::SceneBuilder(World& world, const SceneData& data) : m_impl(std::make_unique<Impl>(world, data)) {}
// Defined here because the unique_ptr needs the complete Impl to destroy it.
SceneBuilder::~SceneBuilder() = default;

bool SceneBuilder::Build(std::string& error) {
    bool ok = m_impl->Build();
    if (!ok) {
        // The caller's error text is written only on failure.
        error = m_impl->error;
        // Nothing was woken, so dropping the objects calls no hooks.
        m_impl->roots.clear();
        m_impl->templates.clear();
    }
    return ok;
}

void SceneBuilder::Commit() {
    World& world = m_impl->world;
    for (auto& t : m_impl->templates) {
        // Marked before the move into the world's template list; templates are not woken below,
        // and Copy does not carry the mark over to a clone.
        t->m_dormant = true;
        world.m_templates.push_back(std::move(t));
    }
    std::size_t first = world.m_roots.size();
    // All roots enter the world before the first one wakes, so a hook can already find the others.
    for (auto& r : m_impl->roots) world.m_roots.push_back(std::move(r));
    m_impl->roots.clear();
    m_impl->templates.clear();
    // Index loop: waking may create new roots, which wake themselves.
    std::size_t last = world.m_roots.size();
    // The end was fixed before waking began, so roots added meanwhile are not woken twice. The
    // second bound covers a list that shrinks, and indexing afresh each turn survives a
    // reallocation.
    for (std::size_t i = first; i < last && i < world.m_roots.size(); ++i) world.m_roots[i]->PropagateActive(true);
}

namespace {

using RemapTable = std::unordered_map<const Object*, Object*>;

// Redirects references found in the table and leaves others alone, so a copy still shares whatever
// lies outside the copied tree. Lists and structs are searched recursively, and values of other
// kinds cannot hold references.
void RemapValue(const TypeDesc& type, void* addr, const RemapTable& table) {
    switch (type.kind) {
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef: {
        auto* ref = static_cast<RefBase*>(addr);
        if (auto it = table.find(ref->GetObject()); it != table.end()) ref->Reset(it->second);
        break;
    }
    case FieldKind::Call: {
        auto* call = static_cast<Call*>(addr);
        if (auto it = table.find(call->target.get()); it != table.end()) {
            call->target = static_cast<GameObject*>(it->second);
        }
        break;
    }
    case FieldKind::List: {
        std::size_t n = type.size(addr);
        for (std::size_t i = 0; i < n; ++i) RemapValue(*type.element, type.at(addr, i), table);
        break;
    }
    case FieldKind::Struct:
        for (const FieldDesc& f : type.fields) RemapValue(*f.type, f.address(addr), table);
        break;
    default: break;
    }
}

} // namespace

// Clones first and remaps afterwards. The clone joins the parent's children, or the world's roots
// if there is no parent, and the returned pointer does not own it.
GameObject* SceneBuilder::Copy(World& world, const GameObject& original, Vec3 position, Quat rotation,
                               GameObject* parent) {
    RemapTable table;
    std::vector<Component*> copies;
    // The lambda receives itself as an argument, since a lambda cannot otherwise name itself to
    // recurse.
    auto clone = [&](auto& self, const GameObject& source, GameObject* cloneParent) -> std::unique_ptr<GameObject> {
        auto object = std::make_unique<GameObject>(world, source.m_name);
        object->m_parent = cloneParent;
        object->m_tag = source.m_tag;
        object->m_activeSelf = source.m_activeSelf;
        object->m_localPosition = source.m_localPosition;
        object->m_localRotation = source.m_localRotation;
        object->m_localScale = source.m_localScale;
        // Pairs each original with its copy; components are added the same way, so both kinds of
        // reference can be remapped.
        table.emplace(&source, object.get());
        for (const auto& c : source.m_components) {
            const ClassInfo& info = c->Class();
            // Components about to be destroyed, or without a factory, are not cloned; references
            // to them stay as they were.
            if (c->m_destroyRequested || !info.create) continue;
            Component& copy = object->AttachComponent(info.create(), info);
            copy.m_enabled = c->m_enabled;
            void* dst = info.self(&copy);
            void* src = info.self(c.get());
            // Copies fields as they are, so for now references still point into the original.
            for (const FieldDesc& f : info.fields) f.type->copy(f.address(dst), f.address(src));
            table.emplace(c.get(), &copy);
            copies.push_back(&copy);
        }
        for (const auto& child : source.m_children) {
            if (!child->m_destroyRequested) object->m_children.push_back(self(self, *child, object.get()));
        }
        return object;
    };
    std::unique_ptr<GameObject> root = clone(clone, original, parent);
    // Needs the finished tree: a component in the first child may refer to the second child, which
    // had no copy yet when the first was cloned.
    for (Component* c : copies) {
        void* self = c->Class().self(c);
        for (const FieldDesc& f : c->Class().fields) RemapValue(*f.type, f.address(self), table);
    }
    GameObject* result = root.get();
    if (parent) {
        parent->m_children.push_back(std::move(root));
    } else {
        world.m_roots.push_back(std::move(root));
    }
    // Set after the clone is linked to its parent and before it wakes, so its hooks see the final
    // pose.
    result->SetPose(position, rotation);
    // A copy under an inactive parent is told that its parent is inactive; a root copy has nothing
    // above it and gets true.
    result->PropagateActive(parent ? parent->m_activeInHierarchy : true);
    return result;
}

} // namespace engine
