/*
 * Validates web links before passing them to an opener, starts an external program to show them,
 * and gives the game an application service with device settings and quitting. A link first goes
 * through IsWebLink. A refused one is escaped, logged and traced, while an accepted one goes to
 * the service's own opener if set, else to the platform's. The spawning opener remembers the child
 * processes it started and collects finished ones on later calls, so showing a link does not hold
 * up the frame until the program ends.
 */
#include "engine/device/App.h"

#include "engine/core/World.h"
#include "engine/platform/Platform.h"

#include <cerrno>
#include <charconv>
#include <limits>
#include <memory>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program. It must stay at global scope: inside the namespace
// it would name a different variable.
extern char** environ;

namespace engine {

namespace {

constexpr std::size_t kMaxLinkLength = 2048;

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only `a` is lowered, so `b` must already be lower case: ("HTTPS", "https") matches, ("https",
// "HTTPS") does not.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != b[i]) return false;
    }
    return true;
}

// Characters a link may carry after its host, unescaped: unreserved, delimiters and '%' (brackets belong
// to IPv6 hosts only).
bool IsLinkChar(char c) {
    if (IsAlpha(c) || IsDigit(c)) return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case ':':
    case '/':
    case '?':
    case '#':
    case '@':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case '%':
        return true;
    default:
        return false;
    }
}

bool IsHostName(std::string_view host) {
    // 253 for the name and 63 for a label below are the DNS length limits.
    if (host.empty() || host.size() > 253) return false;
    std::size_t start = 0;
    // The bound is inclusive so that a trailing dot is caught: for "a." the second pass starts at
    // 2, equal to the size, finds an empty label and refuses the host.
    while (start <= host.size()) {
        std::size_t dot = host.find('.', start);
        std::string_view label =
            host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label) {
            if (!IsAlpha(c) && !IsDigit(c) && c != '-') return false;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return true;
}

bool IsIpv6(std::string_view host) {
    // At least one colon is required, which refuses "[]" and "[abcd]". Dots are let through for
    // addresses that end in IPv4 form, such as ::ffff:1.2.3.4.
    if (host.find(':') == std::string_view::npos) return false;
    for (char c : host) {
        if (!IsHex(c) && c != ':' && c != '.') return false;
    }
    return true;
}

/// The link as it may appear in a log line: control and non-ASCII bytes escaped, long ones cut.
std::string Printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    std::size_t i = 0;
    // The limit counts output characters, not input. An escape adds four at once, so the text can
    // reach 203 before the dots are added.
    for (; i < text.size() && out.size() < 200; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The backslash is escaped too, so a literal "\x41" in a link can't be mistaken for an
        // escape made here.
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (i < text.size()) out += "...";
    return out;
}

} // namespace

// Checks run from the front of the link and stop at the first failure, so `reason` names just that
// one. On success `reason` is left untouched.
bool IsWebLink(std::string_view url, std::string* reason) {
    auto refuse = [reason](std::string why) {
        if (reason) *reason = std::move(why);
        return false;
    };
    if (url.empty()) return refuse("the link is empty");
    if (url.size() > kMaxLinkLength) return refuse("the link is longer than 2048 characters");
    // This pass covers the whole link before it is split, so the later reasons that quote the
    // scheme, the host or a character hold printable ASCII only.
    for (char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7f) return refuse("the link contains a blank or a control character");
        if (c >= 0x80) return refuse("the link contains a character outside ASCII (escape it with %)");
    }

    const std::size_t colon = url.find(':');
    const std::string_view scheme = url.substr(0, colon);
    bool schemeWellFormed = colon != std::string_view::npos && !scheme.empty() && IsAlpha(scheme.front());
    // Without a colon the scheme is the entire link, but the flag is already false and stays so.
    // "localhost:80/x" does get through here, with the scheme "localhost", and is refused by the
    // next check.
    for (char c : scheme)
        schemeWellFormed = schemeWellFormed && (IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' || c == '.');
    if (!schemeWellFormed) return refuse("the link has no scheme (relative links are refused)");
    if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https")) {
        return refuse("the scheme \"" + std::string(scheme) + "\" is not http or https");
    }

    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return refuse("the scheme is not followed by \"//\" and a host");
    rest.remove_prefix(2);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

    if (authority.find('@') != std::string_view::npos) return refuse("the link carries a user name");
    std::string_view host;
    std::string_view afterHost;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return refuse("the IPv6 host has no closing bracket");
        // The '[' is at 0, so `close` is at least 1 and the length can't wrap. "[::1]:8080" gives
        // the host "::1" and ":8080" after it.
        host = authority.substr(1, close - 1);
        afterHost = authority.substr(close + 1);
        if (!IsIpv6(host)) return refuse("the IPv6 host is malformed");
    } else {
        const std::size_t portColon = authority.find(':');
        host = authority.substr(0, portColon);
        afterHost = portColon == std::string_view::npos ? std::string_view{} : authority.substr(portColon);
        if (host.empty()) return refuse("the link has no host");
        if (!IsHostName(host)) return refuse("the host \"" + std::string(host) + "\" is malformed");
    }
    if (!afterHost.empty()) {
        if (afterHost.front() != ':') return refuse("the host is followed by something other than a port");
        const std::string_view port = afterHost.substr(1);
        int number = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
        // The empty test comes before front() is reached, which needs a character. Comparing `end`
        // refuses trailing text such as "80x", and the size limit refuses zero padding such as
        // "000080".
        if (port.empty() || port.size() > 5 || ec != std::errc{} || end != port.data() + port.size() ||
            number < 1 || number > 65535 || !IsDigit(port.front())) {
            return refuse("the port is not a number from 1 to 65535");
        }
    }

    bool inFragment = false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i];
        if (!IsLinkChar(c))
            return refuse(std::string("the link contains '") + c + "', which links may not carry");
        // Both digits must lie inside the tail: "/%41" passes, "/%4" is refused before tail[i + 2]
        // could be read out of range.
        if (c == '%' && (i + 2 >= tail.size() || !IsHex(tail[i + 1]) || !IsHex(tail[i + 2]))) {
            return refuse("a '%' in the link does not start a two-digit escape");
        }
        if (c == '#') {
            if (inFragment) return refuse("the link has more than one '#'");
            inFragment = true;
        }
    }
    return true;
}

// Spawning.

struct SpawnLinkOpener::Children {
    // Children started and not yet collected. An id must leave the list once waitpid has collected
    // it, because the system may then give it to another process.
    std::vector<pid_t> pids;
};

SpawnLinkOpener::SpawnLinkOpener(std::string program)
    : m_program(std::move(program)), m_children(std::make_unique<Children>()) {}

// Does not wait, so a viewer that is still running can't hold up shutdown. Defined here because
// destroying m_children needs the complete Children type.
SpawnLinkOpener::~SpawnLinkOpener() {
    Reap(false);
}

bool SpawnLinkOpener::Open(const std::string& url) {
    Reap(false);
    // The link is one argument of its own: no shell ever sees it, so nothing in it is interpreted.
    std::string program = m_program;
    // argv takes pointers to mutable characters, hence the copies; they only need to live until
    // the spawn call returns.
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // Searches PATH for the program and returns an error number, 0 meaning success. True from Open
    // therefore means the process was started, not that the link was shown.
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    m_children->pids.push_back(pid);
    return true;
}

void SpawnLinkOpener::Reap(bool wait) {
    std::erase_if(m_children->pids, [wait](pid_t pid) {
        int status = 0;
        pid_t done;
        do {
            // With WNOHANG, 0 means the child is still running and it stays in the list. A signal
            // can interrupt the call, which says nothing about the child, so it is retried.
            done = waitpid(pid, &status, wait ? 0 : WNOHANG);
        } while (done < 0 && errno == EINTR);
        return done != 0; // exited, or not ours to wait for any more
    });
}

// The service.

AppService::AppService(World& world) : AppService(world, world.Platform().Device()) {}

AppService::AppService(World& world, DeviceSettings device) : m_world(world) {
    SetDevice(device);
}

void AppService::SetDevice(DeviceSettings device) {
    m_device = device;
    if (m_device.systemMemoryMB < 0) m_device.systemMemoryMB = 0;
}

bool AppService::OpenURL(std::string_view url) {
    std::string reason;
    if (!IsWebLink(url, &reason)) {
        // A refused link may hold any bytes, so only its escaped and shortened form reaches the
        // log and the trace.
        const std::string shown = Printable(url);
        m_world.Log().Error("OpenURL refused \"" + shown + "\": " + reason);
        m_world.Trace().Emit("url", {{"url", shown}, {"ok", false}, {"reason", reason}});
        return false;
    }
    // From here the link is plain printable ASCII, fit for log lines as it is.
    LinkOpener& opener = m_opener ? *m_opener : m_world.Platform().Links();
    if (!opener.Open(std::string(url))) {
        m_world.Log().Error("OpenURL could not start showing \"" + std::string(url) + "\"");
        m_world.Trace().Emit("url", {{"url", url}, {"ok", false}, {"reason", "the opener did not start"}});
        return false;
    }
    m_world.Trace().Emit("url", {{"url", url}, {"ok", true}});
    return true;
}

void AppService::Quit() {
    m_world.Quit();
}

// The world owns the service. World::GetSystem returns the first match, so installing a second one
// would not replace the first for callers that look it up.
AppService& InstallApp(World& world, DeviceSettings device) {
    return world.AddSystem<AppService>(world, device);
}

AppService& InstallApp(World& world) {
    return InstallApp(world, world.Platform().Device());
}

int DetectSystemMemoryMB() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 for a value it can't give, reported here as 0 for unknown.
    if (pages <= 0 || pageSize <= 0) return 0;
    constexpr long long kMegabyte = 1024LL * 1024LL;
    // Widened before multiplying, so a 32-bit long can't overflow: 4194304 pages of 4096 bytes
    // give 16384.
    const long long mb = static_cast<long long>(pages) * pageSize / kMegabyte;
    return mb > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(mb);
}

} // namespace engine
