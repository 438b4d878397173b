/*
 * Checks how a world becomes batches of instances to draw, and which widget a pointer press
 * reaches. The drawing cases load a small scene from JSON, call Build and read the batches through
 * Find, taking positions from the last column of the model matrix. The panel cases start a real
 * game with StartLevel and probe its canvas with HitAtTheMiddleOf. A built list is a snapshot, so
 * the timed cases step the world first and then build again before they look.
 */
#include "app/window/DrawLists.h"

#include "app/common/Game.h"
#include "app/window/UiRenderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Rect.h"
#include "engine/view/Animator.h"
#include "support/WorldFixture.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// The path of what takes the pointer at the middle of the widget at `path` on a 1280x720 screen.
std::string HitAtTheMiddleOf(engine::World& w, const char* path) {
    // The views are placed afresh on each call, so a panel switched on since the last call takes
    // part in the test.
    std::vector<window::CanvasView> views;
    window::PlaceCanvasViews(w, 1280, 720, views);
    engine::GameObject* target = w.Find(path);
    // A missing widget comes back as text, so the caller's comparison fails with a readable
    // reason. A widget that is found must have a Rect, which is used unchecked below.
    if (!target || views.empty()) return "no such widget";
    // The area is mapped through the first view, so the path has to lie on that canvas, while the
    // hit test searches all the views.
    const window::ScreenRect r =
        window::ToScreen(target->GetComponent<engine::Rect>()->Area(), views.front(), 720);
    // The point is the centre of the area: edges at 100 and 200 give 150. What is hit there may be
    // another widget lying over the target.
    const engine::Component* hit = window::HitTest(views, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 720);
    return hit ? hit->gameObject().Path() : "nothing";
}

class DrawLists : public testing_support::WorldFixture {
protected:
    // The types must be registered before LoadText runs, because a scene names its components by
    // text.
    void SetUp() override { app::RegisterAllComponents(registry); }

    // A batch without instances counts as absent, so nullptr means that nothing of that kind is
    // drawn. The pointer leads into the lists and must not be used after the next Build.
    const window::Batch* Find(const window::DrawLists& lists, engine::Primitive kind,
                              bool transparent = false) {
        for (const auto& b : lists.Batches()) {
            if (b.primitive == kind && b.transparent == transparent && !b.instances.empty()) return &b;
        }
        return nullptr;
    }

    // It returns void because the ASSERT macros leave a function without a value.
    void StartLevel() {
        app::GameOptions options;
        options.prefsFile = ":memory:";
        options.scene = "GamePlay";
        // Assigning a new game drops the one before it, so a test can call this repeatedly and get
        // a fresh level each time.
        game = std::make_unique<app::Game>(options);
        game->World().Log().SetEcho(false);
        std::string error;
        ASSERT_EQ(game->Start(error), 0) << error;
        // 120 steps of 1/60 make two seconds of game time before the HUD is switched on.
        for (int i = 0; i < 120; ++i)
            game->Step(1.0 / 60);
        game->World().Find("Canvas/Drive_cavs")->SetActive(true);
        // The button must be reachable before a panel covers it. Otherwise the later "nothing"
        // could come from a hidden or misplaced button and prove nothing about the panel.
        ASSERT_EQ(HitAtTheMiddleOf(game->World(), kPause), kPause);
    }
    static constexpr const char* kPause = "Canvas/Drive_cavs/PauseButton";
    std::unique_ptr<app::Game> game;
};

TEST_F(DrawLists, OneBatchPerPrimitiveAndMaterialOnlyForActiveObjects) {
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "A", "position": [1, 0, 0], "components": [
         {"type": "Render", "primitive": "box"}, {"type": "Render", "primitive": "sphere"}]},
      {"name": "B", "components": [{"type": "Render", "primitive": "box", "color": {"r": 1, "g": 0, "b": 0, "a": 1}}]},
      {"name": "Glass", "components": [{"type": "Render", "primitive": "box", "color": {"r": 1, "g": 1, "b": 1, "a": 0.5}}]},
      {"name": "Off", "active": false, "components": [{"type": "Render", "primitive": "box"}]},
      {"name": "Parent", "active": false, "children": [{"name": "Child", "components": [{"type": "Render", "primitive": "ring"}]}]},
      {"name": "Disabled", "components": [{"type": "Render", "primitive": "capsule", "enabled": false}]}
    ]})"),
              "");
    // Four looks survive: the boxes of A and B, the sphere of A and the box of Glass, whose alpha
    // of 0.5 puts it in the see-through batch.
    window::DrawLists lists;
    lists.Build(*world);
    const window::Batch* boxes = Find(lists, engine::Primitive::Box);
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(boxes->instances.size(), 2u) << "A and B share one batch; Off is skipped";
    ASSERT_NE(Find(lists, engine::Primitive::Box, true), nullptr)
        << "see-through boxes are a batch of their own";
    EXPECT_EQ(Find(lists, engine::Primitive::Sphere)->instances.size(), 1u);
    EXPECT_EQ(Find(lists, engine::Primitive::Ring), nullptr) << "under an inactive parent";
    EXPECT_EQ(Find(lists, engine::Primitive::Capsule), nullptr) << "a disabled look";
    EXPECT_EQ(lists.InstanceCount(), 4u);

    // Building again replaces the lists instead of adding to them.
    world->Find("B")->SetActive(false);
    // Without B there remain one opaque box, one sphere and one see-through box, which makes 3.
    // Lists that were added to would hold 7.
    lists.Build(*world);
    EXPECT_EQ(Find(lists, engine::Primitive::Box)->instances.size(), 1u);
    EXPECT_EQ(lists.InstanceCount(), 3u);
}

TEST_F(DrawLists, PlacesTheLookByPoseOffsetAndSize) {
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "Bus", "position": [10, 0, 5], "rotation": [0, 90, 0], "scale": [2, 1, 1], "components": [
         {"type": "Render", "primitive": "box", "size": [1, 3, 4], "offset": [0, 1, 2]}]}
    ]})"),
              "");
    window::DrawLists lists;
    lists.Build(*world);
    const window::Batch* b = Find(lists, engine::Primitive::Box);
    ASSERT_NE(b, nullptr);
    // At takes row, then column, and column 3 holds the position. Here that is 10 + 2 along x, 0 +
    // 1 along y and 5 along z. The scale does not show in it because the offset has no x part.
    const window::Mat4& m = b->instances[0].model;
    // Turned 90 degrees about y, the object's forward (+z) points along +x: the offset of 2 forward lands at
    // x+2.
    EXPECT_NEAR(m.At(0, 3), 12, 1e-4);
    EXPECT_NEAR(m.At(1, 3), 1, 1e-4);
    EXPECT_NEAR(m.At(2, 3), 5, 1e-4);
    // Local z (length 4) now runs along world x; the object's x scale of 2 doubles the width.
    EXPECT_NEAR(std::abs(m.At(0, 2)), 4, 1e-4);
    // Local x now runs along world z, and its sign depends on the direction of the turn, so only
    // the length 1 * 2 is compared.
    EXPECT_NEAR(std::abs(m.At(2, 0)), 2, 1e-4);
}

TEST_F(DrawLists, CollidersWithoutALookGetAStandIn) {
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "Wall", "components": [{"type": "BoxCollider", "size": [2, 3, 4]}]},
      {"name": "Marker", "tag": "dollar", "components": [{"type": "BoxCollider", "isTrigger": true, "size": [4, 1, 4]}]},
      {"name": "Dressed", "components": [{"type": "BoxCollider"}, {"type": "Render", "primitive": "cylinder"}]}
    ]})"),
              "");
    window::DrawLists lists;
    lists.Build(*world);
    ASSERT_NE(Find(lists, engine::Primitive::Box), nullptr);
    EXPECT_EQ(Find(lists, engine::Primitive::Box)->instances.size(), 1u)
        << "only the wall; Dressed has its own";
    EXPECT_NE(Find(lists, engine::Primitive::Ring), nullptr) << "a trigger shows as a ring";
    EXPECT_NE(Find(lists, engine::Primitive::Cylinder), nullptr);
}

TEST_F(DrawLists, UnknownPrimitiveFailsTheLoad) {
    // LoadText hands back the error as text. It has to name both the bad primitive and the object,
    // so that the entry can be found in a large scene.
    const std::string error = LoadText(R"({"objects": [
      {"name": "Odd", "components": [{"type": "Render", "primitive": "teapot"}]}]})");
    EXPECT_NE(error.find("teapot"), std::string::npos) << error;
    EXPECT_NE(error.find("Odd"), std::string::npos) << error;
}

TEST_F(DrawLists, ThePausePanelKeepsTheHudPauseButtonFromThePointer) {
    // A tap where the HUD's pause button sits must not pause again behind the panel (and show another ad).
    StartLevel();
    engine::World& w = game->World();
    // The click goes to the component directly, without a hit test, and opens the panel that the
    // next checks need.
    ASSERT_TRUE(w.Find(kPause)->GetComponent<engine::Button>()->Click());
    ASSERT_TRUE(w.Find("Canvas/pausePannel")->ActiveSelf());
    // The panel blocks the press without being reported as the thing hit, so the result is
    // "nothing" and not the panel's own path.
    EXPECT_EQ(HitAtTheMiddleOf(w, kPause), "nothing") << "the panel stops the pointer";
    EXPECT_EQ(HitAtTheMiddleOf(w, "Canvas/pausePannel/ResumeButton"), "Canvas/pausePannel/ResumeButton");
}

TEST_F(DrawLists, TheOutcomePanelsKeepTheHudPauseButtonFromThePointer) {
    // Behind a decided level, a tap on the pause button's place would pause it and ask for another ad.
    const std::pair<const char*, const char*> panels[] = {
        {"Canvas/Complet_Pannel", "Canvas/Complet_Pannel/NextButton"},
        {"Canvas/FailPannel", "Canvas/FailPannel/RestartButton"}};
    // Each round starts a new level. A panel left open from the round before could also block the
    // button and hide a fault in the second one.
    for (const auto& [panel, own] : panels) {
        StartLevel();
        engine::World& w = game->World();
        // The panel is switched on by hand, so the test does not have to win or lose a level
        // first.
        w.Find(panel)->SetActive(true);
        EXPECT_EQ(HitAtTheMiddleOf(w, kPause), "nothing") << panel << " stops the pointer";
        EXPECT_EQ(HitAtTheMiddleOf(w, own), own) << "its own buttons still take it";
    }
}

} // namespace

namespace {

// This is where the shape's middle ends up, since offset, turn and pivot are already worked into
// the matrix.
engine::Vec3 Centre(const window::Instance& i) {
    return {i.model.At(0, 3), i.model.At(1, 3), i.model.At(2, 3)};
}

TEST_F(DrawLists, AFlaggedPartTurnsAboutItsPivotWhileTheFlagIsOnAndBack) {
    // A barrier's arm: 4 long from its hinge at the origin, lifted a quarter turn by "Open".
    ASSERT_EQ(LoadText(R"({"objects": [
      {"name": "Barrier", "components": [
         {"type": "Animator", "parameters": [{"name": "Open", "value": false}]},
         {"type": "Render", "primitive": "box", "size": [4, 0.3, 0.3], "offset": [2, 1, 0], "flag": "Open",
          "pivot": [0, 1, 0], "openRotation": [0, 0, 90], "openSeconds": 0.5}]}
    ]})"),
              "");
    auto* animator = world->Find("Barrier")->GetComponent<engine::Animator>();
    window::DrawLists lists;
    // The pose is worked out in Build, so each call builds again. It returns a copy, which stays
    // valid after the next call.
    auto arm = [&] {
        lists.Build(*world);
        return Centre(Find(lists, engine::Primitive::Box)->instances[0]);
    };
    StepFrames(1);
    EXPECT_NEAR(arm().x, 2, 1e-4) << "closed: level";
    animator->SetBool("Open", true);
    StepSeconds(0.25);
    // The middle lies 2 from the pivot at height 1. Half of the 0.5 seconds is 45 degrees at an
    // even pace, which gives y = 1 + 2 * 0.707 = 2.41. The wide bounds leave room for another pace
    // but exclude both end positions.
    const engine::Vec3 half = arm();
    EXPECT_GT(half.y, 1.2f);
    EXPECT_LT(half.y, 2.8f) << "on its way up";
    // Now 0.75 seconds have passed, more than the 0.5 it takes, so the arm must have stopped
    // upright. (2, 0) from the pivot has become (0, 2), which puts the middle at (0, 3).
    StepSeconds(0.5);
    const engine::Vec3 up = arm();
    EXPECT_NEAR(up.x, 0, 1e-3);
    EXPECT_NEAR(up.y, 3, 1e-3) << "standing on its hinge";
    animator->SetBool("Open", false);
    StepSeconds(1);
    EXPECT_NEAR(arm().y, 1, 1e-3) << "down again once the flag is off";
}

TEST_F(DrawLists, ABurstGrowsAndFadesFromItsCopyingThenIsGone) {
    ASSERT_EQ(LoadText(R"({"objects": [{"name": "Holder"}], "templates": [
      {"name": "Spark", "components": [{"type": "Render", "primitive": "sphere", "size": [3, 3, 3],
        "offset": [0, 0, 3], "color": {"r": 1, "g": 1, "b": 0, "a": 1}, "burst": 1}]}
    ]})"),
              "");
    StepSeconds(2); // a copy's clock starts when it is made, not with the scene
    const engine::GameObject* spark = world->FindTemplate("Spark");
    ASSERT_NE(spark, nullptr);
    // If the age were counted from the scene's start, it would already be 2 seconds here, past the
    // burst of 1, and the first lookup would find nothing.
    world->Instantiate(*spark, {10, 0, 0}, engine::Quat::Identity());
    StepFrames(1);
    window::DrawLists lists;
    lists.Build(*world);
    // The template's colour is opaque, yet the copy is looked for among the see-through batches
    // because a burst fades.
    const window::Batch* early = Find(lists, engine::Primitive::Sphere, true);
    ASSERT_NE(early, nullptr) << "a copy is drawn as the shape its template names";
    // The numbers are copied out because the next Build replaces the batch they come from.
    const float earlyZ = Centre(early->instances[0]).z, earlyAlpha = early->instances[0].color[3];
    StepSeconds(0.5);
    lists.Build(*world);
    const window::Batch* later = Find(lists, engine::Primitive::Sphere, true);
    ASSERT_NE(later, nullptr);
    EXPECT_GT(Centre(later->instances[0]).z, earlyZ) << "flies out along its offset";
    EXPECT_LT(later->instances[0].color[3], earlyAlpha);
    // Halfway through its second the burst must still be visible, so a fade that ends too soon
    // fails here.
    EXPECT_GT(later->instances[0].color[3], 0.2f);
    // 0.5 + 0.6 seconds and one frame are more than the burst's length of 1.
    StepSeconds(0.6);
    lists.Build(*world);
    EXPECT_EQ(Find(lists, engine::Primitive::Sphere, true), nullptr) << "over after a second";
}

} // namespace
