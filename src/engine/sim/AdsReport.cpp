/*
 * Counts ad and level-end events as they are emitted on the trace and turns the tallies into a
 * table or JSON. The constructor registers a listener that hands each event to OnEvent, which
 * sorts it by its kind and then by its "call", "callback" or "sim" field. Analytics and ad events
 * meet in m_levelEndOpen: a level end raises it and the next interstitial lowers it. Text and Json
 * only read the counters, so either can be called at any point of a run and shows the state so
 * far.
 */
#include "engine/sim/AdsReport.h"

#include "engine/base/Trace.h"
#include "engine/sdk/AdSdk.h"

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace engine {

namespace {

// The first field with the key wins. The pointer leads into the event, so it must not be kept
// after the listener returns.
const TraceValue* Field(const TraceEvent& event, std::string_view key) {
    for (const TraceField& f : event.fields) {
        if (f.key == key) return &f.value;
    }
    return nullptr;
}

// A missing field and one of another type both give an empty view, which equals none of the names
// OnEvent compares with.
std::string_view TextOf(const TraceEvent& event, std::string_view key) {
    const TraceValue* v = Field(event, key);
    return v && v->type == TraceValue::Type::Text ? v->s : std::string_view{};
}

// Falls back to 0, so a failed load without an integer code is counted under code 0, and an
// impression without a value adds no revenue.
std::int64_t Int(const TraceEvent& event, std::string_view key) {
    const TraceValue* v = Field(event, key);
    return v && v->type == TraceValue::Type::Int ? v->i : 0;
}

int KindIndex(std::string_view name) {
    for (int k = 0; k < kAdKindCount; ++k) {
        if (AdKindName(static_cast<AdKind>(k)) == name) return k;
    }
    return -1;
}

} // namespace

AdsReport::AdsReport(Trace& trace) : m_trace(trace) {
    // The listener captures `this`, so the destructor has to remove it, and the trace must still
    // exist at that point.
    m_listener = m_trace.AddListener([this](const TraceEvent& event, std::string_view) { OnEvent(event); });
}

AdsReport::~AdsReport() {
    m_trace.RemoveListener(m_listener);
}

void AdsReport::OnEvent(const TraceEvent& event) {
    // Taken before any filtering, so events of every kind extend the run length that PlaySeconds
    // falls back on.
    m_lastEventAt = event.when.realTime;
    if (event.kind == "analytics") {
        const auto name = TextOf(event, "name");
        if (TextOf(event, "call") == "logEvent" &&
            (name == "LEVEL COMPLETE FUNCTION CALLED" || name == "LEVEL FAILED FUNCTION CALLED")) {
            ++m_levelEnds;
            // A flag, not a count: two level ends followed by one interstitial give two level ends
            // but only one with an interstitial.
            m_levelEndOpen = true;
        }
        return;
    }
    if (event.kind != "ads") return;
    const int k = KindIndex(TextOf(event, "ad"));
    // Ad events that concern no single kind, such as the clock or network ones, leave here.
    if (k < 0) return;
    Kind& kind = m_kinds[static_cast<std::size_t>(k)];
    const auto call = TextOf(event, "call");
    const auto callback = TextOf(event, "callback");
    const auto sim = TextOf(event, "sim");
    if (call == "load") {
        ++kind.requests;
    } else if (callback == "loaded") {
        ++kind.fills;
    } else if (callback == "loadFailed") {
        ++kind.errorsByCode[Int(event, "code")];
    } else if (sim == "fullScreenHidden") {
        // Time is added only when the ad hides: shown at 12.0 and hidden at 42.5 adds 30.5 s. A
        // hide with no show before it adds nothing.
        if (m_shownAt) m_fullScreenSeconds += event.when.realTime - *m_shownAt;
        m_shownAt.reset();
    } else if (sim == "fullScreenShown") {
        ++kind.shows;
        m_shownAt = event.when.realTime;
        // Other kinds leave the flag up, so a rewarded ad between the level end and the
        // interstitial does not lose the match.
        if (k == static_cast<int>(AdKind::Interstitial) && m_levelEndOpen) {
            ++m_levelEndsWithInterstitial;
            m_levelEndOpen = false;
        }
    } else if (sim == "impression") {
        ++kind.impressions;
        // Summed as whole micros to stay exact; Text divides by 1e6 only for printing, so 1250000
        // prints as 1.250000.
        kind.revenueMicros += Int(event, "valueMicros");
    } else if (sim == "rewardEarned") {
        ++kind.rewardsEarned;
    } else if (sim == "rewardForfeited") {
        ++kind.rewardsForfeited;
    }
}

std::int64_t AdsReport::FullScreenShows() const {
    std::int64_t shows = 0;
    for (const Kind& kind : m_kinds)
        shows += kind.shows;
    return shows;
}

// The clamp matters when SetPlaySeconds gave a time before the ad came up; without it the open ad
// would subtract seconds.
double AdsReport::FullScreenSeconds() const {
    // An ad still up when the run ends counts until then.
    return m_fullScreenSeconds + (m_shownAt ? std::max(0.0, PlaySeconds() - *m_shownAt) : 0.0);
}

// 600 is ten minutes in seconds: 3 shows in 900 s give 3 * 600 / 900 = 2.0.
double AdsReport::FullScreenPer10Minutes() const {
    const double seconds = PlaySeconds();
    return seconds > 0 ? static_cast<double>(FullScreenShows()) * 600.0 / seconds : 0.0;
}

std::string AdsReport::Text() const {
    // The widths here must match those of the rows below; the rate takes 6 characters plus its
    // percent sign to fill the 7 of "fill%".
    std::string out =
        fmt::format("{:<22}{:>9}{:>7}{:>7}{:>7}{:>7}{:>8}{:>10}{:>12}  {}\n", "ads report", "requests",
                    "fills", "fill%", "shows", "impr.", "rewards", "forfeited", "revenue", "errors");
    std::int64_t total = 0;
    for (int k = 0; k < kAdKindCount; ++k) {
        const Kind& kind = m_kinds[static_cast<std::size_t>(k)];
        std::string errors;
        // The map is sorted, so codes come out in ascending order, for example "2x code 0, 1x code
        // 3".
        for (const auto& [code, count] : kind.errorsByCode)
            errors += fmt::format("{}{}x code {}", errors.empty() ? "" : ", ", count, code);
        out +=
            fmt::format("{:<22}{:>9}{:>7}{:>6.0f}%{:>7}{:>7}{:>8}{:>10}{:>12.6f}  {}\n",
                        AdKindName(static_cast<AdKind>(k)), kind.requests, kind.fills, kind.FillRate() * 100,
                        kind.shows, kind.impressions, kind.rewardsEarned, kind.rewardsForfeited,
                        static_cast<double>(kind.revenueMicros) / 1e6, errors.empty() ? "-" : errors);
        total += kind.revenueMicros;
    }
    out += fmt::format("revenue {:.6f}; level ends {}, with an interstitial {}\n",
                       static_cast<double>(total) / 1e6, m_levelEnds, m_levelEndsWithInterstitial);
    out +=
        fmt::format("full-screen ads {} ({:.0f} s on screen) in {:.1f} min of play: {:.1f} per 10 minutes\n",
                    FullScreenShows(), FullScreenSeconds(), PlaySeconds() / 60, FullScreenPer10Minutes());
    return out;
}

std::string AdsReport::Json() const {
    nlohmann::ordered_json j;
    std::int64_t total = 0;
    for (int k = 0; k < kAdKindCount; ++k) {
        const Kind& kind = m_kinds[static_cast<std::size_t>(k)];
        // Starts as an explicit object so that a kind without errors is written as {} and not as
        // null.
        nlohmann::ordered_json errors = nlohmann::ordered_json::object();
        for (const auto& [code, count] : kind.errorsByCode)
            errors[std::to_string(code)] = count;
        j["kinds"][std::string(AdKindName(static_cast<AdKind>(k)))] = {
            {"requests", kind.requests},
            {"fills", kind.fills},
            {"fillRate", kind.FillRate()},
            {"shows", kind.shows},
            {"impressions", kind.impressions},
            {"rewardsEarned", kind.rewardsEarned},
            {"rewardsForfeited", kind.rewardsForfeited},
            {"errorsByCode", errors},
            {"revenueMicros", kind.revenueMicros}};
        total += kind.revenueMicros;
    }
    j["revenueMicros"] = total;
    j["levelEnds"] = m_levelEnds;
    j["levelEndsWithInterstitial"] = m_levelEndsWithInterstitial;
    // A share from 0 to 1: 3 of 4 level ends give 0.75, and a run without level ends gives 0
    // instead of dividing by zero.
    j["interstitialShareOfLevelEnds"] =
        m_levelEnds ? static_cast<double>(m_levelEndsWithInterstitial) / static_cast<double>(m_levelEnds)
                    : 0.0;
    j["fullScreenShows"] = FullScreenShows();
    j["fullScreenSeconds"] = FullScreenSeconds();
    j["playSeconds"] = PlaySeconds();
    j["fullScreenPer10Minutes"] = FullScreenPer10Minutes();
    return j.dump(2);
}

} // namespace engine
