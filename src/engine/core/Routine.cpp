#include "engine/core/Routine.h"

#include "engine/core/Component.h"
#include "engine/core/Pool.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <new>

namespace engine {

namespace {

// Coroutine frames come from slabs by 64-byte size class; larger frames go to the heap.
using FramePool = detail::SlabPool<64, 32>;

bool Earlier(const auto& a, const auto& b) {
    return a.at != b.at ? a.at > b.at : a.seq > b.seq;
}

} // namespace

void* Routine::promise_type::operator new(std::size_t size) {
    return FramePool::Get().Allocate(size);
}

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    FramePool::Get().Free(frame, size);
}

void Routine::promise_type::unhandled_exception() noexcept {
    std::fputs("fatal: a timed routine threw an exception\n", stderr);
    std::terminate();
}

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (m_handle) m_handle.destroy();
        m_handle = other.m_handle;
        other.m_handle = {};
    }
    return *this;
}

Routine::~Routine() {
    if (m_handle) m_handle.destroy();
}

RoutineScheduler::RoutineScheduler() {
    m_records.resize(1); // slot 0 is the empty handle
    m_records.reserve(64);
    m_staged.reserve(64);
    m_gameHeap.reserve(64);
    m_realHeap.reserve(64);
    m_frameWaits.reserve(64);
    m_due.reserve(64);
}

RoutineScheduler::~RoutineScheduler() {
    for (Record& r : m_records) {
        if (r.inUse && r.handle) r.handle.destroy();
    }
}

RoutineHandle RoutineScheduler::Start(Component& owner, std::string_view name, Routine routine) {
    Routine::Handle handle = routine.Release();
    if (!handle) return {};
    std::uint32_t slot;
    if (m_freeHead != 0) {
        slot = m_freeHead;
        m_freeHead = m_records[slot].nextFree;
    } else {
        slot = static_cast<std::uint32_t>(m_records.size());
        m_records.emplace_back();
    }
    Record& r = m_records[slot];
    r.handle = handle;
    r.owner = &owner;
    r.name.assign(name);
    r.inUse = true;
    r.running = false;
    r.stopRequested = false;
    r.waitSeq = 0;
    handle.promise().scheduler = this;
    handle.promise().slot = slot;
    r.ownerPrev = 0;
    r.ownerNext = owner.m_firstRoutine;
    if (owner.m_firstRoutine) m_records[owner.m_firstRoutine].ownerPrev = slot;
    owner.m_firstRoutine = slot;
    ++owner.m_routines;
    ++m_live;
    RoutineHandle result{slot, r.generation};
    Resume(slot);
    return result;
}

void RoutineScheduler::Resume(std::uint32_t slot) {
    Record* r = &m_records[slot];
    r->running = true;
    r->waitSeq = 0;
    Routine::Handle handle = r->handle;
    handle.resume();
    // The record vector may have grown while the routine ran.
    r = &m_records[slot];
    r->running = false;
    if (handle.done() || r->stopRequested) Free(slot);
}

void RoutineScheduler::Unlink(Record& r) {
    if (!r.owner) return;
    --r.owner->m_routines;
    if (r.ownerPrev) {
        m_records[r.ownerPrev].ownerNext = r.ownerNext;
    } else {
        r.owner->m_firstRoutine = r.ownerNext;
    }
    if (r.ownerNext) m_records[r.ownerNext].ownerPrev = r.ownerPrev;
    r.ownerPrev = r.ownerNext = 0;
    r.owner = nullptr;
}

void RoutineScheduler::Free(std::uint32_t slot) {
    Record& r = m_records[slot];
    if (!r.inUse) return;
    // The owner lets go at once, even of a routine that is running now and is freed when it suspends.
    Unlink(r);
    if (r.running) {
        r.stopRequested = true;
        return;
    }
    Routine::Handle handle = r.handle;
    r.handle = {};
    r.inUse = false;
    r.waitSeq = 0;
    ++r.generation;
    r.nextFree = m_freeHead;
    m_freeHead = slot;
    --m_live;
    handle.destroy();
}

void RoutineScheduler::Stop(RoutineHandle handle) {
    if (!IsRunning(handle)) return;
    Free(handle.slot);
}

void RoutineScheduler::StopNamed(const Component& owner, std::string_view name) {
    // Read the next link first: freeing unlinks the record.
    for (std::uint32_t i = owner.m_firstRoutine; i != 0;) {
        std::uint32_t next = m_records[i].ownerNext;
        if (m_records[i].name == name) Free(i);
        i = next;
    }
}

void RoutineScheduler::StopAll(const Component& owner) {
    for (std::uint32_t i = owner.m_firstRoutine; i != 0;) {
        std::uint32_t next = m_records[i].ownerNext;
        Free(i);
        i = next;
    }
}

bool RoutineScheduler::IsRunning(RoutineHandle handle) const {
    if (handle.slot == 0 || handle.slot >= m_records.size()) return false;
    const Record& r = m_records[handle.slot];
    return r.inUse && !r.stopRequested && r.generation == handle.generation;
}

void RoutineScheduler::SetNow(double gameTime, double realTime, std::int64_t frame) {
    m_game = gameTime;
    m_real = realTime;
    m_frame = frame;
}

void RoutineScheduler::Wait(std::uint32_t slot, WaitClock clock, double seconds) {
    Record& r = m_records[slot];
    r.waitSeq = ++m_seq;
    if (clock == WaitClock::Frame) {
        --m_seq;
        WaitNextFrame(slot);
        return;
    }
    double base = clock == WaitClock::Real ? m_real : m_game;
    m_staged.push_back({base + std::max(0.0, seconds), r.waitSeq, slot, m_frame, clock});
}

void RoutineScheduler::ResumeDue() {
    // Timed waits begun in an earlier frame join their heaps; those begun in this frame wait for the next.
    std::size_t kept = 0;
    for (const Wake& w : m_staged) {
        if (w.frame >= m_frame) {
            m_staged[kept++] = w;
        } else {
            auto& heap = w.clock == WaitClock::Real ? m_realHeap : m_gameHeap;
            heap.push_back(w);
            std::push_heap(heap.begin(), heap.end(), Earlier<Wake, Wake>);
        }
    }
    m_staged.resize(kept);

    // Order of resumption: game-time waits by due time, then real-time waits, then next-frame waits,
    // each in the order they began.
    constexpr double kEpsilon = 1e-9; // sums of frame times must not miss a wait by one frame
    auto resumeHeap = [&](std::vector<Wake>& heap, double now) {
        m_due.clear();
        while (!heap.empty() && heap.front().at <= now + kEpsilon) {
            std::pop_heap(heap.begin(), heap.end(), Earlier<Wake, Wake>);
            m_due.push_back(heap.back());
            heap.pop_back();
        }
        for (const Wake& w : m_due)
            ResumeIfCurrent(w);
    };
    resumeHeap(m_gameHeap, m_game);
    resumeHeap(m_realHeap, m_real);

    if (m_frameWaits.empty()) return;
    m_due.swap(m_frameWaits);
    m_frameWaits.clear();
    for (const Wake& w : m_due) {
        if (w.frame >= m_frame) {
            m_frameWaits.push_back(w); // began this frame, before the routine phase
        } else {
            ResumeIfCurrent(w);
        }
    }
}

void RoutineScheduler::ResumeIfCurrent(const Wake& w) {
    const Record& r = m_records[w.slot];
    if (!r.inUse || r.waitSeq != w.seq || r.stopRequested) return; // stopped or restarted since
    Resume(w.slot);
}

} // namespace engine
