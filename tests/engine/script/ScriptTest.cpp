// The script runner listens to the trace only while a step may still need it.

#include "engine/script/Script.h"

#include "engine/core/World.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(ScriptTest, StopsListeningToTheTraceOnceDone) {
    engine::Registry registry;
    engine::World world(registry);
    world.Log().SetEcho(false);
    auto& runner = world.AddSystem<engine::ScriptRunner>();
    std::string error;
    ASSERT_TRUE(runner.LoadText(R"([
        {"when": {"kind": "timescale", "value": 0.5}, "do": "timescale", "value": 1},
        {"do": "expect_event", "match": {"kind": "timescale", "value": 0.5}}
    ])",
                                "s.json", error))
        << error;
    runner.Attach(world);
    EXPECT_TRUE(world.Trace().Enabled());
    world.Step(0.1);
    world.SetTimeScale(0.5);
    world.Step(0.1);
    EXPECT_TRUE(runner.Done());
    EXPECT_FALSE(runner.Failure()) << *runner.Failure();
    EXPECT_EQ(world.Time().timeScale, 1);
    EXPECT_FALSE(world.Trace().Enabled()) << "no one reads the trace any more, so events cost nothing";
}

} // namespace
