// The passenger walker: its three modes, arrival without overshoot, and standing still while time does.

#include "characters/PassengerAI.h"

#include "support/SceneFixture.h"

namespace {

class PassengerAITest : public testing_support::SceneFixture {
public:
    // A walker at the origin with a body to hide and three route points along +x.
    void SetUp() override {
        Load(R"({"name": "Target", "position": [1, 0, 0]},
                {"name": "P0", "position": [3, 0, 0]}, {"name": "P1", "position": [3, 0, 4]},
                {"name": "P2", "position": [0, 0, 4]},
                {"name": "Walker", "components": [
                   {"type": "Animator"},
                   {"type": "PassengerAI", "MoveToPoint": "Target", "MoveToPoint_End": ["P0", "P1", "P2"],
                    "Speed": 2, "BusDistance": 0.01, "Passenger": "Walker/Body"}],
                 "children": [{"name": "Body"}]})");
        StepFrames(1);
    }
    PassengerAI& Walker() { return Get<PassengerAI>("Walker"); }
    engine::Vec3 Position() { return Object("Walker").Position(); }
};

TEST_F(PassengerAITest, WalksOneUnitInHalfASecondAndStopsExactlyOnTheTarget) {
    Walker().MoveToward();
    StepFrames(29);
    EXPECT_LT(Position().x, 1.0f) << "not there before 0.5 s";
    EXPECT_TRUE(Object("Walker/Body").ActiveSelf());
    StepFrames(1);
    EXPECT_EQ(Position(), (engine::Vec3{1, 0, 0}));
    StepFrames(30);
    EXPECT_EQ(Position(), (engine::Vec3{1, 0, 0})) << "no overshoot, no drift";
    EXPECT_FALSE(Object("Walker/Body").ActiveSelf());
    EXPECT_FALSE(Get<engine::Animator>("Walker").GetBool("Walk"));
    EXPECT_GT(Object("Walker").Forward().x, 0.99f) << "faces where it walked";
}

TEST_F(PassengerAITest, ATargetAlreadyInReachHidesTheBodyInTheFirstFrame) {
    Walker().BusDistance = 2;
    Walker().MoveToward();
    StepFrames(1);
    EXPECT_FALSE(Object("Walker/Body").ActiveSelf());
}

TEST_F(PassengerAITest, RouteVisitsEachPointInOrderAndStaysOnTheLast) {
    Walker().Speed = 6;
    Walker().MoveCar();
    StepSeconds(0.5);
    EXPECT_EQ(Walker().count, 1) << "reached the first point";
    EXPECT_NEAR(Position().x, 3, 1e-4);
    EXPECT_EQ(Position().z, 0.0f) << "went to the first point before turning to the second";
    StepSeconds(5);
    EXPECT_EQ(Walker().count, 2);
    EXPECT_EQ(Position(), (engine::Vec3{0, 0, 4}));
    StepSeconds(1);
    EXPECT_EQ(Walker().count, 2) << "the index stops at the last point";
}

TEST_F(PassengerAITest, StandsStillWhileTheTimeScaleIsZero) {
    world->SetTimeScale(0);
    Walker().MoveToward();
    Walker().MoveCar();
    StepSeconds(2);
    EXPECT_EQ(Position(), (engine::Vec3{}));
}

TEST_F(PassengerAITest, AWalkerExactlyOnItsArrivalRadiusHasArrived) {
    // Standing still, so only the distance decides: the target 1 away with a radius of 1, the first route
    // point 3 away with a radius of 3.
    Walker().Speed = 0;
    Walker().BusDistance = 1;
    Walker().MoveToward();
    StepFrames(1);
    EXPECT_FALSE(Object("Walker/Body").ActiveSelf()) << "walk-to-point mode";

    Walker().MoveTo = false;
    Walker().BusDistance = 3;
    Walker().MoveCar();
    StepFrames(1);
    EXPECT_EQ(Walker().count, 1) << "route mode";
}

TEST(PassengerAIStep, NegativeStepsWalkAwayAndZeroDistanceArrives) {
    using engine::Vec3;
    EXPECT_EQ(PassengerAI::StepToward({0, 0, 0}, {0, 0, 0}, 1), (Vec3{}));
    EXPECT_EQ(PassengerAI::StepToward({0, 0, 0}, {4, 0, 0}, 1), (Vec3{1, 0, 0}));
    // A negative speed never arrives: it steps away from the target.
    EXPECT_EQ(PassengerAI::StepToward({0, 0, 0}, {0.5f, 0, 0}, -1), (Vec3{-1, 0, 0}));
}

} // namespace
