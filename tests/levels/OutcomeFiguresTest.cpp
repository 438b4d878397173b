// The outcome panels' figures: what a completed level earned and what comes next, and what failed one.

#include "levels/OutcomeFigures.h"

#include "engine/physics/Physics.h"
#include "engine/ui/Text.h"
#include "levels/BusCollision.h"
#include "levels/GameManager.h"
#include "levels/GamePlay.h"
#include "support/GameFixture.h"

#include <cstdio>
#include <functional>
#include <string>

namespace {

using testing_support::GameFixture;

using testing_support::kBus;
// Holds for level index 0 only, so a test that uses it has to play with "Levels" set to "0".
const std::string kRoute = "Levels/Level0/Route/";

// Reads the texts as they stand on the two panels, so the tests check what the player sees and not
// how the figures are worked out.
class OutcomeFiguresTest : public GameFixture {
public:
    std::string Figures() { return Get<engine::Text>("Canvas/Complet_Pannel/Figures").GetText(); }
    std::string Reason() { return Get<engine::Text>("Canvas/FailPannel/Reason").GetText(); }
    engine::GameObject& Bus() { return Object(kBus); }
    /// Past the intro: the instructions closed, the countdown running.
    void Drive() {
        StepSeconds(1);
        Get<GameManager>("GameManager").Ins_CLose();
        StepSeconds(1);
    }
};

TEST_F(OutcomeFiguresTest, CompletePanelShowsWhatTheLevelEarnedTheTimeLeftAndTheNextLevel) {
    // The stored level counts from zero and the panel from one: index 3 is the fourth level, so
    // the next is "Level 5". After index 9 there is no next level to name.
    for (const auto& [level, next] : {std::pair{"3", "Level 5"}, std::pair{"9", "choose any level"}}) {
        SCOPED_TRACE(level);
        Play({{"Levels", level}, {"Level1", "10"}, {"Points", "100"}});
        Drive();
        // Starting from 100 stored points, this makes 15 earned and 115 in total.
        Get<BusCollision>(kBus).rewardFunction(); // 15 points earned in this level
        Get<GamePlay>("GamePlay").CompleteFun();
        Step(1);
        // The clock stopped with the completion, so this is the same value the panel has just
        // printed.
        const float left = Get<GameManager>("GameManager").m_leftTime;
        ASSERT_GT(left, 60);
        // Fractions are cut off, not rounded: 298.7 seconds left would read 04:58.
        const int seconds = static_cast<int>(left);
        char want[160];
        std::snprintf(want, sizeof want,
                      "Points earned  15\nTotal points  115\nTime left  %02d:%02d\nNext  %s", seconds / 60,
                      seconds % 60, next);
        EXPECT_EQ(Figures(), want);
        // Points added behind the panel (a rewarded bonus) show too; the clock has stopped.
        Get<BusCollision>(kBus).rewardFunction();
        StepSeconds(2);
        // The second reward brings the level to 15 + 15 = 30 points and the total to 130.
        EXPECT_NE(Figures().find("Points earned  30\nTotal points  130\n"), std::string::npos) << Figures();
        // Compares the tail of the first text, from "Time left" on, so the time and the next level
        // must be unchanged after two more seconds.
        EXPECT_NE(Figures().find(want + std::string(want).find("Time left")), std::string::npos);
        EXPECT_EQ(Reason(), "");
    }
}

TEST_F(OutcomeFiguresTest, FailPanelNamesWhatEndedTheLevel) {
    const struct {
        const char* name;
        // Takes the fixture as an argument, so the table can be built once and each action run
        // later, after its own Play and Drive.
        std::function<void(OutcomeFiguresTest&)> fail;
        const char* reason;
    } cases[] = {
        {"countdown",
         [](OutcomeFiguresTest& t) {
             // Half a second is left and a full second is stepped, so the countdown runs out by
             // itself.
             t.Get<GameManager>("GameManager").m_leftTime = 0.5f;
             t.StepSeconds(1);
         },
         "Time ran out."},
        {"mine",
         [](OutcomeFiguresTest& t) {
             t.Bus().SetPosition(t.Object(kRoute + "mine").Position());
             t.StepSeconds(2.5);
         },
         "The bus hit a mine."},
        {"fail zone",
         [](OutcomeFiguresTest& t) {
             t.Bus().SetPosition(t.Object(kRoute + "failzone").Position());
             t.Step(2);
         },
         "The bus left the route."},
        {"wall",
         [](OutcomeFiguresTest& t) {
             t.Bus().SetPosition({4.5f - 1.5f, 0, 185});
             t.StepSeconds(1);
         },
         "The bus crashed into a wall."},
        {"power meter",
         [](OutcomeFiguresTest& t) {
             // Three knocks at z 160, 165 and 170. In between, the bus is moved far off for two
             // frames so that the contact ends and the next one counts as a new knock.
             for (int hit = 1; hit <= 3; ++hit) {
                 t.Bus().SetPose({4.5f - 6.0f, 0, 155.0f + 5.0f * static_cast<float>(hit)},
                                 engine::Quat::Euler(0, 90, 0));
                 t.Step(2);
                 t.Bus().SetPose({-30, 0, 0}, engine::Quat::Identity());
                 t.Step(2);
             }
         },
         "Too many knocks: the power meter ran empty."},
        {"rival at the end",
         [](OutcomeFiguresTest& t) {
             t.Get<GameManager>("GameManager").AI_EndingPoint();
             t.StepSeconds(1);
         },
         "Another vehicle reached the end first."},
        {"a script's plain FailFun", [](OutcomeFiguresTest& t) { t.Get<GamePlay>("GamePlay").FailFun(); },
         "The level was failed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Play({{"Levels", "0"}, {"Bus", "0"}});
        Drive();
        // A kinematic body is not moved by gravity or collisions, so the bus stays where each case
        // puts it.
        Bus().GetComponent<engine::Rigidbody>()->SetKinematic(true);
        c.fail(*this);
        Step(1);
        // Stops here if the level did not fail, because the reason text would then say nothing
        // about the cause.
        ASSERT_TRUE(Object("Canvas/FailPannel").ActiveSelf());
        EXPECT_EQ(Reason(), c.reason);
        // A later fail (the countdown behind the panel, another contact) does not rename the first.
        Get<GamePlay>("GamePlay").FailWith(FailCause::Mine);
        Step(1);
        EXPECT_EQ(Reason(), c.reason);
        EXPECT_EQ(Figures(), "");
    }
}

TEST_F(OutcomeFiguresTest, ReadoutsLeaveTheTraceAsItWas) {
    Play({{"Levels", "0"}});
    Drive();
    const std::size_t mark = Mark();
    Get<GamePlay>("GamePlay").CompleteFun();
    StepSeconds(1);
    // Makes sure the figures were really written; without it, the missing trace entry below could
    // just mean that nothing happened.
    ASSERT_NE(Figures(), "");
    EXPECT_FALSE(Seen({{"kind", "ui"}, {"path", "Canvas/Complet_Pannel/Figures"}}, mark));
}

} // namespace
