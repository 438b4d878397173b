#include "engine/sim/AdsReport.h"

#include "engine/base/Trace.h"
#include "engine/sdk/AdSdk.h"

#include <gtest/gtest.h>

namespace {

using namespace engine;

// A level end counts as showing an interstitial when one is shown before the next level end.
TEST(AdsReport, TheShareOfLevelEndsThatShowedAnInterstitial) {
    Trace trace;
    AdsReport report(trace);
    auto levelEnd = [&](const char* name) {
        trace.Emit("analytics", {{"call", "logEvent"}, {"name", name}});
    };
    auto shown = [&](const char* kind) {
        trace.Emit("ads", {{"sim", "fullScreenShown"}, {"ad", kind}, {"id", 1}});
    };
    shown("interstitial"); // before any level end: not counted
    levelEnd("LEVEL COMPLETE FUNCTION CALLED");
    shown("rewarded");
    shown("interstitial");
    shown("interstitial"); // one level end, one count
    levelEnd("LEVEL FAILED FUNCTION CALLED");
    levelEnd("LEVEL COMPLETE FUNCTION CALLED");
    shown("interstitial");
    levelEnd("USER CLICKED HOME BTN"); // not a level end
    EXPECT_EQ(report.LevelEnds(), 3);
    EXPECT_EQ(report.LevelEndsWithInterstitial(), 2);
    EXPECT_EQ(report.Kinds()[static_cast<int>(AdKind::Interstitial)].shows, 4);
    EXPECT_NE(report.Json().find(R"("interstitialShareOfLevelEnds": 0.6666666666666666)"), std::string::npos)
        << report.Json();
}

} // namespace
