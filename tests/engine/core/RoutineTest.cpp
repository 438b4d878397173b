#include "engine/core/GameObject.h"
#include "support/WorldFixture.h"

#include <string>
#include <vector>

namespace {

using engine::Routine;

class Timed : public engine::Component {
public:
    std::vector<std::string> marks;

    Routine GameWait(double seconds) {
        co_await engine::WaitSeconds(seconds);
        marks.push_back("game");
    }
    Routine RealWait(double seconds) {
        co_await engine::WaitRealSeconds(seconds);
        marks.push_back("real");
    }
    Routine Frames(int count) {
        for (int i = 0; i < count; ++i) {
            co_await engine::NextFrame();
            marks.push_back("frame" + std::to_string(i));
        }
    }
    Routine Ticker() {
        for (;;) {
            co_await engine::WaitSeconds(1);
            marks.push_back("tick");
        }
    }
    Routine StopsItself() {
        marks.push_back("before");
        StopRoutine("self");
        co_await engine::NextFrame();
        marks.push_back("after");
    }
    Routine Blink() {
        co_await engine::WaitSeconds(0.5);
        marks.push_back("blink");
    }

    template <class V> static void Visit(V& v) { v.Op("Blink", &Timed::Blink); }
};

class RoutineTest : public testing_support::WorldFixture {
public:
    Timed* timed = nullptr;
    void SetUp() override {
        registry.Add<Timed>("Timed");
        ASSERT_EQ(LoadText(R"({"objects": [{"name": "T", "components": [{"type": "Timed"}]}]})"), "");
        timed = world->Find("T")->GetComponent<Timed>();
    }
};

TEST_F(RoutineTest, GameWaitsHoldAtTimeScaleZeroWhileRealWaitsGoOn) {
    timed->StartRoutine(timed->GameWait(1.0));
    timed->StartRoutine(timed->RealWait(1.0));
    world->SetTimeScale(0);
    StepSeconds(2);
    EXPECT_EQ(timed->marks, std::vector<std::string>{"real"});
    world->SetTimeScale(1);
    StepSeconds(0.9);
    EXPECT_EQ(timed->marks, std::vector<std::string>{"real"});
    StepSeconds(0.2);
    EXPECT_EQ(timed->marks, (std::vector<std::string>{"real", "game"}));
}

TEST_F(RoutineTest, WaitsEndOnTheFirstFrameAtOrPastTheirTime) {
    timed->StartRoutine(timed->GameWait(5.0));
    StepFrames(299);
    EXPECT_TRUE(timed->marks.empty());
    StepFrames(1);
    EXPECT_EQ(timed->marks, std::vector<std::string>{"game"}) << "exactly 300 frames of 1/60 s make 5 s";
}

TEST_F(RoutineTest, NextFrameResumesOncePerFrameNeverInTheStartingFrame) {
    timed->StartRoutine(timed->Frames(3));
    EXPECT_TRUE(timed->marks.empty());
    StepFrames(1);
    EXPECT_EQ(timed->marks, std::vector<std::string>{"frame0"});
    StepFrames(2);
    EXPECT_EQ(timed->marks, (std::vector<std::string>{"frame0", "frame1", "frame2"}));
    EXPECT_EQ(world->Routines().Count(), 0u) << "a finished routine frees its slot";
}

TEST_F(RoutineTest, StoppingByNameHandleAndFromInside) {
    auto ticker = timed->StartRoutine(timed->Ticker(), "tick");
    auto other = timed->StartRoutine(timed->Ticker(), "other");
    StepSeconds(1.01);
    EXPECT_EQ(timed->marks.size(), 2u);
    timed->StopRoutine("tick");
    EXPECT_FALSE(world->Routines().IsRunning(ticker));
    EXPECT_TRUE(world->Routines().IsRunning(other));
    timed->StopRoutine(other);
    StepSeconds(3);
    EXPECT_EQ(timed->marks.size(), 2u);

    timed->marks.clear();
    timed->StartRoutine(timed->StopsItself(), "self");
    StepFrames(2);
    EXPECT_EQ(timed->marks, std::vector<std::string>{"before"});
    EXPECT_EQ(world->Routines().Count(), 0u);
}

TEST_F(RoutineTest, RoutinesEndWithDeactivationAndDestruction) {
    timed->StartRoutine(timed->Ticker());
    world->Find("T")->SetActive(false);
    StepSeconds(2);
    EXPECT_TRUE(timed->marks.empty());
    EXPECT_EQ(world->Routines().Count(), 0u);

    world->Find("T")->SetActive(true);
    EXPECT_FALSE(timed->StartRoutine(timed->Ticker()) == engine::RoutineHandle{});
    world->Destroy(*world->Find("T"));
    StepFrames(1);
    EXPECT_EQ(world->Routines().Count(), 0u);
    StepSeconds(2); // would crash under ASan if a routine resumed into the freed component
}

TEST_F(RoutineTest, InactiveObjectsCannotStartRoutines) {
    world->Find("T")->SetActive(false);
    EXPECT_FALSE(timed->StartRoutine(timed->Ticker()));
    EXPECT_EQ(Events("log").size(), 1u);
}

TEST_F(RoutineTest, OperationsReturningRoutinesStartThemByName) {
    const engine::OpDesc* blink = timed->Class().FindOp("Blink");
    ASSERT_NE(blink, nullptr);
    world->CallOp(*timed, *blink, {});
    timed->StopRoutine("Blink");
    world->CallOp(*timed, *blink, {});
    StepSeconds(1);
    EXPECT_EQ(timed->marks, std::vector<std::string>{"blink"});
}

} // namespace
