#pragma once

#include "engine/core/Object.h"

#include <functional>
#include <utility>

namespace engine {

/// A parameterless callback handed to a service that may call it much later (ad rewards, popups).
/// It is tied to the object that handed it in and does nothing once that owner is gone, so a callback
/// that captures a component can never run after the component was destroyed.
class Action {
public:
    Action() = default;
    Action(std::nullptr_t) {}
    /// Runs `fn` only while `owner` exists.
    Action(const Object& owner, std::function<void()> fn)
        : m_fn(std::move(fn)), m_owner(&owner), m_owned(true) {}
    /// Runs `fn` while `owner` exists: `Action::Bind(*this, &GamePlay::Reward)`.
    template <class C> static Action Bind(C& owner, void (C::*method)()) {
        return Action(owner, [target = &owner, method] { (target->*method)(); });
    }
    /// For a callback that refers to nothing that can go away (it captures values only).
    static Action Unowned(std::function<void()> fn) {
        Action a;
        a.m_fn = std::move(fn);
        return a;
    }

    /// A callback was given (its owner may have gone since).
    explicit operator bool() const { return static_cast<bool>(m_fn); }
    /// Calling it now would run it.
    bool Live() const { return m_fn && (!m_owned || m_owner.GetObject() != nullptr); }

    /// Runs the callback unless it is empty or its owner is gone; returns whether it ran.
    bool operator()() const {
        if (!Live()) return false;
        // A copy: the callback may replace or drop the Action that holds it.
        std::function<void()> fn = m_fn;
        fn();
        return true;
    }

private:
    std::function<void()> m_fn;
    RefBase m_owner;
    bool m_owned = false;
};

} // namespace engine
