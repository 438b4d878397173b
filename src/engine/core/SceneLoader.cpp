#include "engine/core/SceneLoader.h"

#include "engine/core/Files.h"
#include "engine/core/JsonDepth.h"
#include "engine/core/JsonError.h"
#include "engine/core/World.h"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <optional>
#include <simdjson.h>
#include <sstream>
#include <unordered_map>

namespace engine {

bool ReadSceneFile(const std::string& file, SceneData& out, std::string& error) {
    if (!ReadWholeFile(file, out.text, error, "scene file")) return false;
    out.file = file;
    return true;
}

namespace {

using Element = simdjson::dom::element;
using ElementType = simdjson::dom::element_type;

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
    if (auto code = std::move(result).get(out)) out = T{};
}

bool IsNumber(Element j) {
    auto t = j.type();
    return t == ElementType::INT64 || t == ElementType::UINT64 || t == ElementType::DOUBLE;
}

double Number(Element j) {
    double v = 0;
    Take(j.get_double(), v);
    return v;
}

std::string_view Text(Element j) {
    std::string_view v;
    Take(j.get_string(), v);
    return v;
}

// A number a float field can hold; converting one beyond float range is undefined.
bool IsFloat(Element j) {
    return IsNumber(j) && std::fabs(Number(j)) <= FLT_MAX;
}

bool ReadVec3(Element j, Vec3& out) {
    simdjson::dom::array a;
    if (j.get_array().get(a) || a.size() != 3) return false;
    float v[3];
    int i = 0;
    for (Element e : a) {
        if (!IsFloat(e)) return false;
        v[i++] = static_cast<float>(Number(e));
    }
    out = {v[0], v[1], v[2]};
    return true;
}

/// Where in the file a value sits; only turned into text when something is wrong.
struct Where {
    const Where* parent = nullptr;
    enum class Kind { Object, Component, Field, Index, Member, Text } kind = Kind::Text;
    std::string_view name;
    std::size_t index = 0;

    std::string Str() const {
        std::string out = parent ? parent->Str() : std::string();
        switch (kind) {
        case Kind::Object:
            return "object " + Quoted(name);
        case Kind::Component:
            return out + ": component " + Quoted(name);
        case Kind::Field:
            return out + ": field " + Quoted(name);
        case Kind::Index:
            return out + "[" + std::to_string(index) + "]";
        case Kind::Member:
            return out + "." + std::string(name);
        case Kind::Text:
            return out.empty() ? std::string(name) : out + ": " + std::string(name);
        }
        return out;
    }
};

const FieldDesc* OwnField(std::string_view key) {
    for (const FieldDesc& f : GameObject::OwnFields()) {
        if (f.name == key) return &f;
    }
    return nullptr;
}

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
    std::string object, component, field;
    bool nextIsObject = false, nextIsComponent = false;
    for (std::size_t i = 0; i < place.levels.size(); ++i) {
        const auto& level = place.levels[i];
        if (level.isArray) continue;
        if (nextIsObject) {
            object += (object.empty() ? "" : "/") + (level.name.empty() ? "?" : level.name);
            component.clear();
            field.clear();
        } else if (nextIsComponent) {
            component = level.type.empty() ? "?" : level.type;
            field = level.key;
        } else if (!component.empty() && field.empty()) {
            field = level.key;
        }
        const bool inArray = i + 1 < place.levels.size() && place.levels[i + 1].isArray;
        nextIsObject = inArray && (level.key == "objects" || level.key == "templates" || level.key == "children");
        nextIsComponent = inArray && level.key == "components";
        if (!nextIsObject && !nextIsComponent && component.empty() && !object.empty()) field = level.key;
    }
    if (object.empty()) return "malformed JSON";
    std::string out = "object " + Quoted(object);
    if (!component.empty()) out += ": component " + Quoted(component);
    if (!field.empty()) out += ": field " + Quoted(field);
    return out;
}

} // namespace

struct SceneBuilder::Impl {
    World& world;
    const SceneData& data;
    simdjson::dom::parser parser;
    std::vector<std::unique_ptr<GameObject>> roots;
    std::vector<std::unique_ptr<GameObject>> templates;
    // Root names and ids; deeper paths are walked child by child, so no path string is built per object.
    std::unordered_map<std::string_view, GameObject*> rootByName;
    std::unordered_map<std::string_view, GameObject*> templateByName;
    std::unordered_map<std::string, GameObject*> byId;

    struct PendingRef {
        RefBase* ref;
        const TypeDesc* type;
        std::string_view path;
        std::string where;
    };
    struct PendingCall {
        Call* call;
        std::string_view path;
        std::optional<Element> arg;
        std::string where;
    };
    std::vector<PendingRef> refs;
    std::vector<PendingCall> calls;
    std::vector<Component*> placed; // in file order, validated once everything is resolved
    std::string error;

    Impl(World& w, const SceneData& d) : world(w), data(d) {}

    bool Fail(const std::string& where, const std::string& message) {
        if (error.empty()) error = data.file + ": " + where + ": " + message;
        return false;
    }
    bool Fail(const Where& where, const std::string& message) { return Fail(where.Str(), message); }

    bool ReadValue(Element j, const TypeDesc& type, void* addr, const Where& where) {
        auto wrong = [&] { return Fail(where, "expected " + type.name + ", got " + JsonTypeName(j)); };
        switch (type.kind) {
        case FieldKind::Bool:
            if (j.type() != ElementType::BOOL) return wrong();
            Take(j.get_bool(), *static_cast<bool*>(addr));
            return true;
        case FieldKind::Int: {
            std::int64_t v = 0;
            if (j.type() == ElementType::UINT64) return Fail(where, "integer out of range");
            if (j.type() != ElementType::INT64) return wrong();
            Take(j.get_int64(), v);
            if (v < INT32_MIN || v > INT32_MAX) return Fail(where, "integer out of range");
            *static_cast<int*>(addr) = static_cast<int>(v);
            return true;
        }
        case FieldKind::Float:
            if (!IsNumber(j)) return wrong();
            if (!IsFloat(j)) return Fail(where, "number out of range for a float (at most 3.4e38 in size)");
            *static_cast<float*>(addr) = static_cast<float>(Number(j));
            return true;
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
            refs.push_back({static_cast<RefBase*>(addr), &type, Text(j), where.Str()});
            return true;
        case FieldKind::Call: {
            simdjson::dom::object o;
            if (j.get_object().get(o)) return wrong();
            auto* call = static_cast<Call*>(addr);
            std::string_view target, component, op;
            std::optional<Element> arg;
            for (auto field : o) {
                if (field.key == "target" && field.value.type() == ElementType::STRING) {
                    target = Text(field.value);
                } else if (field.key == "component" && field.value.type() == ElementType::STRING) {
                    component = Text(field.value);
                } else if (field.key == "op" && field.value.type() == ElementType::STRING) {
                    op = Text(field.value);
                } else if (field.key == "arg") {
                    arg = field.value;
                } else if (field.key != "target" && field.key != "component" && field.key != "op") {
                    return Fail(where, "unknown key " + Quoted(field.key) + " in a call");
                }
            }
            if (target.empty() || component.empty() || op.empty()) {
                return Fail(where, "a call needs \"target\", \"component\" and \"op\" strings");
            }
            call->component.assign(component);
            call->op.assign(op);
            calls.push_back({call, target, arg, where.Str()});
            return true;
        }
        case FieldKind::List: {
            simdjson::dom::array a;
            if (j.get_array().get(a)) return wrong();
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
        Component& component = object.AttachComponent(info->create(), *info);
        placed.push_back(&component);
        void* self = info->self(&component);
        for (auto field : o) {
            if (field.key == "type") continue;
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
        return true;
    }

    std::unique_ptr<GameObject> ReadObject(Element j, GameObject* parent, const std::string& prefix) {
        auto context = [&] { return prefix.empty() ? std::string("objects") : "object " + Quoted(prefix); };
        simdjson::dom::object o;
        if (j.get_object().get(o)) return Fail(context(), "an object entry must be a JSON object"), nullptr;
        Element nameElement;
        if (o.at_key("name").get(nameElement) || nameElement.type() != ElementType::STRING) {
            return Fail(context(), "an object needs a \"name\" string"), nullptr;
        }
        std::string_view objectName = Text(nameElement);
        std::string path = prefix;
        if (!prefix.empty() && prefix.back() != ':') path += '/';
        path += objectName;
        Where where{nullptr, Where::Kind::Object, path};
        auto object = std::make_unique<GameObject>(world, std::string(objectName));
        object->m_parent = parent;
        if (!parent) {
            // The first of equal names wins, as a path lookup in the live scene would find it.
            (prefix.empty() ? rootByName : templateByName).emplace(object->m_name, object.get());
        }

        std::optional<Element> components, children;
        for (auto field : o) {
            std::string_view key = field.key;
            Element value = field.value;
            if (key == "name") continue;
            if (key == "components") {
                components = value;
            } else if (key == "children") {
                children = value;
            } else if (key == "id") {
                if (value.type() != ElementType::STRING)
                    return Fail(where, "\"id\" must be a string"), nullptr;
                if (!byId.emplace(std::string(Text(value)), object.get()).second) {
                    return Fail(where, "duplicate id " + Quoted(Text(value))), nullptr;
                }
            } else if (const FieldDesc* own = OwnField(key)) {
                if (!ReadValue(value, *own->type, own->address(object.get()), where)) {
                    // The object's own keys say what they take in their own words.
                    error.clear();
                    return Fail(where, Quoted(key) + " must be " + OwnFieldShape(*own->type)), nullptr;
                }
            } else {
                return Fail(where, "unknown key " + Quoted(key)), nullptr;
            }
        }
        if (components) {
            simdjson::dom::array list;
            if (components->get_array().get(list))
                return Fail(where, "\"components\" must be an array"), nullptr;
            object->m_components.reserve(list.size());
            for (Element c : list) {
                if (!ReadComponent(c, *object, where)) return nullptr;
            }
        }
        if (children) {
            simdjson::dom::array list;
            if (children->get_array().get(list)) return Fail(where, "\"children\" must be an array"), nullptr;
            object->m_children.reserve(list.size());
            for (Element c : list) {
                auto child = ReadObject(c, object.get(), path);
                if (!child) return nullptr;
                object->m_children.push_back(std::move(child));
            }
        }
        return object;
    }

    GameObject* Lookup(std::string_view path) const {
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
        std::size_t slash = path.find('/');
        auto it = roots->find(path.substr(0, slash));
        if (it == roots->end()) return nullptr;
        if (slash == std::string_view::npos) return it->second;
        return it->second->Find(path.substr(slash + 1));
    }

    bool ResolveCall(const PendingCall& pending) {
        Call& call = *pending.call;
        GameObject* target = Lookup(pending.path);
        if (!target) return Fail(pending.where, "call target " + Quoted(pending.path) + " names no object");
        const ClassInfo* info = world.Classes().Find(call.component);
        if (!info) return Fail(pending.where, "unknown class " + Quoted(call.component));
        bool present = false;
        for (const auto& c : target->m_components)
            present = present || &c->Class() == info;
        if (!present)
            return Fail(pending.where, Quoted(pending.path) + " has no " + call.component + " component");
        const OpDesc* op = info->FindOp(call.op);
        if (!op) return Fail(pending.where, call.component + " has no operation " + Quoted(call.op));
        call.target = target;
        const std::optional<Element>& arg = pending.arg;
        auto mismatch = [&] {
            return Fail(pending.where, "operation " + Quoted(call.op) + " takes " +
                                           std::string(ArgName(op->arg)) +
                                           (arg ? std::string(", got ") + JsonTypeName(*arg) : ", got none"));
        };
        switch (op->arg) {
        case OpDesc::Arg::None:
            if (arg && !arg->is_null()) return mismatch();
            call.arg = std::monostate{};
            return true;
        case OpDesc::Arg::Int: {
            std::int64_t v = 0;
            if (!arg || arg->type() != ElementType::INT64 || arg->get_int64().get(v) || v < INT32_MIN ||
                v > INT32_MAX) {
                return mismatch();
            }
            call.arg = static_cast<int>(v);
            return true;
        }
        case OpDesc::Arg::Float:
            if (!arg || !IsFloat(*arg)) return mismatch();
            call.arg = static_cast<float>(Number(*arg));
            return true;
        case OpDesc::Arg::Bool: {
            bool v = false;
            if (!arg || arg->get_bool().get(v)) return mismatch();
            call.arg = v;
            return true;
        }
        case OpDesc::Arg::String:
            if (!arg || arg->type() != ElementType::STRING) return mismatch();
            call.arg = std::string(Text(*arg));
            return true;
        }
        return mismatch();
    }

    bool Resolve() {
        for (const PendingRef& pending : refs) {
            GameObject* target = Lookup(pending.path);
            if (!target) return Fail(pending.where, "reference " + Quoted(pending.path) + " names no object");
            if (pending.type->kind == FieldKind::ObjectRef) {
                pending.ref->Reset(target);
                continue;
            }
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

    bool ValidateComponents() {
        std::string message;
        for (Component* component : placed) {
            if (component->Validate(message)) continue;
            const GameObject& object = component->gameObject();
            const GameObject* top = &object;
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

    bool Build() {
        Element doc;
        if (std::string why; !JsonDepthWithin(data.text, why)) return Fail("scene", why);
        if (auto code = parser.parse(data.text).get(doc)) {
            // The fast parser gives no position; the slower one finds it for the message. Rare path.
            const JsonErrorPlace place = FindJsonError(data.text);
            if (!place.found) return Fail("malformed JSON", simdjson::error_message(code));
            return Fail(ScenePlace(place), place.message);
        }
        simdjson::dom::object top;
        if (doc.get_object().get(top)) return Fail("scene", "the file must hold a JSON object");
        std::optional<Element> objects, templateList;
        for (auto field : top) {
            if (field.key == "objects") {
                objects = field.value;
            } else if (field.key == "templates") {
                templateList = field.value;
            } else if (field.key != "scene") {
                return Fail("scene", "unknown key " + Quoted(field.key));
            }
        }
        auto readList = [&](const char* key, const std::optional<Element>& list,
                            std::vector<std::unique_ptr<GameObject>>& out, const std::string& prefix) {
            if (!list) return true;
            simdjson::dom::array a;
            if (list->get_array().get(a)) return Fail("scene", Quoted(key) + " must be an array");
            for (Element j : a) {
                auto object = ReadObject(j, nullptr, prefix);
                if (!object) return false;
                out.push_back(std::move(object));
            }
            return true;
        };
        return readList("objects", objects, roots, "") &&
               readList("templates", templateList, templates, "templates:") && Resolve() &&
               ValidateComponents();
    }
};

SceneBuilder::SceneBuilder(World& world, const SceneData& data)
    : m_impl(std::make_unique<Impl>(world, data)) {}
SceneBuilder::~SceneBuilder() = default;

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

void SceneBuilder::Commit() {
    World& world = m_impl->world;
    for (auto& t : m_impl->templates) {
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
    for (std::size_t i = first; i < last && i < world.m_roots.size(); ++i)
        world.m_roots[i]->PropagateActive(true);
}

} // namespace engine
