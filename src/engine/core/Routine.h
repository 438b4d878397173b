#pragma once

#include "engine/core/Coroutine.h"
#include "engine/core/Pool.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class Component;
class RoutineScheduler;

/// A timed routine: a coroutine owned by a component, resumed by the world on the main thread.
/// `co_await child` runs another routine inside this one (same owner, same lifetime) and goes on when it
/// ends; stopping the outer routine stops the child with it.
class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    // An ended child hands control straight back to the routine that awaited it. A started routine has
    // no one to hand back to: its frame goes at once, so the scheduler neither checks nor destroys it.
    struct FinalAwaiter {
        bool started;
        bool await_ready() const noexcept { return started; }
        std::coroutine_handle<> await_suspend(Handle handle) const noexcept;
        void await_resume() const noexcept {}
    };

    struct promise_type {
        RoutineScheduler* scheduler = nullptr;
        std::uint32_t slot = 0;
        std::uint32_t generation = 0; // the slot's, so a wait can tell later whether it still stands
        Handle parent;                // the routine awaiting this one; empty for a started routine

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept;
        void return_void() noexcept {}
        void unhandled_exception() noexcept;

        // Frames come from a size-class pool so starting a routine does not touch the heap after warm-up;
        // inline, as a bare frame's allocation is.
        static void* operator new(std::size_t size) { return detail::RoutineFramePool::Get().Allocate(size); }
        static void operator delete(void* frame, std::size_t size) noexcept {
            detail::RoutineFramePool::Get().Free(frame, size);
        }
    };

    // The child's frame is owned by the scheduler's chain while it runs, and freed here once it ends.
    struct ChildAwaiter {
        Handle child;
        bool await_ready() const noexcept { return !child; }
        std::coroutine_handle<> await_suspend(Handle parent) const noexcept;
        // Not const: destroying through a handle is a mutating call in older standard libraries.
        void await_resume() noexcept {
            if (child) child.destroy();
        }
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : m_handle(other.m_handle) { other.m_handle = {}; }
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            if (m_handle) m_handle.destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (m_handle) m_handle.destroy();
    }

    Handle Release() { return std::exchange(m_handle, {}); }

    ChildAwaiter operator co_await() && noexcept { return {Release()}; }

private:
    explicit Routine(Handle handle) : m_handle(handle) {}
    Handle m_handle;
};

/// Identifies one started routine; reads as not running once it ends or is stopped.
struct RoutineHandle {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
    explicit operator bool() const { return slot != 0; }
    bool operator==(const RoutineHandle&) const = default;
};

/// The clock a timed wait counts on: game time stops while the time scale is 0, real time goes on.
enum class WaitClock : std::uint8_t { Game, Real };

/// `co_await Wait(2.0, WaitClock::Real)`: resumes in the first routine phase at or past the time.
struct Wait {
    // Spelled out: clang before 16 has no parenthesised aggregate initialisation.
    constexpr Wait(double s, WaitClock c = WaitClock::Game) : seconds(s), clock(c) {}
    double seconds;
    WaitClock clock;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept {}
};

/// Game-time wait, the common case.
inline Wait WaitSeconds(double seconds) {
    return {seconds, WaitClock::Game};
}
/// Real-time wait: goes on while the game is paused.
inline Wait WaitRealSeconds(double seconds) {
    return {seconds, WaitClock::Real};
}

/// `co_await NextFrame()`: resumes in the next frame's routine phase.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept {}
};

/// `co_await WaitUntil([&] { return ready; })`: goes on at once if the condition holds, else in the first
/// later routine phase where it does. The condition is asked once per frame, after the other waits.
template <class Predicate> class WaitUntil {
public:
    explicit WaitUntil(Predicate predicate) : m_predicate(std::move(predicate)) {}
    bool await_ready() { return static_cast<bool>(m_predicate()); }
    void await_suspend(Routine::Handle handle);
    void await_resume() const noexcept {}

private:
    static bool Check(void* self) { return static_cast<bool>(static_cast<WaitUntil*>(self)->m_predicate()); }
    Predicate m_predicate;
};

/// Owns every running routine of a world and resumes those that are due, in order of their waits.
class RoutineScheduler {
public:
    RoutineScheduler();
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    /// Runs the routine at once up to its first wait.
    RoutineHandle Start(Component& owner, std::string_view name, Routine&& routine);
    void Stop(RoutineHandle handle);
    void StopNamed(const Component& owner, std::string_view name);
    void StopAll(const Component& owner);
    bool IsRunning(RoutineHandle handle) const;
    /// Counted when asked: starts and ends keep no tally.
    std::size_t Count() const;
    /// Waits that can still end: a stopped routine's wait is gone at once.
    std::size_t PendingWaits() const;

    /// Engine only: a new frame begins; waits begun before now may end in this frame's routine phase.
    void SetNow(double gameTime, double realTime, std::int64_t frame);
    /// Engine only: resumes every routine whose wait is over and that waited since an earlier frame.
    void ResumeDue();

    // Called by the awaiters.
    void WaitTimed(std::uint32_t slot, WaitClock clock, double seconds);
    void WaitUntilTrue(std::uint32_t slot, bool (*check)(void*), void* context);
    /// The common wait, kept inline: one append. A routine stopped meanwhile leaves its entry behind, and the
    /// entry's generation no longer matches the slot's.
    void WaitNextFrame(Routine::Handle leaf, std::uint32_t slot, std::uint32_t generation) {
        m_frameWaits.push_back({leaf, slot, generation});
    }
    void SetLeaf(std::uint32_t slot, Routine::Handle leaf) { m_hot[slot].leaf = leaf; }
    /// A started routine reached its end; its frame is freed as this returns.
    void Ended(std::uint32_t slot) {
        m_hot[slot].ended = true;
        m_afterRun = true;
    }

private:
    // Which queue holds a routine's pending wait; `pos` is its index there.
    // Next-frame waits are not tracked here: their queue entries check the slot's generation instead.
    enum class Where : std::uint8_t { None, Staged, GameHeap, RealHeap, Until, UntilDue };

    // What the resume loop touches, apart from the owner's bookkeeping.
    // A free slot keeps where None and both end flags clear, so a start sets none of them.
    struct Hot {
        Routine::Handle leaf; // the innermost awaited routine: the one to resume
        std::uint32_t generation = 1;
        Where where = Where::None;
        bool inUse = false;
        bool running = false; // a routine it started is running now (the one running itself is m_current)
        bool stopRequested = false;
        bool ended = false; // the frames are gone; the slot is freed once the resume returns
        // In its wait's queue; while free, the next free slot. Apart from the generation, so the two are
        // not written as one word that a start then reads in halves.
        std::uint32_t pos = 0;
    };
    // Filled when a routine joins its owner's list, after its first run: most that end at once never do.
    struct Cold {
        Component* owner = nullptr; // set while on the owner's list
        std::string name;
        // The owner's routines form a list through their slots, so stopping them skips everyone else's.
        std::uint32_t ownerPrev = 0;
        std::uint32_t ownerNext = 0;
    };
    // A routine in its first run, kept on the stack of the start that runs it; they chain innermost first.
    struct FirstRun {
        std::uint32_t slot;
        Component* owner;
        std::string_view name;
        FirstRun* outer;
    };
    struct Timed {
        double at;
        std::uint64_t seq; // ties keep the order the waits began in
        std::uint32_t slot;
        WaitClock clock;
    };
    struct Until {
        bool (*check)(void*);
        void* context;
        std::uint32_t slot;
    };
    struct FrameWait {
        Routine::Handle leaf; // resumed without a look at the slot while no routine was freed
        std::uint32_t slot;
        std::uint32_t generation;
    };
    bool Stands(const FrameWait& w) const {
        return m_hot[w.slot].inUse && m_hot[w.slot].generation == w.generation;
    }

    std::uint32_t NewSlot();
    void RunNested(FirstRun& run, Routine::Handle handle);
    void Resume(std::uint32_t slot);
    void AfterResume(std::uint32_t slot);
    void Link(std::uint32_t slot, Component& owner, std::string_view name);
    void Unlink(std::uint32_t slot);
    void Retire(std::uint32_t slot);
    void Free(std::uint32_t slot);
    void DropWait(std::uint32_t slot);
    void HeapPush(std::vector<Timed>& heap, Where where, const Timed& t);
    void HeapRemove(std::vector<Timed>& heap, std::uint32_t pos);
    void HeapSiftUp(std::vector<Timed>& heap, std::uint32_t pos);
    void HeapSiftDown(std::vector<Timed>& heap, std::uint32_t pos);
    void HeapPlace(std::vector<Timed>& heap, std::uint32_t pos, const Timed& t);
    void ResumeHeap(std::vector<Timed>& heap, double now);
    void ResumeFrameWaits();
    void ResumeUntilWaits();

    std::vector<Hot> m_hot;
    std::vector<Cold> m_cold;
    std::uint32_t m_freeHead = 0;
    FirstRun* m_firstRun = nullptr;
    std::uint32_t m_current = 0; // the routine running now; those it was started from are marked running
    // Set while a routine runs, so the resume loops read its slot only when one is set; plain stores, not a
    // read-modify-write, on the start path. Whatever sets the second sets the first too, so a loop tests one.
    bool m_afterRun = false;   // it ended or was stopped, or another was freed
    bool m_frameStale = false; // a freed routine may have left a next-frame entry
    // Next-frame waits; a stopped routine's entry stays until the next routine phase, which skips it by
    // its generation.
    std::vector<FrameWait> m_frameWaits;
    std::vector<FrameWait> m_frameDue;
    std::size_t m_frameReady = 0;  // m_frameWaits[0, m_frameReady) began before this frame
    std::vector<Timed> m_staged;   // timed waits begun in this frame: they join a heap when the next begins
    std::vector<Timed> m_gameHeap; // min-heaps by (at, seq)
    std::vector<Timed> m_realHeap;
    std::vector<Until> m_untilWaits;
    std::vector<Until> m_untilDue;
    std::size_t m_untilReady = 0;
    std::uint64_t m_seq = 0;
    double m_game = 0;
    double m_real = 0;
};

inline void RoutineScheduler::Retire(std::uint32_t slot) {
    Hot& h = m_hot[slot]; // the leaf of a free slot is never read
    h.inUse = false;
    h.stopRequested = false;
    h.ended = false;
    ++h.generation;
    h.pos = m_freeHead;
    m_freeHead = slot;
}

// Inline: a start that ends at once is the common case of a short routine, and a call would be a
// good share of its cost.
inline RoutineHandle RoutineScheduler::Start(Component& owner, std::string_view name, Routine&& routine) {
    Routine::Handle handle = routine.Release();
    if (!handle) return {};
    std::uint32_t slot = m_freeHead;
    if (slot != 0) {
        m_freeHead = m_hot[slot].pos;
    } else {
        slot = NewSlot();
    }
    Hot& h = m_hot[slot];
    h.leaf = handle;
    h.inUse = true;
    const std::uint32_t generation = h.generation;
    Routine::promise_type& p = handle.promise();
    p.scheduler = this;
    p.slot = slot;
    p.generation = generation;
    FirstRun run{slot, &owner, name, nullptr};
    if (m_current == 0) {
        // No routine is running, so none is in its first run: both come back to empty, stored as constants
        // rather than reloaded (a reload chains every start on the one before through memory).
        m_firstRun = &run;
        m_current = slot;
        handle.resume();
        m_current = 0;
        m_firstRun = nullptr;
    } else {
        RunNested(run, handle);
    }
    const Hot& after = m_hot[slot]; // the tables may have grown while it ran
    if (after.ended) {
        Retire(slot); // on no owner's list yet, and its frames are gone
    } else if (after.stopRequested) {
        Free(slot);
    } else {
        Link(slot, *run.owner, run.name); // read back from the record: nothing else kept across the run
    }
    return {slot, generation};
}

inline void Wait::await_suspend(Routine::Handle handle) const {
    auto& p = handle.promise();
    p.scheduler->WaitTimed(p.slot, clock, seconds);
}

inline void NextFrame::await_suspend(Routine::Handle handle) const {
    auto& p = handle.promise();
    p.scheduler->WaitNextFrame(handle, p.slot, p.generation);
}

template <class Predicate> void WaitUntil<Predicate>::await_suspend(Routine::Handle handle) {
    auto& p = handle.promise();
    p.scheduler->WaitUntilTrue(p.slot, &WaitUntil::Check, this);
}

inline Routine::FinalAwaiter Routine::promise_type::final_suspend() noexcept {
    if (parent) return {false};
    scheduler->Ended(slot);
    return {true};
}

// Only an awaited child suspends at its end.
inline std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle handle) const noexcept {
    promise_type& p = handle.promise();
    p.scheduler->SetLeaf(p.slot, p.parent);
    return p.parent;
}

inline std::coroutine_handle<> Routine::ChildAwaiter::await_suspend(Handle parent) const noexcept {
    promise_type& pp = parent.promise();
    promise_type& cp = child.promise();
    cp.scheduler = pp.scheduler;
    cp.slot = pp.slot;
    cp.generation = pp.generation;
    cp.parent = parent;
    pp.scheduler->SetLeaf(pp.slot, child);
    return child;
}

} // namespace engine
