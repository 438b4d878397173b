#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace engine {

class Trace;
struct TraceEvent;

/// Monetisation figures of one run, counted from the trace of the ad network: per ad kind the requests,
/// fills, shows, impressions, rewards, errors by code and revenue, and how many level ends showed an
/// interstitial.
class AdsReport {
public:
    struct Kind {
        std::int64_t requests = 0;
        std::int64_t fills = 0;
        std::int64_t shows = 0;
        std::int64_t impressions = 0;
        std::int64_t rewardsEarned = 0;
        std::int64_t rewardsForfeited = 0;
        std::int64_t revenueMicros = 0;
        std::map<std::int64_t, std::int64_t> errorsByCode;
        double FillRate() const {
            return requests ? static_cast<double>(fills) / static_cast<double>(requests) : 0;
        }
    };

    /// Starts counting the events of `trace`; the report must outlive the listening (Detach or destroy it).
    explicit AdsReport(Trace& trace);
    ~AdsReport();
    AdsReport(const AdsReport&) = delete;
    AdsReport& operator=(const AdsReport&) = delete;

    /// Indexed by AdKind.
    const std::array<Kind, 5>& Kinds() const { return m_kinds; }
    std::int64_t LevelEnds() const { return m_levelEnds; }
    std::int64_t LevelEndsWithInterstitial() const { return m_levelEndsWithInterstitial; }
    /// Full-screen ads put on screen, of every kind, and the real seconds they were up.
    std::int64_t FullScreenShows() const;
    double FullScreenSeconds() const;
    /// The real seconds the run lasted, for the pace of full-screen ads; until set, the time of the last
    /// event seen.
    void SetPlaySeconds(double seconds) { m_playSeconds = seconds; }
    double PlaySeconds() const { return m_playSeconds ? *m_playSeconds : m_lastEventAt; }
    /// Full-screen ads per 10 minutes of play; 0 for a run of no length.
    double FullScreenPer10Minutes() const;

    /// A table for the terminal.
    std::string Text() const;
    /// The same figures as a JSON object.
    std::string Json() const;

private:
    void OnEvent(const TraceEvent& event);

    Trace& m_trace;
    int m_listener = 0;
    std::array<Kind, 5> m_kinds{};
    std::int64_t m_levelEnds = 0;
    std::int64_t m_levelEndsWithInterstitial = 0;
    bool m_levelEndOpen = false; // a level ended and no interstitial has shown since
    double m_fullScreenSeconds = 0;
    std::optional<double> m_shownAt; // the full-screen ad on screen came up then
    std::optional<double> m_playSeconds;
    double m_lastEventAt = 0;
};

} // namespace engine
