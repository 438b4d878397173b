#pragma once

#include <chrono>

namespace engine {

/// A date and time on the device's local clock, to the millisecond.
using LocalTime = std::chrono::local_time<std::chrono::milliseconds>;

/// The local wall clock (date and time of day), injectable so tests can move it.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual LocalTime Now() const = 0;
};

/// The system clock converted to the local time zone.
class SystemWallClock final : public WallClock {
public:
    LocalTime Now() const override;
};

/// A clock that only moves when told to.
class FakeWallClock final : public WallClock {
public:
    explicit FakeWallClock(LocalTime now = {}) : m_now(now) {}

    LocalTime Now() const override { return m_now; }
    void Set(LocalTime now) { m_now = now; }
    void Advance(std::chrono::milliseconds by) { m_now += by; }

private:
    LocalTime m_now;
};

} // namespace engine
