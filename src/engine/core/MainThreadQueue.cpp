/*
 * Tasks collect under a mutex with a due time and a sequence number. Drain moves the due ones to a
 * second list and runs them there.
 */
#include "engine/core/MainThreadQueue.h"

#include <algorithm>

namespace engine {

void MainThreadQueue::Post(Task task) {
    std::lock_guard lock(m_mutex);
    m_items.push_back({m_now, m_seq++, std::move(task)});
}

void MainThreadQueue::PostAfterReal(double seconds, Task task) {
    std::lock_guard lock(m_mutex);
    // Negative delays count as zero. With the last drain at 10, a delay of 2 is due at 12.
    m_items.push_back({m_now + std::max(0.0, seconds), m_seq++, std::move(task)});
}

double MainThreadQueue::Now() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

bool MainThreadQueue::Empty() const {
    std::lock_guard lock(m_mutex);
    return m_items.empty();
}

void MainThreadQueue::Drain(double realNow) {
    {
        std::lock_guard lock(m_mutex);
        m_now = realNow;
        if (m_items.empty()) return;
        auto due = std::stable_partition(m_items.begin(), m_items.end(),
                                         [&](const Item& item) { return item.due > realNow; });
        m_running.clear();
        std::move(due, m_items.end(), std::back_inserter(m_running));
        m_items.erase(due, m_items.end());
    }
    // The lock is released by now, so a task can post without deadlocking; its item lands in
    // m_items, not in the list being walked.
    std::sort(m_running.begin(), m_running.end(),
              [](const Item& a, const Item& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
    // m_running is only touched here, and Drain is not re-entered.
    for (Item& item : m_running)
        item.task();
    m_running.clear();
}

} // namespace engine
