/*
 * Carries out calls bound in scene data: InvokeCalls walks the list, and InvokeCall resolves the
 * target object, then the component by class name, then the operation in that class's record, and
 * last picks the argument. Failing at any of those lookups leads to the same "skipped" event and a
 * false result, and the rest of the list still runs. IgnoredBecause stands apart and explains why
 * a widget does not respond.
 */
#include "engine/ui/WidgetEvents.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"

#include <string>

namespace engine {

namespace {

// The match is exact, with no conversion: an int value does not fit a float operation, and an
// operation without an argument fits nothing.
bool SameKind(OpDesc::Arg want, const OpArg& value) {
    switch (want) {
    case OpDesc::Arg::String:
        return std::holds_alternative<std::string>(value);
    case OpDesc::Arg::Float:
        return std::holds_alternative<float>(value);
    case OpDesc::Arg::Int:
        return std::holds_alternative<int>(value);
    case OpDesc::Arg::Bool:
        return std::holds_alternative<bool>(value);
    case OpDesc::Arg::None:
        return false;
    }
    return false;
}

Component* FindByClass(const GameObject& target, std::string_view className) {
    for (const auto& c : target.Components()) {
        if (c->Class().name == className) return c.get();
    }
    return nullptr;
}

} // namespace

bool InvokeCall(const Call& call, World& world, const GameObject& source, const OpArg* value) {
    GameObject* target = call.target.get();
    // An object marked for destruction counts as gone even while its pointer still resolves.
    Component* component =
        target && !target->DestroyRequested() ? FindByClass(*target, call.component) : nullptr;
    const OpDesc* op = component ? component->Class().FindOp(call.op) : nullptr;
    if (!op) {
        // The target went away with its scene or was destroyed: a missing target is skipped.
        if (world.Trace().Enabled()) {
            TraceText path(world.Trace());
            source.AppendPath(*path);
            world.Trace().Emit(
                "ui", {{"path", *path}, {"op", "skipped"}, {"component", call.component}, {"call", call.op}});
        }
        return false;
    }
    // A non-empty `args` list wins, and `value` is then ignored.
    if (!call.args.empty()) {
        engine::CallOpWithArgs(*component, *op, call.args);
        return true;
    }
    // A slider's float reaches a float operation, while a string operation in the same list falls
    // back to its bound `arg`.
    const OpArg& arg = value && SameKind(op->arg, *value) ? *value : call.arg;
    engine::CallOp(*component, *op, arg);
    return true;
}

void InvokeCalls(const std::vector<Call>& calls, World& world, const GameObject& source, const OpArg* value) {
    // Index loop with a fresh bound each time: a call may change the widget that owns this list.
    for (std::size_t i = 0; i < calls.size(); ++i)
        InvokeCall(calls[i], world, source, value);
}

std::string_view IgnoredBecause(const Component& widget, bool interactable) {
    if (!widget.gameObject().ActiveInHierarchy()) return "inactive";
    if (!widget.IsActiveAndEnabled()) return "disabled";
    if (!interactable) return "not interactable";
    return {};
}

} // namespace engine
