#pragma once

#include "engine/base/Trace.h"
#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/Reflection.h"
#include "engine/core/World.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

/// Listeners a widget event calls from code, after the calls bound in scene data. Each listener belongs to
/// the component that added it and is skipped once that component is gone, so none can outlive its owner.
template <class... A> class Listeners {
public:
    /// `owner` may be nullptr for a listener that captures nothing that can go away.
    void Add(const Component* owner, std::function<void(A...)> fn) {
        m_entries.push_back(
            std::make_unique<Entry>(Entry{RefBase(owner), owner != nullptr, false, std::move(fn)}));
    }
    /// Removes every listener; safe from inside one of them (the running one finishes first).
    void Clear() {
        if (m_depth == 0) {
            m_entries.clear();
            return;
        }
        for (auto& e : m_entries)
            e->dead = true;
        m_clearPending = true;
    }
    std::size_t Size() const {
        std::size_t n = 0;
        for (const auto& e : m_entries)
            n += e->dead ? 0 : 1;
        return n;
    }

    /// Calls the listeners present when it starts; listeners added meanwhile wait for the next event.
    void Invoke(A... args) {
        ++m_depth;
        const std::size_t count = m_entries.size();
        // Index loop over stable entries: a listener may add to the list while it runs.
        for (std::size_t i = 0; i < count; ++i) {
            Entry& e = *m_entries[i];
            if (e.dead || (e.owned && !e.owner.GetObject())) continue;
            e.fn(args...);
        }
        if (--m_depth == 0 && m_clearPending) {
            m_clearPending = false;
            std::erase_if(m_entries, [](const auto& e) { return e->dead; });
        }
    }

private:
    struct Entry {
        RefBase owner;
        bool owned = false;
        bool dead = false;
        std::function<void(A...)> fn;
    };
    std::vector<std::unique_ptr<Entry>> m_entries;
    int m_depth = 0;
    bool m_clearPending = false;
};

/// Runs calls bound in scene data, each through the class record of its target component. When `value` is
/// given it replaces the bound argument of every operation that takes a value of its type (a field's text
/// for string operations, a slider's value for float operations). A call whose target is gone is skipped
/// and traced; `source` names the widget in the trace.
void InvokeCalls(const std::vector<Call>& calls, World& world, const GameObject& source,
                 const OpArg* value = nullptr);
/// One such call; false when its target is gone (skipped and traced).
bool InvokeCall(const Call& call, World& world, const GameObject& source, const OpArg* value = nullptr);

/// Why a widget ignores the player: "inactive" (its object), "disabled" (the component), "not interactable",
/// or empty when it responds.
std::string_view IgnoredBecause(const Component& widget, bool interactable = true);

/// Writes a trace event of kind "ui" for `widget`: {path, op, then `fields`}; nothing is built when no one
/// reads the trace.
template <class... F> void TraceUi(const Component& widget, std::string_view op, F&&... fields) {
    engine::Trace& trace = widget.World().Trace();
    if (!trace.Enabled()) return;
    TraceText path(trace);
    widget.gameObject().AppendPath(*path);
    trace.Emit("ui", {{"path", *path}, {"op", op}, std::forward<F>(fields)...});
}

} // namespace engine
