// The script runner listens to the trace only while a step may still need it.

#include "engine/script/Script.h"

#include "engine/core/World.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// The first step waits for an event and the second looks one up, so this script needs the trace at
// the start and has no use for it once both are done.
TEST(ScriptTest, StopsListeningToTheTraceOnceDone) {
    engine::Registry registry;
    engine::World world(registry);
    world.Log().SetEcho(false);
    auto& runner = world.AddSystem<engine::ScriptRunner>();
    std::string error;
    ASSERT_TRUE(runner.LoadText(R"([
        {"when": {"kind": "timescale", "value": 0.5}, "do": "timescale", "value": 1},
        {"do": "expect_event", "match": {"kind": "timescale", "value": 0.5}}
    ])",
                                "s.json", error))
        << error;
    runner.Attach(world);
    // Nothing here switched recording on. Attaching a script that looks at events is what enables
    // the trace.
    EXPECT_TRUE(world.Trace().Enabled());
    // A frame in which the awaited event has not happened yet, so the first step has to go on
    // waiting.
    world.Step(0.1);
    // This change is what the first step waits for. In the next frame that step sets the scale
    // back to 1, and the second step still finds the 0.5 event, although it was written before
    // that step's turn came.
    world.SetTimeScale(0.5);
    world.Step(0.1);
    EXPECT_TRUE(runner.Done());
    EXPECT_FALSE(runner.Failure()) << *runner.Failure();
    EXPECT_EQ(world.Time().timeScale, 1);
    EXPECT_FALSE(world.Trace().Enabled()) << "no one reads the trace any more, so events cost nothing";
}

} // namespace

#include "app/common/Game.h"
#include "engine/core/Component.h"
#include "engine/store/Store.h"
#include "support/WorldFixture.h"

namespace {

// Every step kind of the game, so each one's fields are checked by the same load.
engine::ScriptRunner& AllSteps(engine::ScriptRunner& runner) {
    app::RegisterScriptVerbs(runner);
    return runner;
}

TEST(ScriptLoad, BadFieldsFailTheLoadNamingStepAndField) {
    struct Case {
        // Part of the expected error text. Most entries leave out the step number or the end of
        // the sentence and keep what identifies the field.
        std::string steps;
        const char* message;
    };
    // The large numbers sit just past a limit or far beyond it: 2147483648 is one more than the
    // largest 32-bit int, and 1e39 is finite as a double but too big for a float, whose limit is
    // about 3.4e38. Steps are counted from 1, but values inside "args" from 0, so "args"[1] is the
    // second one.
    const Case cases[] = {
        {R"({"do": "load_scene", "scene": true})", "step 2 (load_scene): \"scene\" must be a scene name"},
        {R"({"do": "expect_pref", "key": 5, "int": 1})", "step 2 (expect_pref): \"key\" must be a string"},
        {R"({"do": "expect_pref", "key": "K", "int": "x"})", "step 2 (expect_pref): \"int\" must be a whole"},
        {R"({"do": "expect_pref", "key": "K", "string": 5})",
         "step 2 (expect_pref): \"string\" must be a string"},
        {R"({"do": "expect_pref", "key": "K", "missing": "yes"})", "\"missing\" must be true or false"},
        {R"({"do": "expect_pref", "key": "K", "int": 1e300})", "\"int\" must be a whole number from"},
        {R"({"do": "expect_pref", "key": "K", "int": 2147483648})", "\"int\" must be a whole number from"},
        {R"({"do": "call", "object": "A", "component": 5, "op": "Go"})", "\"component\" must be a string"},
        {R"({"do": "call", "object": "A", "op": 5})", "(call): \"op\" must be a string"},
        {R"({"do": "call", "object": "A", "op": "Go", "arg": 1e300})", "\"arg\" must be true, false"},
        {R"({"do": "call", "object": "A", "op": "Go", "arg": [1]})", "\"arg\" must be true, false"},
        {R"({"do": "call", "op": "Go"})", "needs an \"object\", or a \"component\""},
        {R"({"do": "call", "object": "A", "op": "Go", "args": "x"})", "\"args\" must be a list of values"},
        {R"({"do": "call", "object": "A", "op": "Go", "args": ["a", {}]})",
         "\"args\"[1] must be true, false"},
        {R"({"do": "call", "object": "A", "op": "Go", "arg": 1, "args": [1]})", "takes \"arg\" or \"args\""},
        {R"({"do": "close_ad", "if_showing": "yes"})", "(close_ad): \"if_showing\" must be true or false"},
        {R"({"do": "consent_outcome", "outcome": 5})", "(consent_outcome): \"outcome\" must be a string"},
        {R"({"do": "consent_outcome", "outcome": "maybe"})", "consent_outcome needs \"outcome\""},
        {R"({"do": "timescale", "value": 1e6})", "\"value\" must be a time scale from 0 to 100"},
        {R"({"do": "slide", "object": "S", "value": 1e39})", "\"value\" must be a finite number"},
        {R"({"do": "advance_clock", "hours": 1e300})", "within 1000 years"},
        {R"({"do": "set_pref", "key": "K", "int": 1, "string": "x"})", "one of \"int\" and \"string\""},
        {R"({"do": "expect_event", "match": {"kind": "x"}, "count": -1})", "\"count\" must be 0 or more"},
        {R"({"do": "expect_no_event", "match": {"kind": "x"}, "count": 1})", "\"count\" belongs to"},
        {R"({"do": "expect_event", "match": {"kind": "x"}, "after": 3})", "\"after\" must be"},
        {R"({"do": "expect_pose", "object": "A"})", "needs \"position\" or \"rotation\""},
        {R"({"do": "set_field", "object": "A", "field": "f"})", "(set_field): needs a value \"value\""},
        {R"({"frame": 1e300, "do": "quit"})", "\"frame\" must be a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        engine::ScriptRunner runner;
        std::string error;
        // A valid quit step goes in front, so the step under test is number 2 and a message with a
        // wrong count would show. It also proves that the whole list is checked at load, before
        // quit could end anything.
        EXPECT_FALSE(AllSteps(runner).LoadText("[{\"do\": \"quit\"}, " + c.steps + "]", "s.json", error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // rfind with start position 0 can match only at the very beginning, so this tests for a
        // prefix: the error has to open with the file's name.
        EXPECT_EQ(error.rfind("s.json: ", 0), 0u) << error;
    }
}

TEST(ScriptLoad, HostileFilesAreRefusedWithAReason) {
    // The 60000 brackets would take a parser that calls itself for each level very deep into the
    // stack, so the depth is limited to 256. The second text is also incomplete, yet it must be
    // refused for its depth. 1e400 is too large for a double, and the last text lacks its closing
    // bracket.
    const std::pair<std::string, const char*> cases[] = {
        {std::string(60000, '[') + std::string(60000, ']'), "nested deeper than 256 levels"},
        {R"([{"when": )" + std::string(60000, '[') + "]", "nested deeper than 256 levels"},
        {R"([{"do": "timescale", "value": 1e400}])", "malformed JSON"},
        {"[{\"do\": \"quit\"}", "malformed JSON"},
    };
    for (const auto& [text, message] : cases) {
        engine::ScriptRunner runner;
        std::string error;
        EXPECT_FALSE(AllSteps(runner).LoadText(text, "s.json", error));
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
    // Brackets inside strings are text, not nesting.
    engine::ScriptRunner runner;
    std::string error;
    // 1000 brackets are well over the limit of 256, so this load would fail if the depth count did
    // not skip strings.
    EXPECT_TRUE(AllSteps(runner).LoadText(R"([{"do": "expect_event", "match": {"msg": ")" +
                                              std::string(1000, '[') + R"("}}])",
                                          "s.json", error))
        << error;
}

// A component with one field of each kind a script can set and check.
struct Probe : engine::Component {
    // The field kinds differ so that set_field and expect_field meet a whole number, a float, a
    // text, a vector and a reference to another object.
    int count = 0;
    float speed = 0;
    std::string label;
    engine::Vec3 offset{};
    engine::Ref<engine::GameObject> target;
    // Declared in Visit like the others, but of a kind that a script cannot set. It is there for
    // the refusal test.
    std::vector<int> list;
    // Keeps the argument of each Bump in order, so a test sees both whether a call arrived and
    // what it carried. It is not declared in Visit and stays out of reach of set_field.
    std::vector<int> bumps;
    void Bump(int by) { bumps.push_back(by); }
    // Ties the names used in scripts and scenes to the members. A member left out here cannot be
    // found by name.
    template <class V> static void Visit(V& v) {
        v.Field("count", &Probe::count);
        v.Field("speed", &Probe::speed);
        v.Field("label", &Probe::label);
        v.Field("offset", &Probe::offset);
        v.Field("target", &Probe::target);
        v.Field("list", &Probe::list);
        v.Op("Bump", &Probe::Bump);
    }
};

class ScriptSteps : public testing_support::WorldFixture {
protected:
    void SetUp() override {
        // Must come before the scene is loaded, which creates Probe components by this name.
        registry.Add<Probe>("Probe");
        MakeWorld();
        // The store is handed the trace so that saving leaves an event there; SetPrefAndSave looks
        // for it.
        store = engine::Store::InMemory(world->Log(), &world->Trace());
        world->SetStore(store.get());
        // A and B are active and C is not. The call tests depend on this split, because a call by
        // component counts just the active objects.
        ASSERT_EQ(LoadText(R"({"objects": [
            {"name": "A", "position": [1, 2, 3], "rotation": [0, 90, 0], "components": [{"type": "Probe"}]},
            {"name": "B", "components": [{"type": "Probe"}]},
            {"name": "C", "active": false, "components": [{"type": "Probe"}]}]})"),
                  "");
    }

    /// Loads and plays `steps` for one frame; returns the failure or "".
    std::string Play(const std::string& steps) {
        // A new runner for each script, so a failure or the events heard by one do not carry over
        // to the next. The world is kept, and with it whatever earlier scripts changed.
        runner = std::make_unique<engine::ScriptRunner>();
        std::string error;
        // The prefix lets a test tell a script that was refused at load from one that failed while
        // playing.
        if (!AllSteps(*runner).LoadText(steps, "s.json", error)) return "load: " + error;
        runner->Attach(*world);
        // The runner is not added to the world as a system, so its turn is given by hand. One turn
        // comes before the world's step and one after, so that steps still open after the first
        // get another chance.
        runner->BeginFrame(*world);
        world->Step(kFrame);
        runner->BeginFrame(*world);
        // A failure is reported first, since a script that failed and one that is merely
        // unfinished would otherwise be hard to tell apart.
        if (runner->Failure()) return *runner->Failure();
        return runner->Done() ? "" : "not done";
    }
    // Reaches inactive objects too, such as C. The object must exist and have a Probe, because
    // neither pointer is checked.
    Probe& ProbeOf(const char* path) { return *world->Find(path)->GetComponent<Probe>(); }

    std::unique_ptr<engine::Store> store;
    std::unique_ptr<engine::ScriptRunner> runner;
};

TEST_F(ScriptSteps, SetAndExpectFieldsThroughTheirDeclaration) {
    // "component" may be left out when the field name is enough to find it, as most of these steps
    // do. An object reference is written as the object's name, and null stands for a reference
    // that was not set. The speed check passes because 2.5 and 2.4 differ by 0.1, within the
    // tolerance of 0.2.
    EXPECT_EQ(Play(R"([
        {"do": "set_field", "object": "A", "field": "count", "value": 7},
        {"do": "set_field", "object": "A", "component": "Probe", "field": "speed", "value": 2.5},
        {"do": "set_field", "object": "A", "field": "label", "value": "hi"},
        {"do": "set_field", "object": "A", "field": "offset", "value": [1, 0, -1]},
        {"do": "set_field", "object": "A", "field": "target", "value": "B"},
        {"do": "expect_field", "object": "A", "field": "count", "value": 7},
        {"do": "expect_field", "object": "A", "field": "speed", "value": 2.4, "tolerance": 0.2},
        {"do": "expect_field", "object": "A", "field": "label", "value": "hi"},
        {"do": "expect_field", "object": "A", "field": "offset", "value": [1, 0, -1]},
        {"do": "expect_field", "object": "A", "field": "target", "value": "B"},
        {"do": "expect_field", "object": "B", "field": "target", "value": null}])"),
              "");
    const Probe& a = ProbeOf("A");
    EXPECT_EQ(a.count, 7);
    EXPECT_EQ(a.speed, 2.5f);
    EXPECT_EQ(a.label, "hi");
    EXPECT_EQ(a.offset.z, -1.0f);
    EXPECT_EQ(a.target.get(), world->Find("B"));

    // These scripts run one by one on the world the first script left behind, so count is 7 and
    // speed is 2.5. The value 2.4 that passed above fails here without a tolerance. Text is not
    // turned into a number, and 1e300 does not fit an int.
    const std::pair<const char*, const char*> failing[] = {
        {R"([{"do": "expect_field", "object": "A", "field": "count", "value": 8}])",
         "step 1 (expect_field): expected \"count\" = 8, found 7"},
        {R"([{"do": "expect_field", "object": "A", "field": "speed", "value": 2.4}])", "found 2.5"},
        {R"([{"do": "set_field", "object": "A", "field": "count", "value": 1e300}])",
         "\"value\" 1e+300 does not fit a int field"},
        {R"([{"do": "set_field", "object": "A", "field": "count", "value": "7"}])",
         "does not fit a int field"},
        {R"([{"do": "set_field", "object": "A", "field": "list", "value": [1]}])",
         "cannot be set by a script"},
        {R"([{"do": "set_field", "object": "A", "field": "nope", "value": 1}])",
         "has no component with field"},
        {R"([{"do": "set_field", "object": "A", "field": "target", "value": "Nowhere"}])", "no object"},
    };
    for (const auto& [steps, message] : failing) {
        SCOPED_TRACE(steps);
        const std::string failure = Play(steps);
        EXPECT_NE(failure.find(message), std::string::npos) << failure;
    }
    // Two of the failed scripts tried to write to count. A refused value must not leave a partly
    // converted number behind.
    EXPECT_EQ(ProbeOf("A").count, 7) << "a value that does not fit leaves the field as it was";
}

TEST_F(ScriptSteps, ExpectPoseWithinATolerance) {
    // In the second step z is off by 0.4, which the tolerance of 0.5 allows.
    EXPECT_EQ(Play(R"([{"do": "expect_pose", "object": "A", "position": [1, 2, 3], "rotation": [0, 90, 0]},
                       {"do": "expect_pose", "object": "A", "position": [1, 2, 3.4], "tolerance": 0.5}])"),
              "");
    std::string failure = Play(R"([{"do": "expect_pose", "object": "A", "position": [1, 2, 3.1]}])");
    // Positions are floats, so the expected 3.1 is printed as the nearest float, written out with
    // a double's digits.
    EXPECT_NE(failure.find("\"A\" is at [1.0,2.0,3.0], expected [1.0,2.0,3.0999999046325684]"),
              std::string::npos)
        << failure;
    // 80 against the actual 90 is 10 degrees off, twice the tolerance.
    failure = Play(R"([{"do": "expect_pose", "object": "A", "rotation": [0, 80, 0], "tolerance": 5}])");
    EXPECT_NE(failure.find("\"A\" is rotated"), std::string::npos) << failure;
}

TEST_F(ScriptSteps, CallReachesAClassesSingleInstance) {
    // C has a Probe too, but it is inactive: A and B are the live ones.
    std::string failure = Play(R"([{"do": "call", "component": "Probe", "op": "Bump", "arg": 1}])");
    EXPECT_NE(failure.find("2 objects have a Probe; name one with \"object\""), std::string::npos) << failure;
    // With B switched off, A is the single active Probe, so the call no longer needs an object's
    // name.
    world->Find("B")->SetActive(false);
    EXPECT_EQ(Play(R"([{"do": "call", "component": "Probe", "op": "Bump", "arg": 4}])"), "");
    EXPECT_EQ(ProbeOf("A").bumps, std::vector<int>{4});
    // Now no Probe is active. The call must fail with its own message rather than fall back to an
    // inactive object.
    world->Find("A")->SetActive(false);
    failure = Play(R"([{"do": "call", "component": "Probe", "op": "Bump", "arg": 4}])");
    EXPECT_NE(failure.find("no active object has a Probe"), std::string::npos) << failure;
    // A float too big for the operation's whole-number argument is refused, not converted.
    failure = Play(R"([{"do": "call", "object": "C", "op": "Bump", "arg": 3e38}])");
    // 3e38 still fits a float but is far above the largest int, about 2.1e9.
    EXPECT_NE(failure.find("\"arg\" does not fit"), std::string::npos) << failure;
    // The list form: one value per argument, each fitting its kind.
    for (const auto& [steps, message] : std::vector<std::pair<std::string, std::string>>{
             {R"([{"do": "call", "object": "C", "op": "Bump", "args": [1, 2]}])",
              "\"Bump\" takes int, got 2 values in \"args\""},
             {R"([{"do": "call", "object": "C", "op": "Bump", "args": ["one"]}])",
              "\"args\"[0] does not fit the int argument of \"Bump\""},
             {R"([{"do": "call", "object": "C", "op": "Bump", "args": [3e38]}])",
              "\"args\"[0] does not fit the int argument of \"Bump\""}}) {
        failure = Play(steps);
        EXPECT_NE(failure.find(message), std::string::npos) << failure;
    }
    // The refusals must come before the operation is called: none of the four attempts on C may
    // have left a value.
    EXPECT_TRUE(ProbeOf("C").bumps.empty());
    world->Find("C")->SetActive(true);
    // The same list form with a fitting value goes through, which shows that the refusals above
    // were due to the values.
    EXPECT_EQ(Play(R"([{"do": "call", "object": "C", "op": "Bump", "args": [5]}])"), "");
    EXPECT_EQ(ProbeOf("C").bumps, std::vector<int>{5});
}

TEST_F(ScriptSteps, SetPrefAndSave) {
    // The save event can be found because the fixture's store writes to the trace and the runner
    // was listening before the save step ran.
    EXPECT_EQ(Play(R"([{"do": "set_pref", "key": "Levels", "int": 4},
                       {"do": "set_pref", "key": "Name", "string": "Ann"},
                       {"do": "save"},
                       {"do": "expect_pref", "key": "Levels", "int": 4},
                       {"do": "expect_event", "match": {"kind": "prefs", "op": "save"}}])"),
              "");
    // Read straight from the store, past the script's own expect_pref, to show that the value
    // really went there.
    EXPECT_EQ(store->GetString("Name"), "Ann");
}

TEST_F(ScriptSteps, ExpectEventCountsAndOrders) {
    // Puts a matching 0.25 event in the past. If the runner counted it, the first check below
    // would see three instead of two.
    world->SetTimeScale(0.25);
    // The runner hears only what comes after it is attached: the three changes below, not the one above.
    auto play = [&](const std::string& check) {
        // The script leaves the scale at 0.25, so going back to 1 makes its first step a real
        // change again. This happens before the runner is attached and is therefore not heard.
        world->SetTimeScale(1);
        return Play(R"([{"do": "timescale", "value": 0.25}, {"do": "timescale", "value": 2},
                        {"do": "timescale", "value": 0.25}, )" +
                    check + "]");
    };
    // The script changes the scale to 0.25, 2 and 0.25 again, so two of the three events match.
    EXPECT_EQ(play(R"({"do": "expect_event", "match": {"kind": "timescale", "value": 0.25}, "count": 2})"),
              "");
    // "after" moves the start of the count behind the event with 2, which leaves just the last
    // 0.25.
    EXPECT_EQ(play(R"({"do": "expect_event", "match": {"kind": "timescale", "value": 0.25}, "count": 1,
                       "after": {"kind": "timescale", "value": 2}})"),
              "");
    // The event that matches "after" is itself left out of the count; otherwise the 2 would be
    // found here.
    EXPECT_EQ(play(R"({"do": "expect_no_event", "match": {"kind": "timescale", "value": 2},
                       "after": {"kind": "timescale", "value": 2}})"),
              "");
    // The count is exact. The message has to give both the number wanted and the number seen.
    std::string failure =
        play(R"({"do": "expect_event", "match": {"kind": "timescale", "value": 0.25}, "count": 3})");
    EXPECT_NE(failure.find("expected 3 events matching"), std::string::npos) << failure;
    EXPECT_NE(failure.find("saw 2"), std::string::npos) << failure;
    // No event has the value 7, so there is no point to start from. This gets its own message,
    // although an event with 2 does exist.
    failure = play(R"({"do": "expect_event", "match": {"kind": "timescale", "value": 2},
                       "after": {"kind": "timescale", "value": 7}})");
    EXPECT_NE(failure.find("no event matched \"after\""), std::string::npos) << failure;
    // The counterpart of the expect_no_event check above: the 2 cannot serve both as the starting
    // point and as the event that is looked for.
    failure = play(R"({"do": "expect_event", "match": {"kind": "timescale", "value": 2},
                       "after": {"kind": "timescale", "value": 2}})");
    EXPECT_NE(failure.find("no event matched"), std::string::npos) << failure;
}

} // namespace
