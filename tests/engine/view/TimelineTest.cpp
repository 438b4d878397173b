// Timelines: scene content calling operations at set times after its object is activated.

#include "engine/view/Timeline.h"

#include "support/SceneFixture.h"

#include <utility>
#include <vector>

namespace {

/// Notes each call with the game time it came at.
class Probe : public engine::Component {
public:
    // Calls in the order they arrived, as argument and game time, so a test can check both order
    // and timing.
    std::vector<std::pair<int, double>> hits;
    // Makes Hit callable by name, which is how a timeline entry's "op" finds it.
    template <class V> static void Visit(V& v) { v.Op("Hit", &Probe::Hit); }
    void Hit(int value) { hits.emplace_back(value, World().Time().time); }
};

class TimelineTest : public testing_support::SceneFixture {
public:
    void SetUp() override {
        registry.Add<Probe>("Probe");
        // Listed out of time order on purpose: the timeline plays them by time.
        Load(R"({"name": "Probe", "components": [{"type": "Probe"}]},
                {"name": "Cues", "active": false, "components": [{"type": "Timeline", "entries": [
                  {"time": 2, "call": {"target": "Probe", "component": "Probe", "op": "Hit", "arg": 2}},
                  {"time": 0, "call": {"target": "Probe", "component": "Probe", "op": "Hit", "arg": 0}},
                  {"time": 0.5, "call": {"target": "Probe", "component": "Probe", "op": "Hit", "arg": 1}}]}]})");
        // One frame runs with Cues still inactive, so each test starts from a world that is
        // already running.
        StepFrames(1);
    }
    std::vector<std::pair<int, double>>& Hits() { return Get<Probe>("Probe").hits; }
};

TEST_F(TimelineTest, PlaysEachEntryOnceAtItsTimeAfterActivation) {
    StepSeconds(1);
    EXPECT_TRUE(Hits().empty()) << "nothing plays before the object is activated";
    // Cue times count from activation, not from the start of the world, so later checks subtract
    // this moment.
    const double start = world->Time().time;
    Object("Cues").SetActive(true);
    StepSeconds(5);
    ASSERT_EQ(Hits().size(), 3u);
    // The arguments are numbered by time, not by place in the scene: the entries are listed as 2,
    // 0, 1 and must arrive as 0, 1, 2. The index therefore serves as both the expected argument
    // and the position of its time.
    const double expected[] = {0, 0.5, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Hits()[i].first, i);
        // A cue plays in the first frame at or after its time.
        EXPECT_GE(Hits()[i].second - start, expected[i] - 1e-9);
        // Together with the check above this allows a window of one frame: the cue at 0.5 must
        // land between 0.5 and 0.5 + kFrame after the start. The 1e-9 absorbs rounding in the
        // summed frame times.
        EXPECT_LT(Hits()[i].second - start, expected[i] + kFrame + 1e-9);
    }
    EXPECT_EQ(Events("timeline").size(), 3u);
    EXPECT_EQ(Events("timeline")[2]["op"], "Hit");
}

TEST_F(TimelineTest, DeactivationStopsItAndTheNextActivationPlaysFromTheStart) {
    Object("Cues").SetActive(true);
    // One second covers the cues at 0 and 0.5 but not the one at 2.
    StepSeconds(1);
    Object("Cues").SetActive(false);
    StepSeconds(3);
    ASSERT_EQ(Hits().size(), 2u) << "the cue at 2 s never comes once the object is hidden";
    Object("Cues").SetActive(true);
    StepSeconds(3);
    // Two hits from the first run plus a full three from the second. Resuming where it stopped
    // would have added only the cue at 2, giving three.
    ASSERT_EQ(Hits().size(), 5u);
    EXPECT_EQ(Hits()[2].first, 0);
    EXPECT_EQ(Hits()[4].first, 2);
}

TEST_F(TimelineTest, StopsWithTheTimeScale) {
    // Frames still run at scale 0, so the timeline is updated throughout the 3 seconds but never
    // sees game time pass.
    world->SetTimeScale(0);
    Object("Cues").SetActive(true);
    StepSeconds(3);
    ASSERT_EQ(Hits().size(), 1u) << "only the cue at 0 s: game time stands still";
}

// A separate fixture without the Cues scene, since here the load itself has to fail. The test
// therefore registers Probe before making the world.
class TimelineLoadTest : public testing_support::SceneFixture {};

TEST_F(TimelineLoadTest, RefusesANegativeTime) {
    registry.Add<Probe>("Probe");
    Make();
    // The target, component and op are all valid, which leaves the time of -1 as the only thing to
    // refuse.
    const std::string error = LoadText(R"({"scene": "T", "objects": [{"name": "Cues", "components": [
        {"type": "Probe"},
        {"type": "Timeline", "entries": [{"time": -1, "call": {"target": "Cues", "component": "Probe",
                                                                "op": "Hit", "arg": 1}}]}]}]})");
    EXPECT_NE(error.find("time must be 0 or more seconds"), std::string::npos) << error;
}

} // namespace
