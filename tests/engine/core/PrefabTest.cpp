/*
 * Writes small prefab files to a temporary folder, loads scenes that instance them, and checks the
 * objects that result or the error text. LoadText gives an empty string when a scene loads and the
 * message when it does not. Part is the test's own component, with fields that show whether
 * overrides and inner references end up in the right instance. The last tests load scenes with
 * looks switched on and off, since mistakes must be reported either way.
 */
#include "engine/core/GameObject.h"
#include "engine/view/Camera.h"
#include "engine/view/Render.h"
#include "support/WorldFixture.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Has one field of each kind the tests need: a number, a list, a reference to an object and a list
// of calls.
class Part : public engine::Component {
public:
    float speed = 1;
    std::vector<int> steps;
    engine::Ref<engine::GameObject> door;
    std::vector<engine::Call> onHit;
    int hits = 0;

    void Hit() { ++hits; }

    // The names given here are the keys the JSON uses, which is why "sped" in a scene is an
    // unknown field. hits is left out and stays a run-time count.
    template <class V> static void Visit(V& v) {
        v.Field("speed", &Part::speed);
        v.Field("steps", &Part::steps);
        v.Field("door", &Part::door);
        v.Field("onHit", &Part::onHit);
        // Makes Hit callable by name, as the car's onHit entry does.
        v.Op("Hit", &Part::Hit);
    }
};

class PrefabTest : public testing_support::WorldFixture {
public:
    fs::path dir;

    void SetUp() override {
        registry.Add<Part>("Part");
        engine::RegisterCameraComponents(registry);
        // The test's name keeps the folders of different tests apart.
        dir =
            fs::temp_directory_path() /
            ("busline-prefabs-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A car: its part points at its own door and calls itself; the look is only for a window.
        Write("car", R"({"name": "Car", "tag": "Traffic", "components": [
            {"type": "Part", "speed": 6, "steps": [1, 2], "door": "./Door",
             "onHit": [{"target": ".", "component": "Part", "op": "Hit"}]},
            {"type": "Render", "primitive": "box"}],
          "children": [{"name": "Door", "position": [1, 0, 0], "components": [{"type": "Part"}]}]})");
        // Its child is the same prefab again, so expanding it would never end without a limit on
        // the depth.
        Write("loop", R"({"name": "Loop", "children": [{"prefab": "loop"}]})");
        // The mistake sits in the prefab and not in the scene, so it only comes up when a scene
        // instances it.
        Write("badlook", R"({"name": "Odd", "components": [{"type": "Render", "primitive": "teapot"}]})");
        MakeWorld();
        world->SetPrefabDir(dir.string());
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(const std::string& name, const std::string& text) {
        // The stream is a temporary and closes here, so the text is on disk before a scene asks
        // for the prefab.
        std::ofstream(dir / (name + ".json")) << text;
    }
    // Null both when there is no object at the path and when the object has no Part.
    Part* PartOf(const std::string& path) {
        engine::GameObject* o = world->Find(path);
        return o ? o->GetComponent<Part>() : nullptr;
    }
};

TEST_F(PrefabTest, InstancesTakeTheirOwnFieldsPoseAndInnerReferences) {
    // The first car is left as it is, while the second overrides name, position, active state and
    // fields and gains a child. Under "set", "Part" is a component of the instance's root and
    // "Door/Part" one of its child Door.
    ASSERT_EQ(LoadText(R"({"objects": [
        {"prefab": "car"},
        {"prefab": "car", "name": "Fast", "position": [10, 0, 5], "active": false,
         "set": {"Part": {"speed": 9, "steps": [7]}, "Door/Part": {"speed": 2}},
         "children": [{"name": "Extra"}]}],
      "templates": [{"prefab": "car", "name": "Spare", "set": {"Part": {"speed": 3}}}]})"),
              "");
    Part* plain = PartOf("Car");
    Part* fast = PartOf("Fast");
    ASSERT_TRUE(plain && fast);
    EXPECT_EQ(plain->speed, 6);
    EXPECT_EQ(plain->steps, (std::vector<int>{1, 2}));
    EXPECT_EQ(fast->speed, 9);
    // An override replaces a list and does not add to it: [7] and not [1, 2, 7].
    EXPECT_EQ(fast->steps, std::vector<int>{7});
    EXPECT_EQ(PartOf("Fast/Door")->speed, 2);
    // The prefab gives the door's Part no speed, so it keeps the default of 1; the 2 set for Fast
    // must not show here.
    EXPECT_EQ(PartOf("Car/Door")->speed, 1);
    EXPECT_EQ(fast->gameObject().Position().x, 10);
    EXPECT_FALSE(fast->gameObject().ActiveSelf());
    // Not named by the instance, so it comes from the prefab.
    EXPECT_EQ(fast->gameObject().Tag(), "Traffic");
    EXPECT_NE(world->Find("Fast/Extra"), nullptr);
    // Each instance's "./" paths point into that instance.
    EXPECT_EQ(plain->door.get(), world->Find("Car/Door"));
    EXPECT_EQ(fast->door.get(), world->Find("Fast/Door"));
    ASSERT_EQ(fast->onHit.size(), 1u);
    // The prefab's target "." stands for the object that holds the component, here the instance
    // and not the prefab's first copy.
    EXPECT_EQ(fast->onHit[0].target.get(), &fast->gameObject());

    // A run-time copy of a template built from the prefab keeps the override and its own inner references.
    const engine::GameObject* spare = world->FindTemplate("Spare");
    ASSERT_NE(spare, nullptr);
    engine::GameObject* copy = world->Instantiate(*spare);
    Part* copied = copy->GetComponent<Part>();
    EXPECT_EQ(copied->speed, 3);
    // Looked up from the copy itself, so a reference still pointing at the template's door would
    // fail.
    EXPECT_EQ(copied->door.get(), copy->Find("Door"));
}

TEST_F(PrefabTest, MistakesAreLoadErrorsNamingFileObjectAndField) {
    struct Case {
        const char* what;
        std::string scene;
        std::string expected;
    };
    const std::string car = (dir / "car.json").string();
    // Each expected text is only a part of the message. Several give file, object, component and
    // field in full, because that is what leads a scene's author to the mistake.
    const std::vector<Case> cases = {
        {"unknown prefab", R"({"objects": [{"prefab": "lorry", "name": "L"}]})",
         R"(Test.json: object "L": unknown prefab "lorry")"},
        {"prefab name with a path", R"({"objects": [{"prefab": "../car"}]})", "is not a plain name"},
        {"unknown field", R"({"objects": [{"prefab": "car", "set": {"Part": {"sped": 1}}}]})",
         R"(Test.json: object "Car": component "Part": field "sped": unknown field)"},
        {"wrong type", R"({"objects": [{"prefab": "car", "set": {"Part": {"speed": "fast"}}}]})",
         R"(Test.json: object "Car": component "Part": field "speed": expected float, got string)"},
        {"component the prefab lacks", R"({"objects": [{"prefab": "car", "set": {"Door/Camera": {}}}]})",
         R"(object "Car": component "Camera": the object has no such component)"},
        {"child the prefab lacks", R"({"objects": [{"prefab": "car", "set": {"Wheel/Part": {}}}]})",
         R"(no object "Wheel" inside it)"},
        {"unknown instance key", R"({"objects": [{"prefab": "car", "colour": 1}]})",
         R"(object "Car": unknown key "colour")"},
        {"relative path outside a prefab",
         R"({"objects": [{"name": "A", "components": [{"type": "Part", "door": "./B"}]}]})",
         "is relative, which only a prefab's objects may use"},
        {"prefab that instances itself", R"({"objects": [{"prefab": "loop"}]})", "nested deeper than 16"},
        {"bad look inside a prefab", R"({"objects": [{"prefab": "badlook"}]})", R"(primitive "teapot")"},
    };
    // Every mistake is tried in both modes, so a scene that fails in a window cannot pass without
    // one.
    for (bool looks : {true, false}) {
        world->SetBuildsLooks(looks);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (looks ? " (looks built)" : " (no looks)"));
            // The second load only happens on a failure, to print the message that was really
            // given.
            EXPECT_NE(LoadText(c.scene).find(c.expected), std::string::npos) << LoadText(c.scene);
        }
    }
}

TEST_F(PrefabTest, LooksAreBuiltOnlyWhereSomethingDraws) {
    const std::string scene = R"({"objects": [{"prefab": "car", "set": {"Render": {"primitive": "sphere"}}},
        {"name": "Own", "components": [{"type": "Render"}]}]})";
    ASSERT_EQ(LoadText(scene), "");
    EXPECT_NE(world->Find("Car")->GetComponent<engine::Render>(), nullptr);
    // The prefab says box, so Sphere shows that the override reached the look.
    EXPECT_EQ(world->Find("Car")->GetComponent<engine::Render>()->Kind(), engine::Primitive::Sphere);

    world->SetBuildsLooks(false);
    // The same scene loaded again has to replace the first one's objects, or Find could still
    // return a car with its look.
    ASSERT_EQ(LoadText(scene), "");
    EXPECT_EQ(world->Find("Car")->GetComponent<engine::Render>(), nullptr);
    // A look written directly in the scene is left out just like one from a prefab.
    EXPECT_EQ(world->Find("Own")->GetComponent<engine::Render>(), nullptr);
    // Only the look is dropped; the object and its other components are still built.
    ASSERT_NE(PartOf("Car"), nullptr);
    // Still checked: a look that could not be drawn is an error headless too.
    EXPECT_NE(LoadText(R"({"objects": [{"prefab": "car", "set": {"Render": {"primitive": "cone"}}}]})")
                  .find(R"(primitive "cone")"),
              std::string::npos);
}

} // namespace
