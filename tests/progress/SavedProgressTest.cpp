#include "progress/SavedProgress.h"

#include "engine/core/GameObject.h"
#include "engine/store/Store.h"
#include "support/WorldFixture.h"

#include <string>

namespace {

/// Reads the stored level index when it starts, as the level manager does.
class LevelReader : public engine::Component {
public:
    int level = -1;
    void Start() override { level = progress::StoredIndex(*this, progress::kLevels, progress::kLevelCount); }
};

class SavedProgressTest : public testing_support::WorldFixture {};

int BadValueLines(engine::World& w) {
    int lines = 0;
    for (const std::string& line : w.Trace().Lines())
        lines += line.find("Stored \\\"Levels\\\" = 12 is outside") != std::string::npos ? 1 : 0;
    return lines;
}

// The once-per-scene memory of a bad stored value belongs to each world: a second world in the same
// process reports its own bad value, and each reports it once however many components read it.
TEST_F(SavedProgressTest, EachWorldReportsItsOwnBadStoredIndexOnce) {
    registry.Add<LevelReader>("LevelReader");
    MakeWorld();
    engine::World other(registry);
    other.Log().SetEcho(false);
    other.Trace().SetRecording(true);
    for (engine::World* w : {world.get(), &other}) {
        w->Prefs().SetInt(progress::kLevels, 12);
        for (const char* name : {"A", "B"})
            w->CreateObject(name).AddComponent<LevelReader>();
        w->Step(kFrame);
    }
    EXPECT_EQ(BadValueLines(*world), 1);
    EXPECT_EQ(BadValueLines(other), 1);
    EXPECT_EQ(world->Find("B")->GetComponent<LevelReader>()->level, 0);
}

} // namespace
