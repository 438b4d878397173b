#include "engine/input/Input.h"

#include "engine/input/InputScript.h"
#include "engine/script/Script.h"
#include "support/WorldFixture.h"

#include <string>

namespace {

using engine::InputSystem;
using engine::TouchPhase;

class InputTest : public testing_support::WorldFixture {
public:
    InputSystem* input = nullptr;
    void SetUp() override {
        MakeWorld();
        input = &engine::InstallInput(*world);
    }
};

TEST_F(InputTest, PointerAxesLastOneFrameWhileOthersHold) {
    input->SetAxis("Mouse X", 0.5f);
    input->SetAxis("Horizontal", -1);
    input->SetDrive({0.7f, 0, 2.0f, false}); // steer beyond full lock is clamped
    EXPECT_EQ(input->GetAxis("Mouse X"), 0.5f);
    EXPECT_EQ(input->GetAxis("steer"), 1.0f);
    StepFrames(1);
    EXPECT_EQ(input->GetAxis("Mouse X"), 0.0f);
    EXPECT_EQ(input->GetAxis("Horizontal"), -1.0f);
    EXPECT_EQ(input->GetAxis("throttle"), 0.7f);
    EXPECT_EQ(input->GetAxis("No Such Axis"), 0.0f);
    auto events = Events("input");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2]["type"], "drive");
    EXPECT_EQ(events[2]["steer"], 1.0);
}

TEST_F(InputTest, TouchesAgeEachFrameAndTheFirstFingerMovesThePointerAxes) {
    input->SetTouch(3, 100, 200, TouchPhase::Began);
    input->SetTouch(7, 500, 200, TouchPhase::Began);
    ASSERT_EQ(input->TouchCount(), 2);
    EXPECT_EQ(input->GetTouch(0).phase, TouchPhase::Began);
    StepFrames(1);
    EXPECT_EQ(input->GetTouch(0).phase, TouchPhase::Stationary);

    input->MoveTouch(3, 20, -10);
    input->MoveTouch(7, 40, 0);
    const auto& first = input->GetTouch(0);
    EXPECT_EQ(first.phase, TouchPhase::Moved);
    EXPECT_EQ(first.x, 120.0f);
    EXPECT_EQ(first.dx, 20.0f);
    EXPECT_FLOAT_EQ(input->GetAxis("Mouse X"), 20 * input->TouchAxisScale());
    EXPECT_FLOAT_EQ(input->GetAxis("Mouse Y"), -10 * input->TouchAxisScale());
    StepFrames(1);
    EXPECT_EQ(input->GetTouch(0).dx, 0.0f);
    EXPECT_EQ(input->GetAxis("Mouse X"), 0.0f);

    input->SetTouch(3, 120, 190, TouchPhase::Ended);
    EXPECT_EQ(input->TouchCount(), 2);
    StepFrames(1);
    ASSERT_EQ(input->TouchCount(), 1);
    EXPECT_EQ(input->GetTouch(0).id, 7);
    // Out of range reads a neutral touch.
    EXPECT_EQ(input->GetTouch(5).id, -1);
    EXPECT_EQ(input->GetTouch(-1).id, -1);
}

TEST_F(InputTest, ButtonsReportPressAndReleaseForOneFrame) {
    input->SetButton("Lights", true);
    EXPECT_TRUE(input->GetButton("Lights"));
    EXPECT_TRUE(input->GetButtonDown("Lights"));
    StepFrames(1);
    EXPECT_TRUE(input->GetButton("Lights"));
    EXPECT_FALSE(input->GetButtonDown("Lights"));
    input->SetButton("Lights", false);
    EXPECT_TRUE(input->GetButtonUp("Lights"));
    EXPECT_FALSE(input->GetButton("Never"));
}

TEST_F(InputTest, ScriptStepsDriveTheInputAndRejectBadSteps) {
    auto& runner = world->AddSystem<engine::ScriptRunner>();
    engine::RegisterInputScriptVerbs(runner);
    std::string error;
    ASSERT_TRUE(runner.LoadText(R"([
      {"frame": 1, "do": "drive", "throttle": 1, "steer": -0.5},
      {"frame": 1, "do": "axis", "name": "Mouse X", "value": 2},
      {"frame": 1, "do": "tilt", "x": 0.3},
      {"frame": 1, "do": "touch", "id": 1, "x": 10, "y": 20, "phase": "began"},
      {"frame": 2, "do": "touch", "id": 1, "dx": 5, "dy": 0},
      {"frame": 2, "do": "drive", "handbrake": true},
      {"frame": 2, "do": "button", "name": "Horn"}
    ])",
                                "input.json", error))
        << error;
    runner.Attach(*world);
    world->Step(kFrame);
    EXPECT_EQ(input->Drive().throttle, 1.0f);
    EXPECT_EQ(input->Drive().steer, -0.5f);
    EXPECT_EQ(input->GetAxis("Mouse X"), 0.0f); // that frame is over
    EXPECT_EQ(input->Tilt().x, 0.3f);
    EXPECT_EQ(input->Tilt().z, -1.0f); // untouched components keep their values
    world->Step(kFrame);
    EXPECT_EQ(input->GetTouch(0).x, 15.0f);
    EXPECT_TRUE(input->Drive().handbrake);
    EXPECT_EQ(input->Drive().throttle, 1.0f); // drive fields left out hold
    EXPECT_TRUE(input->GetButton("Horn"));
    EXPECT_TRUE(runner.Done());
    EXPECT_FALSE(runner.Failure());

    struct Bad {
        const char* step;
        const char* message;
    };
    const Bad bad[] = {
        {R"({"do": "axis", "value": 1})", "needs a \"name\""},
        {R"({"do": "axis", "name": "Vertical", "value": "up"})", "\"value\" must be a finite number"},
        {R"({"do": "touch", "id": 1, "x": 0, "y": 0, "phase": "wiggle"})", "\"phase\" must be"},
        {R"({"do": "touch", "x": 0, "y": 0})", "needs a whole number \"id\""},
        {R"({"do": "drive", "handbrake": "yes"})", "\"handbrake\" must be true or false"},
    };
    // A bad step fails the script's load, before the first frame.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.step);
        engine::ScriptRunner badRunner;
        engine::RegisterInputScriptVerbs(badRunner);
        std::string why;
        EXPECT_FALSE(badRunner.LoadText(std::string("[") + b.step + "]", "bad.json", why));
        EXPECT_NE(why.find(b.message), std::string::npos) << why;
    }
}

TEST(InputScript, StepsFailWithoutTheInputSystem) {
    engine::Registry registry;
    engine::World world(registry);
    world.Log().SetEcho(false);
    for (const char* name : {"axis", "tilt", "touch", "drive", "button"}) {
        engine::ScriptRunner runner;
        engine::RegisterInputScriptVerbs(runner);
        std::string why;
        ASSERT_TRUE(runner.LoadText(std::string(R"([{"do": ")") + name +
                                        R"(", "name": "X", "value": 1, "id": 1, "x": 0, "y": 0}])",
                                    "steps.json", why))
            << why;
        runner.BeginFrame(world);
        ASSERT_TRUE(runner.Failure()) << name;
        EXPECT_NE(runner.Failure()->find("the input system is not installed"), std::string::npos)
            << *runner.Failure();
    }
}

} // namespace
