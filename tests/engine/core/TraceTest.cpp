/*
 * Checks that one emitted trace event becomes a single JSON line, with the frame and both times
 * first, then the kind, then the fields in the order given.
 */
#include "engine/core/Trace.h"

#include <gtest/gtest.h>

namespace {

TEST(Trace, LinesCarryClockKindAndEscapedFields) {
    engine::TraceClock clock{3, 0.05, 0.05};
    engine::Trace trace;
    trace.SetClock(&clock);
    trace.SetRecording(true);
    trace.Emit("log", {{"level", "info"}, {"msg", "a \"quoted\"\nline"}, {"n", 7}, {"ok", true}});
    ASSERT_EQ(trace.Lines().size(), 1u);
    EXPECT_EQ(
        trace.Lines()[0],
        R"({"frame":3,"t":0.05,"rt":0.05,"kind":"log","level":"info","msg":"a \"quoted\"\nline","n":7,"ok":true})");
}

} // namespace
