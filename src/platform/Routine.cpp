/*
 * Runs coroutines that pause on game time, real time or the next frame. Start puts a coroutine in
 * a numbered record and runs it to its first wait; the wait files a wake-up entry, and a later
 * ResumeDue resumes the routines whose entries are due. SetNow has to supply the clocks and the
 * frame number before ResumeDue compares against them. Records are reused, so handles carry a
 * generation and wake-ups a sequence number that expose stale ones.
 */
#include "platform/Routine.h"

#include "platform/Component.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <new>

namespace engine {

namespace {

// Coroutine frames are recycled by 64-byte size class; larger frames go to the heap.
constexpr std::size_t kGrain = 64;
constexpr std::size_t kClasses = 32;

// The link is written into the freed frame itself, so the lists need no memory of their own; even
// the smallest class has room for it.
struct FreeFrame {
    FreeFrame* next;
};

std::array<FreeFrame*, kClasses + 1>& FramePool() {
    static std::array<FreeFrame*, kClasses + 1> pool{};
    return pool;
}

// Rounds up to whole grains: 64 bytes give class 1, 65 give class 2, and 2048 give 32, the last
// pooled class.
std::size_t SizeClass(std::size_t size) { return (size + kGrain - 1) / kGrain; }

// True when a is due after b, despite the name. The standard heap functions keep the greatest
// element in front, so this order puts the earliest wake there, and on a tie the lower sequence
// number.
bool Earlier(const auto& a, const auto& b) { return a.at != b.at ? a.at > b.at : a.seq > b.seq; }

} // namespace

void* Routine::promise_type::operator new(std::size_t size) {
    std::size_t cls = SizeClass(size);
    if (cls > kClasses) return ::operator new(size);
    FreeFrame*& head = FramePool()[cls];
    if (head) {
        FreeFrame* frame = head;
        head = frame->next;
        return frame;
    }
    // Allocates the full class size instead of the requested one, so the block can later serve any
    // frame of its class.
    return ::operator new(cls * kGrain);
}

// The size must lead to the same class as in operator new. Pooled frames go to the front of their
// list and are not returned to the heap.
void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    std::size_t cls = SizeClass(size);
    if (cls > kClasses) {
        ::operator delete(frame);
        return;
    }
    auto* free = static_cast<FreeFrame*>(frame);
    free->next = FramePool()[cls];
    FramePool()[cls] = free;
}

void Routine::promise_type::unhandled_exception() noexcept {
    std::fputs("fatal: a timed routine threw an exception\n", stderr);
    std::terminate();
}

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        // The frame held so far goes first; the source is then emptied so that a frame has one
        // owner and is destroyed once.
        if (m_handle) m_handle.destroy();
        m_handle = other.m_handle;
        other.m_handle = {};
    }
    return *this;
}

Routine::~Routine() {
    if (m_handle) m_handle.destroy();
}

void WaitSeconds::await_suspend(Routine::Handle handle) const {
    // Start stored the scheduler and slot in the promise before the first resume, so the awaiter
    // finds its record from the handle alone.
    auto& p = handle.promise();
    p.scheduler->Wait(p.slot, WaitClock::Game, seconds);
}

void WaitRealSeconds::await_suspend(Routine::Handle handle) const {
    auto& p = handle.promise();
    p.scheduler->Wait(p.slot, WaitClock::Real, seconds);
}

void NextFrame::await_suspend(Routine::Handle handle) const {
    auto& p = handle.promise();
    p.scheduler->Wait(p.slot, WaitClock::Frame, 0);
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
    // Zero can end the free list because slot 0 is never handed out.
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
    ++owner.m_routines;
    ++m_live;
    // Taken before Resume, where the routine may finish and raise the generation, or start others
    // and move the records. If it finishes there, the caller gets a handle that already reads as
    // not running.
    RoutineHandle result{slot, r.generation};
    Resume(slot);
    return result;
}

void RoutineScheduler::Resume(std::uint32_t slot) {
    Record* r = &m_records[slot];
    // While this is set, Free only notes the request, since a coroutine must not be destroyed
    // while it executes.
    r->running = true;
    r->waitSeq = 0;
    Routine::Handle handle = r->handle;
    handle.resume();
    // The record vector may have grown while the routine ran.
    r = &m_records[slot];
    r->running = false;
    if (handle.done() || r->stopRequested) Free(slot);
}

void RoutineScheduler::Free(std::uint32_t slot) {
    Record& r = m_records[slot];
    if (!r.inUse) return;
    if (r.running) {
        r.stopRequested = true;
        return;
    }
    Routine::Handle handle = r.handle;
    if (r.owner) --r.owner->m_routines;
    r.handle = {};
    r.owner = nullptr;
    r.inUse = false;
    r.waitSeq = 0;
    // Old handles now fail the generation check in IsRunning, even once the slot is reused.
    ++r.generation;
    r.nextFree = m_freeHead;
    m_freeHead = slot;
    --m_live;
    // Comes last because destructors of the frame's locals may call back into the scheduler and
    // must find the record already released.
    handle.destroy();
}

void RoutineScheduler::Stop(RoutineHandle handle) {
    if (!IsRunning(handle)) return;
    Free(handle.slot);
}

void RoutineScheduler::StopNamed(const Component& owner, std::string_view name) {
    if (owner.m_routines == 0) return;
    // Goes by index and takes a fresh reference each turn, since destroying a frame can run code
    // that adds records.
    for (std::uint32_t i = 1; i < m_records.size(); ++i) {
        Record& r = m_records[i];
        if (r.inUse && r.owner == &owner && r.name == name) Free(i);
    }
}

void RoutineScheduler::StopAll(const Component& owner) {
    if (owner.m_routines == 0) return;
    for (std::uint32_t i = 1; i < m_records.size(); ++i) {
        Record& r = m_records[i];
        if (r.inUse && r.owner == &owner) Free(i);
    }
}

bool RoutineScheduler::IsRunning(RoutineHandle handle) const {
    if (handle.slot == 0 || handle.slot >= m_records.size()) return false;
    const Record& r = m_records[handle.slot];
    // A routine told to stop while it runs counts as stopped at once, before its frame is gone.
    return r.inUse && !r.stopRequested && r.generation == handle.generation;
}

void RoutineScheduler::SetNow(double gameTime, double realTime, std::int64_t frame) {
    m_game = gameTime;
    m_real = realTime;
    m_frame = frame;
}

void RoutineScheduler::Wait(std::uint32_t slot, WaitClock clock, double seconds) {
    Record& r = m_records[slot];
    // Only the wake-up with this number may resume the routine; entries from its earlier waits no
    // longer match.
    r.waitSeq = ++m_seq;
    double base = clock == WaitClock::Real ? m_real : m_game;
    // Negative waits count as zero. A wait of 0.5 begun at game time 2.0 is due at 2.5; frame
    // waits ignore the time.
    m_staged.push_back({base + std::max(0.0, seconds), r.waitSeq, slot, m_frame, clock});
}

void RoutineScheduler::ResumeDue() {
    // Waits begun in an earlier frame become eligible; those begun in this frame wait for the next.
    auto staged = std::partition(m_staged.begin(), m_staged.end(),
                                 [&](const Wake& w) { return w.frame >= m_frame; });
    for (auto it = staged; it != m_staged.end(); ++it) {
        switch (it->clock) {
        case WaitClock::Game:
            m_gameHeap.push_back(*it);
            std::push_heap(m_gameHeap.begin(), m_gameHeap.end(), Earlier<Wake, Wake>);
            break;
        case WaitClock::Real:
            m_realHeap.push_back(*it);
            std::push_heap(m_realHeap.begin(), m_realHeap.end(), Earlier<Wake, Wake>);
            break;
        case WaitClock::Frame: m_frameWaits.push_back(*it); break;
        }
    }
    m_staged.erase(staged, m_staged.end());

    // A small tolerance keeps sums of frame times from missing a wait by one frame.
    constexpr double kEpsilon = 1e-9;
    m_due.clear();
    auto collect = [&](std::vector<Wake>& heap, double now) {
        while (!heap.empty() && heap.front().at <= now + kEpsilon) {
            std::pop_heap(heap.begin(), heap.end(), Earlier<Wake, Wake>);
            m_due.push_back(heap.back());
            heap.pop_back();
        }
    };
    collect(m_gameHeap, m_game);
    collect(m_realHeap, m_real);
    m_due.insert(m_due.end(), m_frameWaits.begin(), m_frameWaits.end());
    m_frameWaits.clear();
    if (m_due.empty()) return;
    if (m_due.size() > 1) {
        // Puts the wakes of all clocks back in the order their waits began, which the partition
        // and the heaps do not keep.
        std::sort(m_due.begin(), m_due.end(), [](const Wake& a, const Wake& b) { return a.seq < b.seq; });
    }
    // A resumed routine files its next wait in m_staged, so m_due does not change under this loop.
    for (const Wake& w : m_due) {
        const Record& r = m_records[w.slot];
        if (!r.inUse || r.waitSeq != w.seq || r.stopRequested) continue; // stopped or restarted since
        Resume(w.slot);
    }
}

} // namespace engine
