#include "engine/core/Routine.h"

#include "engine/core/Component.h"
#include "engine/core/Pool.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

namespace engine {

namespace {

template <class T> bool Before(const T& a, const T& b) {
    return a.at != b.at ? a.at < b.at : a.seq < b.seq;
}

} // namespace

void Routine::promise_type::unhandled_exception() noexcept {
    std::fputs("fatal: a timed routine threw an exception\n", stderr);
    std::terminate();
}

RoutineScheduler::RoutineScheduler() {
    m_hot.resize(1); // slot 0 is the empty handle
    m_cold.resize(1);
    m_hot.reserve(64);
    m_cold.reserve(64);
    m_frameWaits.reserve(64);
    m_frameDue.reserve(64);
    m_staged.reserve(64);
    m_gameHeap.reserve(64);
    m_realHeap.reserve(64);
}

RoutineScheduler::~RoutineScheduler() {
    for (std::uint32_t slot = 1; slot < m_hot.size(); ++slot) {
        Hot& h = m_hot[slot];
        if (!h.inUse) continue;
        for (Routine::Handle r = h.leaf; r;) {
            Routine::Handle parent = r.promise().parent;
            r.destroy();
            r = parent;
        }
    }
}

std::uint32_t RoutineScheduler::NewSlot() {
    const auto slot = static_cast<std::uint32_t>(m_hot.size());
    m_hot.emplace_back();
    m_cold.emplace_back();
    return slot;
}

void RoutineScheduler::RunNested(FirstRun& run, Routine::Handle handle) {
    // Started from inside another routine: that one stays running while this one runs.
    const std::uint32_t outer = m_current;
    m_hot[outer].running = true;
    run.outer = m_firstRun;
    m_firstRun = &run;
    m_current = run.slot;
    handle.resume();
    m_current = outer;
    m_hot[outer].running = false;
    m_firstRun = run.outer;
}

void RoutineScheduler::Link(std::uint32_t slot, Component& owner, std::string_view name) {
    Cold& c = m_cold[slot];
    c.owner = &owner;
    if (!name.empty() || !c.name.empty()) c.name.assign(name);
    c.ownerPrev = 0;
    c.ownerNext = owner.m_firstRoutine;
    if (owner.m_firstRoutine) m_cold[owner.m_firstRoutine].ownerPrev = slot;
    owner.m_firstRoutine = slot;
}

void RoutineScheduler::Resume(std::uint32_t slot) {
    m_current = slot;
    m_hot[slot].leaf.resume();
    m_current = 0;
    if (m_afterRun) {
        m_afterRun = false;
        AfterResume(slot);
    }
}

void RoutineScheduler::AfterResume(std::uint32_t slot) {
    // Ended first: a routine stopped from inside may still have run to its end, and its frames are gone.
    if (m_hot[slot].ended) {
        Unlink(slot);
        Retire(slot);
    } else if (m_hot[slot].stopRequested) {
        Free(slot);
    }
}

inline void RoutineScheduler::Unlink(std::uint32_t slot) {
    Cold& c = m_cold[slot];
    if (!c.owner) return;
    if (c.ownerPrev) {
        m_cold[c.ownerPrev].ownerNext = c.ownerNext;
    } else {
        c.owner->m_firstRoutine = c.ownerNext;
    }
    if (c.ownerNext) m_cold[c.ownerNext].ownerPrev = c.ownerPrev;
    c.ownerPrev = c.ownerNext = 0;
    c.owner = nullptr;
}

void RoutineScheduler::Free(std::uint32_t slot) {
    if (!m_hot[slot].inUse) return;
    // The owner lets go at once, even of a routine that is running now and is freed when it suspends.
    Unlink(slot);
    if (m_hot[slot].where != Where::None) DropWait(slot);
    Hot& h = m_hot[slot];
    if (slot == m_current || h.running) {
        h.stopRequested = true;
        m_afterRun = true;
        return;
    }
    Routine::Handle leaf = h.leaf;
    Retire(slot);
    m_frameStale = true;
    m_afterRun = true;
    // Innermost first: an awaiting routine does not own its child's frame.
    while (leaf) {
        Routine::Handle parent = leaf.promise().parent;
        leaf.destroy();
        leaf = parent;
    }
}

void RoutineScheduler::DropWait(std::uint32_t slot) {
    Hot& h = m_hot[slot];
    const std::uint32_t pos = h.pos;
    switch (h.where) {
    case Where::None:
        return;
    case Where::Staged:
        m_staged[pos].slot = 0;
        break;
    case Where::GameHeap:
        HeapRemove(m_gameHeap, pos);
        break;
    case Where::RealHeap:
        HeapRemove(m_realHeap, pos);
        break;
    case Where::Until:
        m_untilWaits[pos].slot = 0;
        break;
    case Where::UntilDue:
        m_untilDue[pos].slot = 0;
        break;
    }
    h.where = Where::None;
}

std::size_t RoutineScheduler::Count() const {
    std::size_t n = 0;
    for (const Hot& h : m_hot)
        n += h.inUse;
    return n;
}

std::size_t RoutineScheduler::PendingWaits() const {
    // Counted when asked: the resume loop keeps no tally.
    std::size_t n = m_gameHeap.size() + m_realHeap.size();
    for (const FrameWait& w : m_frameWaits)
        n += Stands(w);
    for (const FrameWait& w : m_frameDue)
        n += Stands(w);
    for (const Timed& t : m_staged)
        n += t.slot != 0;
    for (const Until& u : m_untilWaits)
        n += u.slot != 0;
    for (const Until& u : m_untilDue)
        n += u.slot != 0;
    return n;
}

void RoutineScheduler::Stop(RoutineHandle handle) {
    if (!IsRunning(handle)) return;
    Free(handle.slot);
}

void RoutineScheduler::StopNamed(const Component& owner, std::string_view name) {
    // Those in their first run are on no owner's list yet; freeing one only marks it.
    for (const FirstRun* r = m_firstRun; r != nullptr; r = r->outer)
        if (r->owner == &owner && r->name == name) Free(r->slot);
    // Read the next link first: freeing unlinks the record.
    for (std::uint32_t i = owner.m_firstRoutine; i != 0;) {
        std::uint32_t next = m_cold[i].ownerNext;
        if (m_cold[i].name == name) Free(i);
        i = next;
    }
}

void RoutineScheduler::StopAll(const Component& owner) {
    for (const FirstRun* r = m_firstRun; r != nullptr; r = r->outer)
        if (r->owner == &owner) Free(r->slot);
    for (std::uint32_t i = owner.m_firstRoutine; i != 0;) {
        std::uint32_t next = m_cold[i].ownerNext;
        Free(i);
        i = next;
    }
}

bool RoutineScheduler::IsRunning(RoutineHandle handle) const {
    if (handle.slot == 0 || handle.slot >= m_hot.size()) return false;
    const Hot& h = m_hot[handle.slot];
    return h.inUse && !h.stopRequested && h.generation == handle.generation;
}

void RoutineScheduler::SetNow(double gameTime, double realTime, std::int64_t /*frame*/) {
    m_game = gameTime;
    m_real = realTime;
    // Everything begun before this frame may end in it.
    m_frameReady = m_frameWaits.size();
    m_untilReady = m_untilWaits.size();
    for (const Timed& t : m_staged) {
        if (t.slot == 0) continue;
        if (t.clock == WaitClock::Real) {
            HeapPush(m_realHeap, Where::RealHeap, t);
        } else {
            HeapPush(m_gameHeap, Where::GameHeap, t);
        }
    }
    m_staged.clear();
}

void RoutineScheduler::WaitTimed(std::uint32_t slot, WaitClock clock, double seconds) {
    Hot& h = m_hot[slot];
    h.where = Where::Staged;
    h.pos = static_cast<std::uint32_t>(m_staged.size());
    const double base = clock == WaitClock::Real ? m_real : m_game;
    m_staged.push_back({base + std::max(0.0, seconds), ++m_seq, slot, clock});
}

void RoutineScheduler::WaitUntilTrue(std::uint32_t slot, bool (*check)(void*), void* context) {
    Hot& h = m_hot[slot];
    h.where = Where::Until;
    h.pos = static_cast<std::uint32_t>(m_untilWaits.size());
    m_untilWaits.push_back({check, context, slot});
}

void RoutineScheduler::HeapPlace(std::vector<Timed>& heap, std::uint32_t pos, const Timed& t) {
    heap[pos] = t;
    m_hot[t.slot].pos = pos;
}

void RoutineScheduler::HeapSiftUp(std::vector<Timed>& heap, std::uint32_t pos) {
    const Timed t = heap[pos];
    while (pos > 0) {
        const std::uint32_t up = (pos - 1) / 2;
        if (!Before(t, heap[up])) break;
        HeapPlace(heap, pos, heap[up]);
        pos = up;
    }
    HeapPlace(heap, pos, t);
}

void RoutineScheduler::HeapSiftDown(std::vector<Timed>& heap, std::uint32_t pos) {
    const Timed t = heap[pos];
    const auto size = static_cast<std::uint32_t>(heap.size());
    for (;;) {
        std::uint32_t child = 2 * pos + 1;
        if (child >= size) break;
        if (child + 1 < size && Before(heap[child + 1], heap[child])) ++child;
        if (!Before(heap[child], t)) break;
        HeapPlace(heap, pos, heap[child]);
        pos = child;
    }
    HeapPlace(heap, pos, t);
}

void RoutineScheduler::HeapPush(std::vector<Timed>& heap, Where where, const Timed& t) {
    m_hot[t.slot].where = where;
    heap.push_back(t);
    HeapSiftUp(heap, static_cast<std::uint32_t>(heap.size() - 1));
}

void RoutineScheduler::HeapRemove(std::vector<Timed>& heap, std::uint32_t pos) {
    const std::uint32_t last = static_cast<std::uint32_t>(heap.size() - 1);
    if (pos != last) {
        HeapPlace(heap, pos, heap[last]);
        heap.pop_back();
        HeapSiftDown(heap, pos);
        HeapSiftUp(heap, pos);
    } else {
        heap.pop_back();
    }
}

void RoutineScheduler::ResumeHeap(std::vector<Timed>& heap, double now) {
    constexpr double kEpsilon = 1e-9; // sums of frame times must not miss a wait by one frame
    // Waits begun while resuming are staged, so the heap only shrinks here.
    while (!heap.empty() && heap.front().at <= now + kEpsilon) {
        const std::uint32_t slot = heap.front().slot;
        HeapRemove(heap, 0);
        m_hot[slot].where = Where::None;
        Resume(slot);
    }
}

void RoutineScheduler::ResumeFrameWaits() {
    if (m_frameWaits.empty()) {
        m_frameStale = false;
        return;
    }
    m_frameDue.swap(m_frameWaits);
    m_frameWaits.clear();
    const std::size_t ready = std::min(m_frameReady, m_frameDue.size());
    m_frameReady = 0;
    // Those begun in this frame, before the routine phase, wait for the next.
    m_frameWaits.insert(m_frameWaits.end(), m_frameDue.begin() + static_cast<std::ptrdiff_t>(ready),
                        m_frameDue.end());
    // Waits begun while resuming go to m_frameWaits, so this list holds still.
    const FrameWait* w = m_frameDue.data();
    const FrameWait* const end = w + ready;
    // While no routine has been freed every entry stands, and the slots need not be read.
    if (!m_frameStale) {
        while (w != end) {
            FrameWait f = *w++; // not const: resume() is not const in older standard libraries
            m_current = f.slot;
            f.leaf.resume();
            if (m_afterRun) [[unlikely]] {
                m_current = 0;
                m_afterRun = false;
                AfterResume(f.slot);
                if (m_frameStale) break;
            }
        }
    }
    for (; w != end; ++w) {
        if (m_hot[w->slot].generation != w->generation) continue; // stopped since it began waiting
        Resume(w->slot);
    }
    m_current = 0;
    m_frameDue.clear();
    if (m_frameStale) {
        // Entries of routines freed since they began waiting go now, so the next phase need not check.
        std::erase_if(m_frameWaits, [this](const FrameWait& f) { return !Stands(f); });
        m_frameStale = false;
    }
}

void RoutineScheduler::ResumeUntilWaits() {
    if (m_untilWaits.empty()) return;
    m_untilDue.swap(m_untilWaits);
    m_untilWaits.clear();
    const std::size_t ready = std::min(m_untilReady, m_untilDue.size());
    m_untilReady = 0;
    for (std::size_t i = 0; i < m_untilDue.size(); ++i) {
        const std::uint32_t slot = m_untilDue[i].slot;
        if (slot == 0) continue;
        m_hot[slot].where = Where::UntilDue;
        m_hot[slot].pos = static_cast<std::uint32_t>(i);
    }
    for (std::size_t i = 0; i < ready; ++i) {
        if (m_untilDue[i].slot == 0) continue;
        if (!m_untilDue[i].check(m_untilDue[i].context)) continue;
        const std::uint32_t slot = m_untilDue[i].slot;
        if (slot == 0) continue; // the condition stopped its own routine
        m_untilDue[i].slot = 0;
        m_hot[slot].where = Where::None;
        Resume(slot);
    }
    // Unmet conditions keep their place ahead of those begun while resuming.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_untilDue.size(); ++i)
        if (m_untilDue[i].slot != 0) m_untilDue[kept++] = m_untilDue[i];
    m_untilDue.resize(kept);
    for (const Until& u : m_untilWaits)
        if (u.slot != 0) m_untilDue.push_back(u);
    m_untilWaits.swap(m_untilDue);
    m_untilDue.clear();
    for (std::size_t i = 0; i < m_untilWaits.size(); ++i) {
        const std::uint32_t slot = m_untilWaits[i].slot;
        m_hot[slot].where = Where::Until;
        m_hot[slot].pos = static_cast<std::uint32_t>(i);
    }
}

void RoutineScheduler::ResumeDue() {
    // Order of resumption: game-time waits by due time, then real-time waits, then next-frame waits,
    // then conditions, each in the order they began.
    ResumeHeap(m_gameHeap, m_game);
    ResumeHeap(m_realHeap, m_real);
    ResumeFrameWaits();
    ResumeUntilWaits();
}

} // namespace engine
