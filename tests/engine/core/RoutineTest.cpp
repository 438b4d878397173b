/*
 * Checks how coroutines owned by a component start, wait, resume, nest and stop. The tests start
 * routines on one Timed component, step the world by frames or seconds, and compare the strings
 * the routines pushed into marks, so both the order and the absence of a mark count.
 * Routines().Count() and PendingWaits() are read beside them to show that a stopped or finished
 * routine leaves nothing behind. StartRoutine runs the body at once up to its first real wait, and
 * many of the expected lists rest on that.
 */
#include "engine/core/GameObject.h"
#include "support/WorldFixture.h"

#include <string>
#include <vector>

namespace {

using engine::Routine;

// Holds the routine bodies under test. They share marks, so its order shows how routines running
// side by side interleave; tests clear it when they go on to a second scenario.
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
    // Has to be started under the name "self" for the stop to find it. The body keeps running up
    // to the co_await and is not resumed after it, so "after" is missing from the marks.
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
    // Takes tag by value so that the coroutine frame owns the text across its waits; a reference
    // to a caller's temporary could be gone by the resume. With frames at 0 it ends in its first
    // run.
    Routine Child(std::string tag, int frames) {
        marks.push_back(tag + " in");
        for (int i = 0; i < frames; ++i)
            co_await engine::NextFrame();
        marks.push_back(tag + " out");
    }
    Routine Nested() {
        co_await Child("a", 0); // ends without a wait: no frame passes
        marks.push_back("after a @" + std::to_string(World().Frame()));
        // The component comes in as a parameter because a coroutine frame copies its parameters
        // but not a lambda's captures, which stay in the lambda object.
        co_await [](Timed& self) -> Routine {
            co_await self.Child("b", 2);
            co_await engine::Wait(1.0, engine::WaitClock::Real);
            self.marks.push_back("inner done @" + std::to_string(self.World().Frame()));
        }(*this);
        marks.push_back("outer done @" + std::to_string(World().Frame()));
    }
    // Keeps only a reference, so the caller's bool must outlive the routine; that is also how a
    // test can flip the condition while the routine waits.
    Routine Until(const bool& flag) {
        co_await engine::WaitUntil([&flag] { return flag; });
        marks.push_back("until @" + std::to_string(World().Frame()));
    }
    Routine Stopper(engine::RoutineHandle& victim) {
        co_await engine::NextFrame();
        marks.push_back("stopper");
        StopRoutine(victim);
    }
    Routine TimedStopper(engine::RoutineHandle& victim) {
        co_await engine::WaitSeconds(1);
        marks.push_back("stopper");
        StopRoutine(victim);
    }
    // Starts a second routine of the same component while in its own first run.
    Routine Outer(bool innerDeactivates) {
        marks.push_back("outer in");
        // Inner runs to its first wait inside this call, so "inner in" is recorded and its wait is
        // queued before Outer reaches its own.
        StartRoutine(Inner(innerDeactivates));
        co_await engine::NextFrame();
        marks.push_back("outer after");
    }
    Routine Inner(bool deactivates) {
        marks.push_back("inner in");
        // Switches the owner off while both bodies are still on the call stack, so neither has a
        // wait yet that could be cancelled; the co_await that follows must not bring them back.
        if (deactivates) gameObject().SetActive(false);
        co_await engine::NextFrame();
        marks.push_back("inner after");
    }

    // Each frame starts a helper that stops this routine by name while this one is still running.
    Routine StoppedByWhatItStarts() {
        co_await engine::NextFrame();
        marks.push_back("resumed");
        // The helper runs to its end inside this call, so by the next line this routine has
        // already been stopped. It must have been started as "victim".
        StartRoutine(StopsByName("victim"));
        marks.push_back("goes on to its wait");
        co_await engine::NextFrame();
        marks.push_back("never");
    }
    Routine StopsByName(std::string name) {
        StopRoutine(name);
        co_return;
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
    // Two real seconds pass but no game time, so just the real wait is over. The later steps add
    // 0.9 and then 0.2 game seconds: 0.9 is short of 1.0, 1.1 is past it.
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
    // 299 frames make about 4.983 s, just short of the wait. The 300th must reach 5 s exactly, so
    // a clock that lost a little to rounding on each frame would end the wait one frame late.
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
    // Both tickers pass their first second once, giving two marks, and their next wait would end
    // near 2 s. Three more seconds after the stops would therefore show any ticker still alive.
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
    // Destroy is deferred to the end of the frame, so the routine is counted only after a step.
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
    engine::CallOp(*timed, *blink, {});
    // Stops the first call by the operation's name, which proves that CallOp started the routine
    // under it. The second call alone reaches its 0.5 s, so one "blink" is left of two.
    timed->StopRoutine("Blink");
    engine::CallOp(*timed, *blink, {});
    StepSeconds(1);
    EXPECT_EQ(timed->marks, std::vector<std::string>{"blink"});
}

TEST_F(RoutineTest, AwaitedRoutinesRunInsideTheirCallerAndNest) {
    world->Step(kFrame); // frame 1
    timed->StartRoutine(timed->Nested());
    EXPECT_EQ(timed->marks, (std::vector<std::string>{"a in", "a out", "after a @1", "b in"}));
    // Child b waits two frames, from frame 1 to frame 3, and the real-time wait starts there. One
    // second is 60 frames, so it ends at 3 + 60 = 63, and both the lambda and its caller finish in
    // that frame.
    StepFrames(2);
    EXPECT_EQ(timed->marks.back(), "b out");
    StepSeconds(1.0);
    EXPECT_EQ(timed->marks, (std::vector<std::string>{"a in", "a out", "after a @1", "b in", "b out",
                                                      "inner done @63", "outer done @63"}));
    EXPECT_EQ(world->Routines().Count(), 0u);
}

TEST_F(RoutineTest, StoppingTheCallerStopsTheAwaitedRoutine) {
    auto outer = timed->StartRoutine(timed->Nested(), "outer");
    StepFrames(1);
    EXPECT_EQ(timed->marks.back(), "b in");
    timed->StopRoutine(outer);
    EXPECT_EQ(world->Routines().Count(), 0u);
    EXPECT_EQ(world->Routines().PendingWaits(), 0u);
    StepSeconds(2);
    EXPECT_EQ(timed->marks.back(), "b in") << "the child never resumes once its caller is stopped";

    // Deactivating the owner mid-child frees both frames too (ASan reports a leak otherwise).
    timed->marks.clear();
    timed->StartRoutine(timed->Nested());
    // Two frames end child b, so by the third the lambda is inside its one-second real wait when
    // the owner goes off.
    StepFrames(3);
    world->Find("T")->SetActive(false);
    EXPECT_EQ(world->Routines().Count(), 0u);
}

TEST_F(RoutineTest, WaitUntilSkipsWhenTrueElseEndsOnTheFirstLaterFrameItHolds) {
    bool flag = true;
    world->Step(kFrame); // frame 1
    timed->StartRoutine(timed->Until(flag));
    EXPECT_EQ(timed->marks, std::vector<std::string>{"until @1"}) << "a condition already met does not wait";

    timed->marks.clear();
    flag = false;
    timed->StartRoutine(timed->Until(flag));
    StepFrames(3);
    EXPECT_TRUE(timed->marks.empty());
    flag = true;
    StepFrames(1);
    EXPECT_EQ(timed->marks, std::vector<std::string>{"until @5"});
    EXPECT_EQ(world->Routines().Count(), 0u);
}

TEST_F(RoutineTest, StoppedRoutinesLeaveNoWaitBehind) {
    bool never = false;
    for (int round = 0; round < 50; ++round) {
        auto a = timed->StartRoutine(timed->GameWait(1000));
        auto b = timed->StartRoutine(timed->RealWait(1000));
        auto c = timed->StartRoutine(timed->Frames(1000));
        auto d = timed->StartRoutine(timed->Until(never));
        EXPECT_EQ(world->Routines().PendingWaits(), 4u);
        StepFrames(round % 3); // waits in every queue: staged, in a heap, due this frame
        timed->StopRoutine(a);
        timed->StopRoutine(b);
        timed->StopRoutine(c);
        timed->StopRoutine(d);
        ASSERT_EQ(world->Routines().PendingWaits(), 0u) << "round " << round;
    }
    // A wait in the middle of a heap leaves it without disturbing the order of the others.
    timed->marks.clear();
    std::vector<engine::RoutineHandle> handles;
    for (int i = 0; i < 8; ++i)
        handles.push_back(timed->StartRoutine(timed->GameWait(1 + 0.25 * i)));
    StepFrames(1);
    timed->StopRoutine(handles[3]);
    timed->StopRoutine(handles[0]);
    // The six waits left run from 1.25 s to 2.75 s, all within the 3.5 s stepped; handles 0 and 3
    // were the 1 s and 1.75 s ones.
    StepSeconds(3.5);
    EXPECT_EQ(timed->marks.size(), 6u);
    EXPECT_EQ(world->Routines().PendingWaits(), 0u);
}

TEST_F(RoutineTest, ARoutineStoppedByAnotherInTheSamePhaseDoesNotResume) {
    // Table: the stopper and its victim are due in the same routine phase, stopper first.
    for (bool timedWaits : {false, true}) {
        timed->marks.clear();
        engine::RoutineHandle victim;
        // The stopper starts first so that its wait is due ahead of the victim's; it holds a
        // reference to victim, which the next line fills before the stopper reads it.
        timed->StartRoutine(timedWaits ? timed->TimedStopper(victim) : timed->Stopper(victim));
        victim = timed->StartRoutine(timedWaits ? timed->GameWait(1) : timed->Frames(1));
        StepSeconds(1.1);
        EXPECT_EQ(timed->marks, std::vector<std::string>{"stopper"}) << (timedWaits ? "timed" : "frame");
        EXPECT_EQ(world->Routines().Count(), 0u);
    }
}

TEST_F(RoutineTest, RoutinesInTheirFirstRunStopWithTheirOwner) {
    // Table: the owner goes while both routines are in their first run, or once both wait.
    for (bool duringFirstRun : {true, false}) {
        SCOPED_TRACE(duringFirstRun ? "during the first run" : "after it");
        world->Find("T")->SetActive(true);
        timed->marks.clear();
        timed->StartRoutine(timed->Outer(duringFirstRun));
        EXPECT_EQ(timed->marks, (std::vector<std::string>{"outer in", "inner in"}));
        if (!duringFirstRun) {
            EXPECT_EQ(world->Routines().Count(), 2u);
            world->Find("T")->SetActive(false);
        }
        EXPECT_EQ(world->Routines().Count(), 0u);
        EXPECT_EQ(world->Routines().PendingWaits(), 0u);
        StepFrames(2);
        EXPECT_EQ(timed->marks, (std::vector<std::string>{"outer in", "inner in"}));
    }
    // Both wait, then resume in the order their waits began: the inner one first.
    world->Find("T")->SetActive(true);
    timed->marks.clear();
    timed->StartRoutine(timed->Outer(false));
    StepFrames(1);
    EXPECT_EQ(timed->marks, (std::vector<std::string>{"outer in", "inner in", "inner after", "outer after"}));
    // One that ends in its first run is over when the start returns.
    auto quick = timed->StartRoutine(timed->Child("c", 0));
    EXPECT_FALSE(world->Routines().IsRunning(quick));
    EXPECT_EQ(world->Routines().Count(), 0u);
}

TEST_F(RoutineTest, AStoppedNextFrameWaitResumesNeitherItsRoutineNorTheSlotsNextOne) {
    // Table: the victim is stopped between frames, or by a routine resumed before it in the same phase.
    for (bool inPhase : {false, true}) {
        SCOPED_TRACE(inPhase ? "in the phase" : "between frames");
        timed->marks.clear();
        engine::RoutineHandle victim;
        if (inPhase) timed->StartRoutine(timed->Stopper(victim));
        victim = timed->StartRoutine(timed->Frames(5));
        // Between frames the next start takes the freed slot while the stale entry still waits.
        if (!inPhase) {
            timed->StopRoutine(victim);
            // Child waits exactly two frames, so a stale entry that resumed it as well would use
            // up both in one step and "next out" would show too early.
            timed->StartRoutine(timed->Child("next", 2));
        }
        StepFrames(1);
        if (inPhase) timed->StartRoutine(timed->Child("next", 2));
        std::vector<std::string> expected;
        if (inPhase) expected.push_back("stopper");
        expected.push_back("next in");
        EXPECT_EQ(timed->marks, expected) << "resumed once per frame, and the victim not at all";
        StepFrames(3);
        expected.push_back("next out");
        EXPECT_EQ(timed->marks, expected);
        EXPECT_EQ(world->Routines().Count(), 0u);
        EXPECT_EQ(world->Routines().PendingWaits(), 0u);
    }
}

TEST_F(RoutineTest, ARoutineStoppedByOneItStartedRunsOnToItsNextWaitOnly) {
    timed->StartRoutine(timed->StoppedByWhatItStarts(), "victim");
    // The first frame resumes the routine and stops it; the other two would bring "never" if its
    // last wait had been kept.
    StepFrames(3);
    EXPECT_EQ(timed->marks, (std::vector<std::string>{"resumed", "goes on to its wait"}));
    EXPECT_EQ(world->Routines().Count(), 0u);
    EXPECT_EQ(world->Routines().PendingWaits(), 0u);
}

} // namespace
