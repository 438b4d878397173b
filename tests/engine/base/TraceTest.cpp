#include "engine/base/Trace.h"

#include "engine/core/World.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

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

TEST(Trace, TextThatIsNotUtf8IsEscapedSoEveryLineStaysValid) {
    engine::Trace trace;
    trace.SetRecording(true);
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"}, // valid: kept as it is
        {"\xFF", "\\ufffd"},                                      // never a UTF-8 byte
        {"a\xC3", "a\\ufffd"},                                    // cut short at the end
        {"\xC3\x28", "\\ufffd("},                                 // lead without its continuation
        {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},                // a surrogate
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},                         // a real U+FFFD stays itself
    };
    for (const auto& [text, written] : cases) {
        trace.ClearLines();
        trace.Emit("log", {{"msg", text}});
        const std::string& line = trace.Lines().at(0);
        EXPECT_NE(line.find("\"msg\":\"" + written + "\""), std::string::npos) << line;
        EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
    }
}

// Listeners that emit, add or remove listeners while an event is handed out (scripts do): every listener
// still sees the line of the event it is called for.
TEST(Trace, ListenersMayEmitAddAndRemoveListenersWhileAnEventIsHandedOut) {
    engine::Trace trace;
    std::vector<std::string> heard;
    int late = 0;
    int removed = 0;
    int victim = 0;
    trace.AddListener([&](const engine::TraceEvent& event, std::string_view line) {
        heard.push_back("first " + std::string(line));
        if (event.kind != "outer") return;
        engine::TraceText text(trace);
        *text = "from a listener";
        trace.Emit("inner", {{"msg", *text}});
        trace.RemoveListener(victim);
        trace.AddListener([&](const engine::TraceEvent&, std::string_view) { ++late; });
    });
    trace.AddListener([&](const engine::TraceEvent&, std::string_view line) {
        heard.push_back("second " + std::string(line));
    });
    victim = trace.AddListener([&](const engine::TraceEvent&, std::string_view) { ++removed; });

    trace.Emit("outer", {{"n", 1}});
    const std::string outer = R"({"frame":0,"t":0,"rt":0,"kind":"outer","n":1})";
    const std::string inner = R"({"frame":0,"t":0,"rt":0,"kind":"inner","msg":"from a listener"})";
    // The nested event reaches everyone first; the outer line is intact for the listener after the one
    // that emitted. The removed listener hears the nested event only, the added one neither.
    EXPECT_EQ(heard, (std::vector<std::string>{"first " + outer, "first " + inner, "second " + inner,
                                               "second " + outer}));
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(late, 0);

    heard.clear();
    trace.Emit("next", {});
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(late, 1);
}

TEST(Trace, EachFrameReachesTheFileBeforeTheNextBegins) {
    const auto path = std::filesystem::temp_directory_path() / "busline-trace-flush.jsonl";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    engine::Registry registry;
    {
        engine::World world(registry);
        world.Log().SetEcho(false);
        world.Trace().SetFile(file);
        world.Step(0.1);
        world.SetTimeScale(0.5);
        world.Step(0.1);
        // Read through another handle, as after a crash: nothing of the frame may sit in a buffer.
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "{\"frame\":1,\"t\":0.1,\"rt\":0.1,\"kind\":\"timescale\",\"value\":0.5}\n");
        world.Trace().SetFile(nullptr);
    }
    std::fclose(file);
    std::filesystem::remove(path);
}

TEST(Trace, AFileThatCannotBeWrittenIsReported) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full here";
    engine::Trace trace;
    trace.SetFile(full);
    trace.Emit("log", {{"msg", "lost"}});
    EXPECT_FALSE(trace.Flush());
    EXPECT_NE(trace.WriteError(), 0);
    std::fclose(full);
}

} // namespace
