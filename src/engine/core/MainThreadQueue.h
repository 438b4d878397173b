#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

/// Work handed to the main thread (SDK callbacks); drained at one fixed point of each frame.
class MainThreadQueue {
public:
    using Task = std::function<void()>;

    /// Thread-safe; runs at the next drain, never inside the call that posts it.
    void Post(Task task);
    /// Runs at the first drain whose real time is at least the current real time plus `seconds`.
    void PostAfterReal(double seconds, Task task);
    /// Real time of the latest drain, the base of PostAfterReal.
    double Now() const;

    /// Engine only: runs every task due at `realNow`, in order of due time then posting order.
    /// Tasks posted while draining wait for the next drain.
    void Drain(double realNow);
    bool Empty() const;

private:
    struct Item {
        double due;
        std::uint64_t seq;
        Task task;
    };
    mutable std::mutex m_mutex;
    std::vector<Item> m_items;
    std::vector<Item> m_running;
    std::uint64_t m_seq = 0;
    double m_now = 0;
};

} // namespace engine
