#pragma once

#include "engine/core/System.h"
#include "engine/device/WallClock.h"
#include "engine/platform/Platform.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {

class World;

/// Starts a program with the link as its one argument (fork and exec, no shell), for the window build:
/// `SpawnLinkOpener("xdg-open")`. Finished children are reaped on later calls and by `Reap`.
class SpawnLinkOpener final : public LinkOpener {
public:
    explicit SpawnLinkOpener(std::string program);
    ~SpawnLinkOpener() override;
    SpawnLinkOpener(const SpawnLinkOpener&) = delete;
    SpawnLinkOpener& operator=(const SpawnLinkOpener&) = delete;
    bool Open(const std::string& url) override;
    /// Collects children that have exited; with `wait`, waits for all of them.
    void Reap(bool wait = false);

private:
    struct Children;
    std::string m_program;
    std::unique_ptr<Children> m_children;
};

/// Checks that `url` is an absolute http or https link: a scheme of those letters in any case, "//", a
/// host of letters, digits, dots and hyphens (or a bracketed IPv6 address), an optional port of 1..65535,
/// then only characters links may carry, each '%' starting a two-digit escape. No user names, blanks or
/// control characters. On refusal `reason` says what is wrong.
bool IsWebLink(std::string_view url, std::string* reason = nullptr);

/// The application seen from the game: opening web links, quitting, the device's memory and platform, and
/// the local wall clock. Headless, a link that passes is only traced (kind "url"); a refused one is traced
/// and logged as an error.
class AppService : public System {
public:
    /// With the platform's device settings.
    explicit AppService(World& world);
    AppService(World& world, DeviceSettings device);

    /// Opens an http or https link; anything else is refused with an error line. Returns whether it passed.
    bool OpenURL(std::string_view url);
    /// Replaces the platform's link opener (tests).
    void SetLinkOpener(std::unique_ptr<LinkOpener> opener) { m_opener = std::move(opener); }

    /// Asks the application to quit at the end of the frame.
    void Quit();

    int SystemMemoryMB() const { return m_device.systemMemoryMB; }
    bool IsMobilePlatform() const { return m_device.mobilePlatform; }
    /// A negative memory size reads as 0.
    void SetDevice(DeviceSettings device);
    const DeviceSettings& Device() const { return m_device; }

    /// The local wall clock: the system's, unless a test or the runner put another in.
    const WallClock& Clock() const { return m_clock ? *m_clock : m_systemClock; }
    /// Not owned; nullptr goes back to the system clock.
    void SetClock(const WallClock* clock) { m_clock = clock; }

private:
    World& m_world;
    DeviceSettings m_device;
    std::unique_ptr<LinkOpener> m_opener;
    SystemWallClock m_systemClock;
    const WallClock* m_clock = nullptr;
};

/// Adds the application service with the platform's device settings.
AppService& InstallApp(World& world);
AppService& InstallApp(World& world, DeviceSettings device);

/// The machine's physical memory in megabytes (for the window build), or 0 when unknown.
int DetectSystemMemoryMB();

} // namespace engine
