/*
 * Loads the gameplay scene with its visible figures and checks that they can be seen where the
 * game shows them. The fixture loads the scene anew for the test, which first collects path
 * followers and passengers over all root objects and looks for a walk cycle on each person. It
 * then measures figures' heights and uses the angle between a camera's axis and a point to judge
 * station and intro cameras. The checks read the scene as loaded, without stepping the world.
 */
#include "app/common/LevelScene.h"
#include "characters/PassengerAI.h"
#include "engine/core/Assets.h"
#include "engine/core/GameObject.h"
#include "engine/physics/PathFollower.h"
#include "engine/physics/Physics.h"
#include "engine/view/Camera.h"
#include "engine/view/Render.h"
#include "engine/view/WalkCycle.h"
#include "support/SceneFixture.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The gameplay scene as a window builds it: with its looks.
class PeopleInLevels : public testing_support::SceneFixture {
public:
    // The looks switch and the level content are in place before the scene is loaded, as its
    // objects are built during that load. A failed load is fatal here, so the test body does not
    // run on an empty world.
    void SetUp() override {
        Make();
        world->SetBuildsLooks(true);
        app::InstallLevelContent(*world, engine::AssetsDir().string());
        const std::string file = (engine::AssetsDir() / "scenes" / "GamePlay.json").string();
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_TRUE(world->LoadSceneData({"GamePlay", file, text.str()}, 2)) << world->LastFailure();
    }

    // Searches direct children only and returns the first walk cycle, or null when there is none;
    // one on the character itself or deeper down is not found.
    static const engine::WalkCycle* LookOf(const engine::GameObject& character) {
        for (std::size_t i = 0; i < character.ChildCount(); ++i) {
            if (auto* walk = character.Child(i)->GetComponent<engine::WalkCycle>()) return walk;
        }
        return nullptr;
    }
    // Degrees between where the camera looks and the direction to `point`.
    static float OffAxis(const engine::GameObject& camera, engine::Vec3 point) {
        const engine::Vec3 to = (point - camera.Position()).Normalized();
        // The dot product of two unit vectors is the cosine of their angle: 1 gives 0 degrees, 0
        // gives 90. Rounding can push it slightly past 1, where acos returns NaN, hence the clamp.
        return std::acos(std::clamp(engine::Dot(to, camera.Forward()), -1.0f, 1.0f)) * engine::kRadToDeg;
    }
};

TEST_F(PeopleInLevels, EveryCharacterHasALookThatWalksAndEveryCutSceneCameraSeesIt) {
    std::vector<engine::PathFollower*> people;
    std::vector<PassengerAI*> walkers;
    for (const auto& root : world->Roots()) {
        root->GetComponentsInChildren(people, true);
        root->GetComponentsInChildren(walkers, true);
    }
    // Lower bounds, so that the loops below cannot pass by having nothing to look at. The first
    // count still includes the cars.
    ASSERT_GT(people.size(), 40u);
    ASSERT_GT(walkers.size(), 10u);
    for (engine::PathFollower* p : people) {
        // Cars follow paths too; people are the ones with a walk.
        const engine::GameObject& person = p->gameObject();
        // A box collider is what tells a car from a person here; a person given one would drop out
        // of the check.
        if (person.GetComponent<engine::BoxCollider>()) continue;
        EXPECT_NE(LookOf(person), nullptr) << person.Name();
    }
    for (PassengerAI* w : walkers) {
        // The walking figure is the object `Passenger` refers to, so the look is sought there,
        // while the message names the object that holds the component.
        const engine::GameObject* body = w->Passenger.get();
        ASSERT_NE(body, nullptr);
        EXPECT_NE(LookOf(*body), nullptr) << w->gameObject().Name();
    }

    // Pupils at the school are children's height; the first level's passengers are grown-ups.
    auto headHeight = [&](const std::string& path) {
        const engine::GameObject* person = world->Find(path);
        EXPECT_NE(person, nullptr) << path;
        const engine::WalkCycle* look = person ? LookOf(*person) : nullptr;
        // The head's height is read from the sixth Render beside the walk cycle, so this depends
        // on the order in which the figure's parts are added. A missing figure gives 0, which
        // would satisfy the children's limit, but the expectation above has failed by then.
        return look ? look->gameObject().GetComponents<engine::Render>()[5]->Offset().y : 0.0f;
    };
    EXPECT_LT(headHeight("Levels/Level3/Stations/Pickup/Cutscene/Passengers/Pupil1"), 1.3f);
    EXPECT_GT(headHeight("Levels/Level0/Stations/Pickup/Cutscene/Passengers/Man"), 1.5f);

    // A station's camera is above the drive's and looks at the parked bus's front door.
    int stations = 0;
    for (int level = 0; level < 10; ++level) {
        engine::GameObject* group = world->Find("Levels/Level" + std::to_string(level) + "/Stations");
        ASSERT_NE(group, nullptr);
        for (std::size_t i = 0; i < group->ChildCount(); ++i) {
            const engine::GameObject& station = *group->Child(i);
            const engine::GameObject* marker = station.Find("Marker");
            const engine::GameObject* camera = station.Find("Cutscene/Camera");
            ASSERT_TRUE(marker && camera) << station.Name();
            ASSERT_NE(camera->GetComponent<engine::Camera>(), nullptr);
            EXPECT_EQ(camera->GetComponent<engine::Camera>()->Depth(), 1);
            // The door is reckoned from the marker, 1.3 to its right and 3.5 ahead, so it turns
            // with the marker's heading.
            const engine::Vec3 door = marker->Position() + marker->Right() * 1.3f + marker->Forward() * 3.5f;
            EXPECT_LT(OffAxis(*camera, door), 12) << "level " << level << " " << station.Name();
            ++stations;
        }
    }
    EXPECT_GE(stations, 20);

    // Every intro camera has each actor, where it starts and where it ends, in its view.
    std::vector<std::string> intros;
    for (int level = 0; level < 10; ++level)
        intros.push_back("CutScenes/CutSceneLevel" + std::to_string(level));
    intros.push_back("Levels/Level9/CutSceneL10");
    int seen = 0;
    for (const std::string& path : intros) {
        const engine::GameObject* cut = world->Find(path);
        // Not each level has an intro, so absent names are skipped; the exact count after the loop
        // is what notices one that disappears.
        if (!cut) continue;
        const engine::GameObject* camera = cut->Find("Camera");
        const engine::GameObject* actors = cut->Find("Actors");
        ASSERT_TRUE(camera && actors) << path;
        // OffAxis measures from the middle of the view, so the limit is half the angle: a field of
        // 60 degrees allows 30.
        const float halfView = camera->GetComponent<engine::Camera>()->FieldOfView() / 2;
        for (std::size_t i = 0; i < actors->ChildCount(); ++i) {
            const engine::GameObject& actor = *actors->Child(i);
            EXPECT_NE(LookOf(actor), nullptr) << path << " " << actor.Name();
            std::vector<engine::Vec3> points{actor.Position()};
            for (const engine::Vec3& p : actor.GetComponent<engine::PathFollower>()->points)
                points.push_back(p);
            // Aims one unit above the path point, at the body and not at the ground under it.
            for (const engine::Vec3& p : points)
                EXPECT_LT(OffAxis(*camera, p + engine::Vec3{0, 1, 0}), halfView)
                    << path << " " << actor.Name();
        }
        ++seen;
    }
    EXPECT_EQ(seen, 6); // five intros in the order, one shown with its level
}

} // namespace
