#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class Component;
class RoutineScheduler;

/// A timed routine: a coroutine owned by a component, resumed by the world on the main thread.
class Routine {
public:
    struct promise_type {
        RoutineScheduler* scheduler = nullptr;
        std::uint32_t slot = 0;

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;

        // Frames come from a size-class pool so starting a routine does not touch the heap after warm-up.
        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size) noexcept;
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    Routine(Routine&& other) noexcept : m_handle(other.m_handle) { other.m_handle = {}; }
    Routine& operator=(Routine&& other) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    Handle Release() {
        Handle h = m_handle;
        m_handle = {};
        return h;
    }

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

enum class WaitClock : std::uint8_t { Game, Real, Frame };

/// `co_await WaitSeconds(2.0)`: game time, stops while the time scale is 0.
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept {}
};

/// `co_await WaitRealSeconds(2.0)`: real time, goes on while the game is paused.
struct WaitRealSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept {}
};

/// `co_await NextFrame()`: resumes in the next frame's routine phase.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle handle) const;
    void await_resume() const noexcept {}
};

/// Owns every running routine of a world and resumes those that are due, in order of their waits.
class RoutineScheduler {
public:
    RoutineScheduler();
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    /// Runs the routine at once up to its first wait.
    RoutineHandle Start(Component& owner, std::string_view name, Routine routine);
    void Stop(RoutineHandle handle);
    void StopNamed(const Component& owner, std::string_view name);
    void StopAll(const Component& owner);
    bool IsRunning(RoutineHandle handle) const;
    std::size_t Count() const { return m_live; }

    /// Engine only: clocks used to time new waits.
    void SetNow(double gameTime, double realTime, std::int64_t frame);
    /// Engine only: resumes every routine whose wait is over and that waited since an earlier frame.
    void ResumeDue();

    void Wait(std::uint32_t slot, WaitClock clock, double seconds);
    /// The common wait, kept inline: one store and one append.
    void WaitNextFrame(std::uint32_t slot) {
        Record& r = m_records[slot];
        r.waitSeq = ++m_seq;
        m_frameWaits.push_back({0, r.waitSeq, slot, m_frame, WaitClock::Frame});
    }

private:
    struct Record {
        Routine::Handle handle;
        Component* owner = nullptr;
        std::string name;
        std::uint32_t generation = 1;
        std::uint32_t nextFree = 0;
        // The owner's routines form a list through their slots, so stopping them skips everyone else's.
        std::uint32_t ownerPrev = 0;
        std::uint32_t ownerNext = 0;
        std::uint64_t waitSeq = 0; // the pending wait; older queue entries are stale
        bool inUse = false;
        bool running = false;
        bool stopRequested = false;
    };
    struct Wake {
        double at;
        std::uint64_t seq;
        std::uint32_t slot;
        std::int64_t frame;
        WaitClock clock;
    };
    void ResumeIfCurrent(const Wake& w);
    void Unlink(Record& r);

    void Free(std::uint32_t slot);
    void Resume(std::uint32_t slot);

    std::vector<Record> m_records;
    std::uint32_t m_freeHead = 0;
    std::size_t m_live = 0;
    std::vector<Wake> m_staged;   // timed waits not yet in a heap
    std::vector<Wake> m_gameHeap; // min-heaps by (at, seq)
    std::vector<Wake> m_realHeap;
    std::vector<Wake> m_frameWaits;
    std::vector<Wake> m_due;
    std::uint64_t m_seq = 0;
    double m_game = 0;
    double m_real = 0;
    std::int64_t m_frame = 0;
};

inline void WaitSeconds::await_suspend(Routine::Handle handle) const {
    auto& p = handle.promise();
    p.scheduler->Wait(p.slot, WaitClock::Game, seconds);
}

inline void WaitRealSeconds::await_suspend(Routine::Handle handle) const {
    auto& p = handle.promise();
    p.scheduler->Wait(p.slot, WaitClock::Real, seconds);
}

inline void NextFrame::await_suspend(Routine::Handle handle) const {
    auto& p = handle.promise();
    p.scheduler->WaitNextFrame(p.slot);
}

} // namespace engine
