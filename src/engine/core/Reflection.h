#pragma once

#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Pool.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace engine {

class Component;
struct Contact;
class GameObject;
class Routine;

/// Argument of an operation called by name (buttons, scheduled calls, scripts).
using OpArg = std::variant<std::monostate, int, float, bool, std::string>;

/// A designer-wired call: an operation of a component on a target object, with an optional argument.
struct Call {
    Ref<GameObject> target;
    std::string component;
    std::string op;
    OpArg arg;
    /// The arguments of an operation that takes several; empty otherwise.
    std::vector<OpArg> args;
};

enum class FieldKind : std::uint8_t {
    Bool,
    Int,
    Float,
    Double,
    String,
    Vec3,
    Rotation,
    ObjectRef,
    ComponentRef,
    Call,
    List,
    Struct
};

struct FieldDesc;
struct ClassInfo;
template <class C> ClassInfo& ClassOf();

/// How the loader, template copies and debug views see one field type.
struct TypeDesc {
    FieldKind kind{};
    std::string name;
    void (*copy)(void* dst, const void* src) = nullptr;
    // ComponentRef: the component class and how to find it on an object.
    Component* (*findOn)(GameObject&) = nullptr;
    ClassInfo& (*refClass)() = nullptr;
    // List: element type and access to the vector.
    const TypeDesc* element = nullptr;
    std::size_t (*size)(const void*) = nullptr;
    void (*resize)(void*, std::size_t) = nullptr;
    void* (*at)(void*, std::size_t) = nullptr;
    // Struct: nested fields.
    std::vector<FieldDesc> fields;
};

struct FieldDesc {
    std::string name;
    const TypeDesc* type = nullptr;
    std::function<void*(void*)> address; // from the owner (component as its own class, or struct)
};

struct OpDesc {
    enum class Arg : std::uint8_t { None, Int, Float, Bool, String };
    std::string name;
    Arg arg = Arg::None;
    std::function<void(Component&, const OpArg&)> invoke;
    /// An operation of two or more arguments: their kinds, and the call that takes them all (missing ones
    /// read as empty). `invoke` then passes its one argument first.
    std::vector<Arg> params;
    std::function<void(Component&, const std::vector<OpArg>&)> invokeList;

    /// The kinds of argument the operation takes, in order: none, one, or `params`.
    std::vector<Arg> Params() const {
        return !params.empty() ? params : arg == Arg::None ? std::vector<Arg>{} : std::vector<Arg>{arg};
    }
};

std::string_view ArgName(OpDesc::Arg arg);
/// "string, string, float"; "none" for an operation without arguments.
std::string ArgNames(const std::vector<OpDesc::Arg>& args);

/// Calls an operation found by name (buttons, scripts, scheduled calls).
inline void CallOp(Component& component, const OpDesc& op, const OpArg& arg = {}) {
    op.invoke(component, arg);
}
/// Calls an operation with an argument list: all of an operation of several, else the first (or none).
inline void CallOpWithArgs(Component& component, const OpDesc& op, const std::vector<OpArg>& args) {
    if (op.invokeList)
        op.invokeList(component, args);
    else
        op.invoke(component, args.empty() ? OpArg{} : args.front());
}

/// Everything the engine knows about one component class.
struct ClassInfo {
    std::string name;
    std::function<std::unique_ptr<Component>()> create; // empty for abstract classes
    void* (*self)(Component*) = nullptr;                // Component* to the class's own `this`
    bool hasUpdate = false;
    bool hasLateUpdate = false;
    /// Contact hooks the class overrides, one bit each: collision exit, enter, stay, then trigger exit,
    /// enter, stay. Contacts skip components that would only run the empty default.
    std::uint8_t contactHooks = 0;
    /// Only how an object looks: not built where nothing draws (the headless runner).
    bool look = false;
    std::vector<FieldDesc> fields;
    std::vector<OpDesc> ops;

    const FieldDesc* FindField(std::string_view fieldName) const;
    const OpDesc* FindOp(std::string_view opName) const;
};

template <class T> const TypeDesc& TypeOf();
template <class C> ClassInfo& ClassOf();
/// First component of type T on the object (defined with GameObject).
template <class T> T* FindComponentOn(GameObject& object);

namespace detail {

template <class T> struct IsVector : std::false_type {};
template <class E> struct IsVector<std::vector<E>> : std::true_type { using Element = E; };
template <class T> struct IsRef : std::false_type {};
template <class T> struct IsRef<Ref<T>> : std::true_type { using Target = T; };

/// Fills a field list from a type's one Visit declaration.
template <class Owner> struct FieldCollector {
    std::vector<FieldDesc>* fields;
    template <class T> void Field(std::string_view name, T Owner::*member) {
        fields->push_back({std::string(name), &TypeOf<T>(), [member](void* owner) -> void* {
                               return &(static_cast<Owner*>(owner)->*member);
                           }});
    }
    template <class Fn> void Op(std::string_view, Fn) {}
};

/// How an argument is held while the call runs: a string for a string view.
template <class A>
using StoredArg = std::conditional_t<std::is_same_v<std::remove_cvref_t<A>, std::string_view>, std::string,
                                     std::remove_cvref_t<A>>;

template <class A> constexpr OpDesc::Arg ArgOf() {
    using D = StoredArg<A>;
    if constexpr (std::is_same_v<D, bool>)
        return OpDesc::Arg::Bool;
    else if constexpr (std::is_integral_v<D>)
        return OpDesc::Arg::Int;
    else if constexpr (std::is_floating_point_v<D>)
        return OpDesc::Arg::Float;
    else {
        static_assert(std::is_same_v<D, std::string>,
                      "an operation's arguments are int, float, bool or string");
        return OpDesc::Arg::String;
    }
}

/// Converts a call's argument to the operation's own type; numbers convert to each other.
template <class A> std::remove_cvref_t<A> ArgValue(const OpArg& arg) {
    using D = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<D, std::string>) {
        if (auto* s = std::get_if<std::string>(&arg)) return *s;
        return {};
    } else {
        if (auto* i = std::get_if<int>(&arg)) return static_cast<D>(*i);
        if (auto* f = std::get_if<float>(&arg)) {
            // Saturated: converting a float outside the integer's range is undefined.
            if constexpr (std::is_integral_v<D> && !std::is_same_v<D, bool>) {
                const double v = *f;
                if (v != v) return D{};
                if (v <= static_cast<double>(std::numeric_limits<D>::min()))
                    return std::numeric_limits<D>::min();
                if (v >= static_cast<double>(std::numeric_limits<D>::max()))
                    return std::numeric_limits<D>::max();
            }
            return static_cast<D>(*f);
        }
        if (auto* b = std::get_if<bool>(&arg)) return static_cast<D>(*b);
        return D{};
    }
}

void StartRoutineFromOp(Component& component, std::string_view name, Routine routine);

template <class C> struct OpCollector {
    std::vector<OpDesc>* ops;
    template <class T> void Field(std::string_view, T C::*) {}

    template <class R> void Op(std::string_view name, R (C::*fn)()) {
        std::string opName(name);
        ops->push_back({opName,
                        OpDesc::Arg::None,
                        [fn, opName](Component& c, const OpArg&) { Invoke(static_cast<C&>(c), opName, fn); },
                        {},
                        {}});
    }
    template <class R, class A> void Op(std::string_view name, R (C::*fn)(A)) {
        std::string opName(name);
        ops->push_back({opName,
                        ArgOf<A>(),
                        [fn, opName](Component& c, const OpArg& arg) {
                            Invoke(static_cast<C&>(c), opName, fn, ArgValue<StoredArg<A>>(arg));
                        },
                        {},
                        {}});
    }
    template <class R, class A1, class A2, class... Rest>
    void Op(std::string_view name, R (C::*fn)(A1, A2, Rest...)) {
        OpDesc desc;
        desc.name = std::string(name);
        desc.params = {ArgOf<A1>(), ArgOf<A2>(), ArgOf<Rest>()...};
        desc.invokeList = [fn, opName = desc.name](Component& c, const std::vector<OpArg>& args) {
            InvokeList(static_cast<C&>(c), opName, fn, args, std::index_sequence_for<A1, A2, Rest...>{});
        };
        desc.invoke = [list = desc.invokeList](Component& c, const OpArg& arg) { list(c, {arg}); };
        ops->push_back(std::move(desc));
    }

    template <class R, class... A, std::size_t... I>
    static void InvokeList(C& self, const std::string& name, R (C::*fn)(A...), const std::vector<OpArg>& args,
                           std::index_sequence<I...>) {
        static const OpArg none;
        std::tuple<StoredArg<A>...> values{ArgValue<StoredArg<A>>(I < args.size() ? args[I] : none)...};
        Invoke(self, name, fn, std::get<I>(values)...);
    }

    template <class R, class... A>
    static void Invoke(C& self, const std::string& name, R (C::*fn)(A...), auto&&... args) {
        if constexpr (std::is_same_v<R, Routine>) {
            StartRoutineFromOp(self, name, (self.*fn)(std::forward<decltype(args)>(args)...));
        } else {
            (self.*fn)(std::forward<decltype(args)>(args)...);
        }
    }
};

template <class T> TypeDesc MakeTypeDesc();

} // namespace detail

/// Descriptor of a field type: scalars, Vec3, Quat (Euler degrees in data), Ref<GameObject>,
/// Ref<Component type>, Call, std::vector of those, enums (as int) and structs with a Visit.
template <class T> const TypeDesc& TypeOf() {
    static const TypeDesc desc = detail::MakeTypeDesc<T>();
    return desc;
}

template <class T> TypeDesc detail::MakeTypeDesc() {
    TypeDesc d;
    d.copy = [](void* dst, const void* src) { *static_cast<T*>(dst) = *static_cast<const T*>(src); };
    if constexpr (std::is_same_v<T, bool>) {
        d.kind = FieldKind::Bool, d.name = "bool";
    } else if constexpr (std::is_enum_v<T>) {
        static_assert(sizeof(T) == sizeof(int), "enum fields are stored as int");
        d.kind = FieldKind::Int, d.name = "int";
    } else if constexpr (std::is_same_v<T, int>) {
        d.kind = FieldKind::Int, d.name = "int";
    } else if constexpr (std::is_same_v<T, float>) {
        d.kind = FieldKind::Float, d.name = "float";
    } else if constexpr (std::is_same_v<T, double>) {
        d.kind = FieldKind::Double, d.name = "double";
    } else if constexpr (std::is_same_v<T, std::string>) {
        d.kind = FieldKind::String, d.name = "string";
    } else if constexpr (std::is_same_v<T, Vec3>) {
        d.kind = FieldKind::Vec3, d.name = "vector";
    } else if constexpr (std::is_same_v<T, Quat>) {
        d.kind = FieldKind::Rotation, d.name = "rotation";
    } else if constexpr (std::is_same_v<T, Call>) {
        d.kind = FieldKind::Call, d.name = "call";
    } else if constexpr (IsRef<T>::value) {
        using Target = typename IsRef<T>::Target;
        if constexpr (std::is_same_v<Target, GameObject>) {
            d.kind = FieldKind::ObjectRef, d.name = "object";
        } else {
            d.kind = FieldKind::ComponentRef;
            d.name = "component";
            d.findOn = [](GameObject& o) -> Component* { return FindComponentOn<Target>(o); };
            d.refClass = &ClassOf<Target>;
        }
    } else if constexpr (IsVector<T>::value) {
        using E = typename IsVector<T>::Element;
        d.kind = FieldKind::List;
        d.element = &TypeOf<E>();
        d.name = "list of " + d.element->name;
        d.size = [](const void* v) { return static_cast<const T*>(v)->size(); };
        d.resize = [](void* v, std::size_t n) { static_cast<T*>(v)->resize(n); };
        d.at = [](void* v, std::size_t i) -> void* { return &(*static_cast<T*>(v))[i]; };
    } else {
        d.kind = FieldKind::Struct;
        d.name = "record";
        FieldCollector<T> collector{&d.fields};
        T::Visit(collector);
    }
    return d;
}

/// The class record of component type C, built once from C::Visit when it has one.
template <class C> ClassInfo& ClassOf() {
    static ClassInfo info = [] {
        ClassInfo ci;
        ci.name = typeid(C).name();
        if constexpr (!std::is_abstract_v<C> && std::is_default_constructible_v<C>) {
            ci.create = [] { return std::unique_ptr<Component>(detail::MakeComponent<C>()); };
        }
        ci.self = [](Component* c) -> void* { return static_cast<C*>(c); };
        ci.hasUpdate = !std::is_same_v<decltype(&C::Update), void (Component::*)()>;
        ci.hasLateUpdate = !std::is_same_v<decltype(&C::LateUpdate), void (Component::*)()>;
        using Hook = void (Component::*)(const Contact&);
        ci.contactHooks =
            static_cast<std::uint8_t>((std::is_same_v<decltype(&C::OnCollisionExit), Hook> ? 0 : 1) |
                                      (std::is_same_v<decltype(&C::OnCollisionEnter), Hook> ? 0 : 2) |
                                      (std::is_same_v<decltype(&C::OnCollisionStay), Hook> ? 0 : 4) |
                                      (std::is_same_v<decltype(&C::OnTriggerExit), Hook> ? 0 : 8) |
                                      (std::is_same_v<decltype(&C::OnTriggerEnter), Hook> ? 0 : 16) |
                                      (std::is_same_v<decltype(&C::OnTriggerStay), Hook> ? 0 : 32));
        if constexpr (requires { C::template Visit<detail::FieldCollector<C>>; }) {
            detail::FieldCollector<C> fields{&ci.fields};
            C::Visit(fields);
            detail::OpCollector<C> ops{&ci.ops};
            C::Visit(ops);
        }
        return ci;
    }();
    return info;
}

/// Maps class names in scene files and scripts to component classes.
class Registry {
public:
    template <class C> ClassInfo& Add(std::string_view name) {
        ClassInfo& info = ClassOf<C>();
        info.name = std::string(name);
        Insert(info);
        return info;
    }
    const ClassInfo* Find(std::string_view name) const;
    const std::vector<const ClassInfo*>& Classes() const { return m_classes; }

private:
    void Insert(const ClassInfo& info);
    std::vector<const ClassInfo*> m_classes;
};

} // namespace engine
