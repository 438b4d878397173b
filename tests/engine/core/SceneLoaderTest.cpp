/*
 * Checks how scene text in JSON becomes live objects, and how a bad scene is refused. The Sink,
 * Plain and Checked components are registered before the world is made; a test then passes a scene
 * to LoadText, which returns an empty string on success and an error message otherwise. Good
 * scenes are checked by reading the filled fields and by running the loaded calls through the
 * class description. Bad ones are checked by the message, which has to say where the fault lies,
 * and by the scene loaded earlier still being in place.
 */
#include "engine/core/GameObject.h"
#include "support/WorldFixture.h"

#include <string>
#include <vector>

namespace {

// Covers the kinds of field and operation the loader is tested on: plain values, a list of object
// references, a reference to a component, a list of calls, and operations taking no, one or three
// arguments. The names given in Visit are the keys the scene texts use.
class Sink : public engine::Component {
public:
    int count = 0;
    float speed = 0;
    std::string label;
    std::vector<engine::Ref<engine::GameObject>> items;
    engine::Ref<Sink> other;
    std::vector<engine::Call> onClick;

    void Take(int n) { count += n; }
    void Named(std::string text) { label = text; }
    void Poke() { ++count; }
    // Takes a string, an int and a float, so that order, count and kind of a list of arguments can
    // each go wrong separately. label gets its own copy of the text, and nothing keeps the view.
    void Place(std::string_view where, int n, float pace) {
        label = where;
        count += n;
        speed = pace;
    }

    template <class V> static void Visit(V& v) {
        v.Field("count", &Sink::count);
        v.Field("speed", &Sink::speed);
        v.Field("label", &Sink::label);
        v.Field("items", &Sink::items);
        v.Field("other", &Sink::other);
        v.Field("onClick", &Sink::onClick);
        v.Op("Take", &Sink::Take);
        v.Op("Named", &Sink::Named);
        v.Op("Poke", &Sink::Poke);
        v.Op("Place", &Sink::Place);
    }
};

class Plain : public engine::Component {};

/// Needs at least two items, and notes whether its references were resolved when asked.
class Checked : public engine::Component {
public:
    std::vector<engine::Ref<engine::GameObject>> items;
    int awakened = 0;
    bool sawResolved = false;

    template <class V> static void Visit(V& v) { v.Field("items", &Checked::items); }

    void Awake() override { ++awakened; }
    // Rejects a list shorter than two by writing the reason to error and returning false; the text
    // names the field itself, and the messages expected below put the object's path and the
    // component in front of it.
    bool Validate(std::string& error) override {
        // The emptiness test comes first because items[0] on an empty list is undefined. The
        // reference converts to true only when it leads to an object, so this stays false if
        // validation runs before the references are filled.
        sawResolved = !items.empty() && items[0];
        if (items.size() >= 2) return true;
        error = "field \"items\" has " + std::to_string(items.size()) + " entries, 2 needed";
        return false;
    }
};

class SceneLoaderTest : public testing_support::WorldFixture {
public:
    void SetUp() override {
        registry.Add<Sink>("Sink");
        registry.Add<Plain>("Plain");
        registry.Add<Checked>("Checked");
        MakeWorld();
    }
};

TEST_F(SceneLoaderTest, FieldsReferencesAndCallsAreFilled) {
    // A refers to B, which comes later in the text, so its references can be filled only once B
    // exists. "B" is a path and "#alpha" an id. The null entry keeps its place in the list, so
    // items[2] is there and reads empty.
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "A", "id": "alpha", "components": [{"type": "Sink", "count": 3, "speed": 2.5, "label": "hi",
          "items": ["B", "#alpha", null, ""], "other": "B",
          "onClick": [{"target": "B", "component": "Sink", "op": "Take", "arg": 4},
                      {"target": "B", "component": "Sink", "op": "Named", "arg": "Home"}]}]},
        {"name": "B", "position": [1, 0, 2], "rotation": [0, 90, 0], "components": [{"type": "Sink"}]}
    ]})"),
              "");
    auto* a = world->Find("A")->GetComponent<Sink>();
    auto* b = world->Find("B")->GetComponent<Sink>();
    EXPECT_EQ(a->count, 3);
    EXPECT_FLOAT_EQ(a->speed, 2.5f);
    ASSERT_EQ(a->items.size(), 4u);
    EXPECT_EQ(a->items[0].get(), world->Find("B"));
    EXPECT_EQ(a->items[1].get(), world->Find("A"));
    EXPECT_FALSE(a->items[2]);
    EXPECT_EQ(a->other.get(), b);
    EXPECT_NEAR(world->Find("B")->EulerAngles().y, 90.0f, 1e-3f);
    for (const engine::Call& call : a->onClick) {
        // A loaded call keeps the operation as a name, which is looked up in the target's class
        // when the call is run. Both calls target B, whose count goes from 0 to 4.
        auto* target = call.target->GetComponent<Sink>();
        engine::CallOp(*target, *target->Class().FindOp(call.op), call.arg);
    }
    EXPECT_EQ(b->count, 4);
    EXPECT_EQ(b->label, "Home");
}

TEST_F(SceneLoaderTest, ACallOfSeveralArgumentsTakesThemAsAList) {
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "A", "components": [{"type": "Sink",
          "onClick": [{"target": "A", "component": "Sink", "op": "Place", "args": ["Depot", 2, 1.5]},
                      {"target": "A", "component": "Sink", "op": "Take", "args": [3]}]}]}
    ]})"),
              "");
    auto* a = world->Find("A")->GetComponent<Sink>();
    ASSERT_EQ(a->onClick.size(), 2u);
    for (const engine::Call& call : a->onClick) {
        const engine::OpDesc* op = a->Class().FindOp(call.op);
        ASSERT_NE(op, nullptr);
        // A call carries either one value in arg or a list in args, and each form has its own way
        // to be run. Place adds 2 and Take adds 3, which gives the 5 checked below.
        if (call.args.empty())
            engine::CallOp(*a, *op, call.arg);
        else
            engine::CallOpWithArgs(*a, *op, call.args);
    }
    EXPECT_EQ(a->label, "Depot");
    EXPECT_EQ(a->count, 5);
    EXPECT_FLOAT_EQ(a->speed, 1.5f);
    // Called by name with one argument (a scheduled call, a button's single value), the rest read empty.
    engine::CallOp(*a, *a->Class().FindOp("Place"), engine::OpArg{std::string("Yard")});
    EXPECT_EQ(a->label, "Yard");
    EXPECT_EQ(a->count, 5);
    EXPECT_FLOAT_EQ(a->speed, 0);
}

TEST_F(SceneLoaderTest, BadFilesAreClearErrorsAndLeaveTheSceneAsItWas) {
    ASSERT_EQ(LoadText(R"({"objects": [{"name": "Keep", "components": [{"type": "Sink"}]}]})"), "");
    struct Case {
        const char* what;
        // Points into text owned elsewhere; the last case points into deep, so that string has to
        // outlive the table.
        const char* json;
        const char* expected; // part of the message
    };
    // The 300 opening brackets have their 300 closing ones, so the text is well-formed and can
    // fail only on depth, past the limit of 256 levels.
    const std::string deep = R"({"objects": [{"name": "A", "components": [{"type": "Sink", "items": )" +
                             std::string(300, '[') + std::string(300, ']') + "}]}]}";
    // Each row pairs one broken scene with the part of the message that matters, often down to the
    // list index or the full path "A/B". The number rows differ in where they overflow: 3000000000
    // is past the 32-bit int maximum of 2147483647, 1e400 is past what a double holds, and -1e300
    // fits a double but not a float, whose limit is about 3.4e38.
    const std::vector<Case> cases = {
        {"malformed", R"({"objects": [)", "malformed JSON"},
        {"not an object", R"([1, 2])", "must hold a JSON object"},
        {"unknown top key", R"({"object": []})", "unknown key \"object\""},
        {"object without name", R"({"objects": [{"tag": "x"}]})", "needs a \"name\""},
        {"unknown object key", R"({"objects": [{"name": "A", "colour": 1}]})",
         "object \"A\": unknown key \"colour\""},
        {"unknown class",
         R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Nope"}]}]}]})",
         "object \"A/B\": component \"Nope\": unknown class"},
        {"unknown field", R"({"objects": [{"name": "A", "components": [{"type": "Sink", "cnt": 1}]}]})",
         "component \"Sink\": field \"cnt\": unknown field"},
        {"wrong value type",
         R"({"objects": [{"name": "A", "components": [{"type": "Sink", "count": "3"}]}]})",
         "field \"count\": expected int, got string"},
        {"int out of range",
         R"({"objects": [{"name": "A", "components": [{"type": "Sink", "count": 3000000000}]}]})",
         "integer out of range"},
        {"list element type",
         R"({"objects": [{"name": "A", "components": [{"type": "Sink", "items": ["A", 5]}]}]})",
         "field \"items\"[1]: expected a path"},
        {"dangling reference",
         R"({"objects": [{"name": "A", "components": [{"type": "Sink", "other": "Ghost"}]}]})",
         "reference \"Ghost\" names no object"},
        {"dangling reference in a list, named in full",
         R"({"objects": [{"name": "A", "children": [{"name": "B",
            "components": [{"type": "Sink", "items": ["A", "Ghost"]}]}]}]})",
         "bad.json: object \"A/B\": component \"Sink\": field \"items\"[1]: reference \"Ghost\" names no "
         "object"},
        {"call target nowhere, named in full", R"({"objects": [{"name": "A", "components": [{"type": "Sink",
            "onClick": [{"target": "A", "component": "Sink", "op": "Poke"},
                        {"target": "Nowhere", "component": "Sink", "op": "Poke"}]}]}]})",
         "bad.json: object \"A\": component \"Sink\": field \"onClick\"[1]: call target \"Nowhere\" names no "
         "object"},
        {"reference to wrong component",
         R"({"objects": [{"name": "A", "components": [{"type": "Sink", "other": "B"}]},
                                                         {"name": "B", "components": [{"type": "Plain"}]}]})",
         "\"B\" has no Sink component"},
        {"unknown operation", R"({"objects": [{"name": "A", "components": [{"type": "Sink",
            "onClick": [{"target": "A", "component": "Sink", "op": "Explode"}]}]}]})",
         "Sink has no operation \"Explode\""},
        {"argument list too short", R"({"objects": [{"name": "A", "components": [{"type": "Sink",
            "onClick": [{"target": "A", "component": "Sink", "op": "Place", "args": ["Depot", 2]}]}]}]})",
         "operation \"Place\" takes string, int, float, got 2 values in \"args\""},
        {"argument list kind", R"({"objects": [{"name": "A", "components": [{"type": "Sink",
            "onClick": [{"target": "A", "component": "Sink", "op": "Place", "args": ["Depot", "2", 1]}]}]}]})",
         "operation \"Place\": args[1] must be int, got string"},
        {"one argument for several", R"({"objects": [{"name": "A", "components": [{"type": "Sink",
            "onClick": [{"target": "A", "component": "Sink", "op": "Place", "arg": "Depot"}]}]}]})",
         "operation \"Place\" takes string, int, float, got string"},
        {"both argument forms", R"({"objects": [{"name": "A", "components": [{"type": "Sink",
            "onClick": [{"target": "A", "component": "Sink", "op": "Take", "arg": 1, "args": [1]}]}]}]})",
         "a call takes \"arg\" or \"args\", not both"},
        {"operation argument type", R"({"objects": [{"name": "A", "components": [{"type": "Sink",
            "onClick": [{"target": "A", "component": "Sink", "op": "Take", "arg": "four"}]}]}]})",
         "operation \"Take\" takes int, got string"},
        {"call on missing component", R"({"objects": [{"name": "A", "components": [{"type": "Sink",
            "onClick": [{"target": "A", "component": "Plain", "op": "Poke"}]}]}]})",
         "\"A\" has no Plain component"},
        {"bad pose", R"({"objects": [{"name": "A", "position": [1, 2]}]})", "\"position\" must be [x, y, z]"},
        {"bad tag", R"({"objects": [{"name": "A", "tag": 3}]})", "object \"A\": \"tag\" must be a string"},
        {"bad active flag", R"({"objects": [{"name": "A", "active": 1}]})", "\"active\" must be a bool"},
        {"bad rotation", R"({"objects": [{"name": "A", "rotation": "up"}]})",
         "\"rotation\" must be Euler angles [x, y, z]"},
        {"bad scale", R"({"objects": [{"name": "A", "scale": [1, 1, 1, 1]}]})",
         "\"scale\" must be [x, y, z]"},
        {"number beyond double range", R"({"objects": [{"name": "A", "children": [{"name": "B",
            "components": [{"type": "Plain"}, {"type": "Sink", "speed": 1e400}]}]}]})",
         "bad.json: object \"A/B\": component \"Sink\": field \"speed\": number overflow parsing '1e400'"},
        {"number beyond float range",
         R"({"objects": [{"name": "A", "components": [{"type": "Sink", "speed": -1e300}]}]})",
         "field \"speed\": number out of range for a float"},
        {"pose beyond float range", R"({"objects": [{"name": "A", "position": [1e300, 0, 0]}]})",
         "\"position\" must be [x, y, z]"},
        {"nested too deep", deep.c_str(), "bad.json: scene: nested deeper than 256 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error = LoadText(c.json, "bad");
        EXPECT_NE(error.find("bad.json: "), std::string::npos) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_NE(world->Find("Keep"), nullptr) << "the old scene stays whole";
        // The rows that get as far as naming a root object call it A, so this one lookup covers
        // them.
        EXPECT_EQ(world->Find("A"), nullptr) << "nothing of the bad scene is live";
    }
}

TEST_F(SceneLoaderTest, AnObjectsOwnFieldsLoadAndCopyThroughOneList) {
    // Gives the child values that differ from the defaults in tag, active flag, position, rotation
    // and scale, so a field that the loader reads but the copying leaves out would show up in the
    // second pass of the loop.
    ASSERT_EQ(LoadText(R"({"objects": [{"name": "Holder"}],
      "templates": [{"name": "Mine", "tag": "Danger", "scale": [2, 2, 2],
                     "children": [{"name": "Light", "tag": "Glow", "active": false, "position": [0, 1, 0],
                                   "rotation": [0, 90, 0], "scale": [1, 3, 1]}]}]})"),
              "");
    const engine::GameObject* original = world->FindTemplate("Mine");
    ASSERT_NE(original, nullptr);
    // The copy gets a position of its own under Holder, which is why the loop does not compare the
    // root's position; the other fields it reads have to match the template.
    engine::GameObject* copy =
        world->Instantiate(*original, {5, 0, 0}, engine::Quat{}, world->Find("Holder"));
    ASSERT_NE(copy, nullptr);
    // The cast gives both entries of the braced list one type, which the range-for needs to deduce
    // it; the loop then puts the template and its copy through the same checks.
    for (const engine::GameObject* mine : {original, static_cast<const engine::GameObject*>(copy)}) {
        SCOPED_TRACE(mine == copy ? "copy" : "template");
        EXPECT_EQ(mine->Name(), "Mine");
        EXPECT_EQ(mine->Tag(), "Danger");
        EXPECT_EQ(mine->LocalScale(), (engine::Vec3{2, 2, 2}));
        const engine::GameObject* light = mine->Find("Light");
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->Tag(), "Glow");
        EXPECT_FALSE(light->ActiveSelf());
        EXPECT_EQ(light->LocalPosition(), (engine::Vec3{0, 1, 0}));
        EXPECT_NEAR(light->LocalRotation().EulerAngles().y, 90, 1e-3);
        EXPECT_EQ(light->LocalScale(), (engine::Vec3{1, 3, 1}));
    }
    EXPECT_TRUE(copy->ActiveInHierarchy());
    EXPECT_FALSE(copy->Find("Light")->ActiveInHierarchy());
}

TEST_F(SceneLoaderTest, ComponentValidationFailsTheLoadNamingTheField) {
    ASSERT_EQ(LoadText(R"({"objects": [{"name": "Keep", "components": [{"type": "Sink"}]}]})"), "");
    struct Case {
        const char* what;
        const char* json;
        const char* expected;
    };
    // Validation covers templates too, and names them by the "templates:" prefix. In the second
    // row the scene object A is fine, yet it must not go live either, because one failed check
    // refuses the whole load.
    const std::vector<Case> cases = {
        {"in the scene", R"({"objects": [{"name": "A", "children": [{"name": "B",
            "components": [{"type": "Checked", "items": ["A"]}]}]}]})",
         "bad.json: object \"A/B\": component \"Checked\": field \"items\" has 1 entries, 2 needed"},
        {"in a template", R"({"objects": [{"name": "A"}],
            "templates": [{"name": "T", "components": [{"type": "Checked"}]}]})",
         "object \"templates:T\": component \"Checked\": field \"items\" has 0 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error = LoadText(c.json, "bad");
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_NE(world->Find("Keep"), nullptr) << "the old scene stays whole";
        EXPECT_EQ(world->Find("A"), nullptr);
    }

    ASSERT_EQ(
        LoadText(R"({"objects": [{"name": "A", "components": [{"type": "Checked", "items": ["A", "A"]}]}]})"),
        "");
    auto* checked = world->Find("A")->GetComponent<Checked>();
    EXPECT_TRUE(checked->sawResolved) << "references are filled before validation";
    EXPECT_EQ(checked->awakened, 1);
}

TEST_F(SceneLoaderTest, MissingSceneInBuildListFailsClearly) {
    // The build list holds Boot alone, so "MainMenu" fails for want of an entry and the error
    // names it. Index 0 is in the list but its file does not exist, and index 7 is past the end;
    // both report false as well.
    world->SetBuildList({{"Boot", "/nonexistent/boot.json"}});
    EXPECT_FALSE(world->LoadSceneNow("MainMenu"));
    ASSERT_TRUE(world->FatalError());
    EXPECT_NE(world->FatalError()->find("\"MainMenu\""), std::string::npos);
    EXPECT_FALSE(world->LoadSceneNow(0));
    EXPECT_FALSE(world->LoadSceneNow(7));
}

} // namespace
