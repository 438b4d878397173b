/*
 * Moves people across the world by setting their positions frame by frame and reads back how their
 * body parts are turned. Nothing tells the walk cycle that a person walks: speed, heading and leg
 * swing all have to come from the change in position. Rotations are compared with those taken
 * right after loading, so the checks hold for looks with different rest poses. The remaining tests
 * cover a jump too large to be a step and settings that must fail to load.
 */
#include "engine/view/WalkCycle.h"

#include "engine/core/Assets.h"
#include "engine/core/GameObject.h"
#include "engine/view/Camera.h"
#include "engine/view/Render.h"
#include "support/WorldFixture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every shipped person look, found by its file name, so a new one is tested without being listed.
std::vector<std::string> PersonLooks() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(engine::AssetsDir() / "prefabs")) {
        const std::string stem = entry.path().stem().string();
        // rfind with start 0 can match only at the very beginning, so this is a "starts with" test
        // that does not search the rest of the name.
        if (stem.rfind("look-", 0) == 0) names.push_back(stem);
    }
    // Directory order is unspecified; sorting keeps the order of the looks the same on each run.
    std::sort(names.begin(), names.end());
    return names;
}

// Brings an angle into -180..180 so that headings a full turn apart compare as equal. fmod keeps
// the sign of its input, hence a correction on both sides: 270 becomes -90 and -225 becomes 135.
float Wrap(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

class WalkCycleTest : public testing_support::WorldFixture {
public:
    void SetUp() override {
        engine::RegisterCameraComponents(registry);
        MakeWorld();
        world->SetBuildsLooks(true);
    }

    engine::GameObject* Load(const std::string& prefab, float objectHeading) {
        const std::string scene = R"({"objects": [{"prefab": ")" + prefab +
                                  R"(", "name": "P", "rotation": [0, )" + std::to_string(objectHeading) +
                                  R"(, 0]}]})";
        EXPECT_EQ(LoadText(scene), "");
        return world->Find("P");
    }
};

TEST_F(WalkCycleTest, EveryPersonWalksFacingItsWayAndStandsIdleWhenStill) {
    const std::vector<std::string> looks = PersonLooks();
    ASSERT_FALSE(looks.empty());
    struct Case {
        float objectHeading; // how the game turned the object (a walker faces its goal; a copy may not)
        float walkHeading;
    };
    // The object already faces its way in one case only. The others need the parts turned by 90,
    // -135 and -170 degrees, so both directions and a nearly full reversal are covered.
    const Case cases[] = {{0, 90}, {90, 90}, {0, -135}, {180, 10}};
    for (const std::string& look : looks) {
        for (const Case& c : cases) {
            SCOPED_TRACE(look + " turned " + std::to_string(c.objectHeading) + ", walking " +
                         std::to_string(c.walkHeading));
            engine::GameObject* person = Load(look, c.objectHeading);
            ASSERT_NE(person, nullptr);
            auto* walk = person->GetComponent<engine::WalkCycle>();
            ASSERT_NE(walk, nullptr);
            const std::vector<engine::Render*> parts = person->GetComponents<engine::Render>();
            // The checks below rely on the order of the parts: 0 is the torso, 1 and 2 the legs, 3
            // an arm and 5 the head. This guard keeps those indexes in range.
            ASSERT_GE(parts.size(), 7u);
            // Taken before any frame is stepped, so it holds the pose as loaded. Everything later
            // is measured as a difference from it.
            std::vector<engine::Vec3> rest;
            for (const engine::Render* p : parts)
                rest.push_back(p->RotationDegrees());

            StepFrames(30);
            EXPECT_EQ(walk->LegSwing(), 0.0f) << "standing still, it walks";
            EXPECT_EQ(parts[1]->RotationDegrees(), rest[1]);

            const float rad = c.walkHeading * engine::kDegToRad;
            // One frame's share of 1.4 units per second at 60 frames per second, about 0.0233.
            // Heading 0 points along +z and 90 along +x, so sine gives x and cosine gives z.
            const engine::Vec3 step{std::sin(rad) * 1.4f / 60, 0, std::cos(rad) * 1.4f / 60};
            float lowLeft = 0, highLeft = 0, lowArm = 0, highArm = 0;
            // Two seconds of walking, over which the lowest and highest swing are collected.
            for (int frame = 0; frame < 120; ++frame) {
                person->SetPosition(person->Position() + step);
                StepFrames(1);
                const float left = parts[1]->RotationDegrees().x - rest[1].x;
                const float right = parts[2]->RotationDegrees().x - rest[2].x;
                const float arm = parts[3]->RotationDegrees().x - rest[3].x;
                // Legs in opposition, the arm against its own side's leg.
                EXPECT_NEAR(left, -right, 1e-3f);
                // Near the middle of the stride both angles are close to zero and their signs mean
                // little, so the arm is compared only once the leg is more than a degree out.
                if (std::abs(left) > 1) {
                    EXPECT_LT(arm * left, 0);
                }
                lowLeft = std::min(lowLeft, left), highLeft = std::max(highLeft, left);
                lowArm = std::min(lowArm, arm), highArm = std::max(highArm, arm);
            }
            EXPECT_NEAR(walk->Speed(), 1.4f, 0.01f);
            EXPECT_GT(highLeft - lowLeft, 30) << "the legs hardly swing";
            EXPECT_GT(highArm - lowArm, 20) << "the arms hardly swing";
            // Faces the way walked: every part turned to the walk's heading in the world.
            EXPECT_NEAR(Wrap(walk->Facing() - c.walkHeading), 0, 0.5f);
            for (std::size_t i = 0; i < parts.size(); ++i) {
                // Part rotations are relative to the object, so its heading is added to get the
                // world direction. With the object at 180 and a walk at 10, a part must have
                // turned by -170: 180 - 170 = 10.
                const float world = c.objectHeading + parts[i]->RotationDegrees().y - rest[i].y;
                EXPECT_NEAR(Wrap(world - c.walkHeading), 0, 0.5f) << "part " << i + 1;
            }
            // The head stays above the torso whichever way it faces.
            EXPECT_GT(parts[5]->Offset().y, parts[0]->Offset().y);

            // A second and a half without movement, in which the limbs must come back to rest
            // while the facing stays.
            StepFrames(90);
            EXPECT_EQ(walk->LegSwing(), 0.0f) << "stopped, it keeps walking";
            EXPECT_NEAR(parts[1]->RotationDegrees().x, rest[1].x, 1e-4f);
            EXPECT_NEAR(parts[3]->RotationDegrees().x, rest[3].x, 1e-4f);
            EXPECT_NEAR(Wrap(walk->Facing() - c.walkHeading), 0, 0.5f) << "standing, it turns back";
        }
    }
}

TEST_F(WalkCycleTest, AJumpIsNotAWalk) {
    engine::GameObject* person = Load("look-adult", 0);
    ASSERT_NE(person, nullptr);
    auto* walk = person->GetComponent<engine::WalkCycle>();
    StepFrames(2);
    // 40 units within one frame would be a speed of 2400 per second. Such a move must neither
    // swing the legs nor turn the person towards +x.
    person->SetPosition({40, 0, 0});
    StepFrames(1);
    EXPECT_EQ(walk->LegSwing(), 0.0f);
    EXPECT_NEAR(Wrap(walk->Facing()), 0, 1e-3f);
}

TEST_F(WalkCycleTest, LimbsOutsideThePartsAreALoadError) {
    // The settings must be refused whether or not the world builds looks, so a bad scene cannot
    // load in one mode and fail in the other.
    for (bool looks : {true, false}) {
        world->SetBuildsLooks(looks);
        // 17 is the first number past the allowed range.
        EXPECT_NE(
            LoadText(R"({"objects": [{"name": "P", "components": [{"type": "WalkCycle", "leftLeg": 17}]}]})")
                .find("limbs are counted 1..16"),
            std::string::npos);
        EXPECT_NE(
            LoadText(R"({"objects": [{"name": "P", "components": [{"type": "WalkCycle", "stride": 0}]}]})")
                .find("stride"),
            std::string::npos);
    }
}

} // namespace
