/*
 * Drives the UI widgets in small worlds built from JSON scene text and checks what comes out of
 * them. An action on a widget can show in three places: operations bound in the scene and recorded
 * by a menu component, listeners added from C++, and events in the "ui" trace. The fixture
 * registers the component types first, then a test loads its scene, finds widgets by path and acts
 * on them directly or through a script. LoadText returns an empty string on success, so each scene
 * is compared with "". The range test for the slider needs no world, as it calls a static
 * function.
 */
#include "engine/ui/Widgets.h"

#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/PointerTrigger.h"
#include "engine/ui/Rect.h"
#include "engine/script/Script.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "support/WorldFixture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using engine::Button;
using engine::InputField;
using engine::Slider;

/// Records the operations widgets call on it.
class Menu : public engine::Component {
public:
    std::vector<std::string> calls;

    // These names are what scene data puts in "op". The method's parameter decides what can
    // arrive: a string, a number or, for Poke, nothing.
    template <class V> static void Visit(V& v) {
        v.Op("MainMenuFun", &Menu::MainMenuFun);
        v.Op("Poke", &Menu::Poke);
        v.Op("Level", &Menu::Level);
        v.Op("Fill", &Menu::Fill);
        v.Op("NameChanged", &Menu::NameChanged);
    }
    void MainMenuFun(std::string name) { calls.push_back("MainMenuFun:" + name); }
    void Poke() { calls.push_back("Poke"); }
    void Level(int n) { calls.push_back("Level:" + std::to_string(n)); }
    // std::to_string writes a float with six decimals, so 0.5 is recorded as "Fill:0.500000". The
    // tests build their expected values the same way.
    void Fill(float v) { calls.push_back("Fill:" + std::to_string(v)); }
    void NameChanged(std::string text) { calls.push_back("NameChanged:" + text); }
};

class WidgetsTest : public testing_support::WorldFixture {
public:
    // Component types must be registered before a scene that names them is loaded, so both
    // registrations are done here, ahead of any LoadText.
    void SetUp() override {
        engine::RegisterWidgetComponents(registry);
        registry.Add<Menu>("Menu");
        MakeWorld();
    }

    // Both lookups are dereferenced unchecked, so the path must exist and carry a Menu. The
    // reference is good only as long as that component lives.
    Menu& MenuOf(const char* path) { return *world->Find(path)->GetComponent<Menu>(); }

    // Gives one string per matching trace event, in trace order: the object's path, with "
    // ignored:" and the reason added when the widget refused the action.
    std::vector<std::string> UiOps(const std::string& op) const {
        std::vector<std::string> out;
        for (const auto& e : Events("ui")) {
            if (e["op"] != op) continue;
            out.push_back(e["path"].get<std::string>() +
                          (e.contains("ignored") ? " ignored:" + e["ignored"].get<std::string>() : ""));
        }
        return out;
    }
};

TEST(Slider, ValueIsAlwaysInsideTheRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float value, min, max;
        bool whole;
        float current, expected;
    };
    // Only the not-a-number row takes its result from current. Bounds may come in either order: 10
    // and 0 mean 0 to 10. With whole numbers, rounding must not leave the range: 2.5 in 0.5 to 2.5
    // gives 2, not 3, and 0.2 is raised to 1, the smallest whole number inside. Between 0.2 and
    // 0.8 there is none, so 0.6 rounds towards 1 and stops at the end, 0.8.
    const Case cases[] = {
        {"inside stays", 0.25f, 0, 1, false, 0, 0.25f},
        {"below goes to min", -3, 0, 1, false, 0.5f, 0},
        {"above goes to max", 700, 0, 100, false, 0, 100},
        {"a fuel gauge stepping past its end stops exactly at it", 100.5f, 0, 100, false, 100, 100},
        {"reversed bounds are the same range", 5, 10, 0, false, 0, 5},
        {"reversed bounds clamp too", -1, 10, 0, false, 0, 0},
        {"empty range pins the value", 3, 2, 2, false, 0, 2},
        {"not a number keeps the current value", nan, 0, 1, false, 0.75f, 0.75f},
        {"infinity clamps", inf, 0, 1, false, 0, 1},
        {"minus infinity clamps", -inf, -5, 5, false, 0, -5},
        {"whole numbers round", 2.6f, 0, 10, true, 0, 3},
        {"whole numbers round inside a range with fractional ends", 2.5f, 0.5f, 2.5f, true, 0, 2},
        {"whole numbers never leave a fractional lower end", 0.2f, 0.5f, 2.5f, true, 0, 1},
        {"a range without a whole number keeps to its end", 0.6f, 0.2f, 0.8f, true, 0, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(Slider::Clamp(c.value, c.min, c.max, c.whole, c.current), c.expected);
    }
}

TEST_F(WidgetsTest, SliderChangesCallBoundOperationsWithTheValueOnlyWhenItMoves) {
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "Menu", "components": [{"type": "Menu"}]},
        {"name": "Gauge", "components": [{"type": "Slider", "minValue": 0, "maxValue": 1, "value": 4,
          "onValueChanged": [{"target": "Menu", "component": "Menu", "op": "Fill", "arg": 0.0},
                             {"target": "Menu", "component": "Menu", "op": "Poke"}]}]}]})"),
              "");
    Slider& gauge = *world->Find("Gauge")->GetComponent<Slider>();
    EXPECT_FLOAT_EQ(gauge.Value(), 1) << "scene data is clamped when the slider wakes";
    std::vector<float> heard;
    gauge.AddListener(nullptr, [&](float v) { heard.push_back(v); });

    // Four calls make two changes: 0.5 moves the value, the second 0.5 does not, 9 is clamped to
    // 1, and 2 is clamped to 1 as well, where the slider already stands.
    gauge.SetValue(0.5f);
    gauge.SetValue(0.5f);
    gauge.SetValue(9);
    gauge.SetValue(2);
    // Fill gets the slider's value in place of the 0.0 in the scene. Clamping 4 to 1 at wake-up
    // called nothing, or the list would start with that call.
    EXPECT_EQ(MenuOf("Menu").calls, (std::vector<std::string>{"Fill:" + std::to_string(0.5f), "Poke",
                                                              "Fill:" + std::to_string(1.0f), "Poke"}));
    EXPECT_EQ(heard, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_FLOAT_EQ(gauge.NormalizedValue(), 1);
}

TEST_F(WidgetsTest, TextPreferredHeightGrowsWithTheLinesOfItsRectangle) {
    // An alert-like box: the message stretches over its box, so the box's width is the wrap width.
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "Canvas", "components": [{"type": "Canvas", "size": {"x": 1000, "y": 600}}, {"type": "Rect"}],
         "children": [{"name": "Box", "components": [{"type": "Rect", "size": {"x": 400, "y": 50}}],
           "children": [{"name": "Message", "components": [
             {"type": "Rect", "anchorMin": {"x": 0, "y": 0}, "anchorMax": {"x": 1, "y": 1},
              "size": {"x": 0, "y": 0}},
             {"type": "Text", "fontSize": 24, "text": "Short"}]}]}]}]})"),
              "");
    const engine::Font& font = engine::Font::Default();
    ASSERT_TRUE(font.HasFace()) << font.LoadError();
    auto& box = *world->Find("Canvas/Box")->GetComponent<engine::Rect>();
    auto& message = *world->Find("Canvas/Box/Message")->GetComponent<engine::Text>();
    // The message's anchors span the box from 0 to 1 and its own size adds 0, so its width is the
    // box's 400.
    EXPECT_FLOAT_EQ(message.WrapWidth(), 400);

    const float line = font.LineHeight(24);
    EXPECT_EQ(message.Layout().lines, 1);
    EXPECT_FLOAT_EQ(message.PreferredHeight(), line);

    message.SetText("Watching a short video unlocks this bus for you to drive in every level of the city, "
                    "so are you sure you want to leave the garage now?");
    const engine::TextLayout wrapped = message.Layout();
    EXPECT_GE(wrapped.lines, 3);
    EXPECT_FLOAT_EQ(message.PreferredHeight(), static_cast<float>(wrapped.lines) * line);
    EXPECT_LE(wrapped.width, 400);
    EXPECT_EQ(wrapped.lines, font.Measure(message.GetText(), 24, 400).lines);

    // Fitting the box to the text (twice, as the alert does) keeps the width and takes the text's height.
    for (int pass = 0; pass < 2; ++pass)
        box.SetSize({400, message.PreferredHeight()});
    // The second pass sets the size that is already there. The text wraps by width alone, so a new
    // height cannot change the line count and the fit is stable.
    EXPECT_FLOAT_EQ(box.Width(), 400);
    EXPECT_FLOAT_EQ(box.Height(), static_cast<float>(wrapped.lines) * line);
    EXPECT_FLOAT_EQ(world->Find("Canvas/Box/Message")->GetComponent<engine::Rect>()->Height(), box.Height());

    // A wider box needs fewer lines; without wrapping it is one line whatever the box.
    box.SetSize({900, 10});
    EXPECT_LT(message.Layout().lines, wrapped.lines);
    message.SetWrap(false);
    EXPECT_EQ(message.Layout().lines, 1);
    EXPECT_FLOAT_EQ(message.WrapWidth(), 0);
}

TEST_F(WidgetsTest, LabelTracesOnlyRealChanges) {
    ASSERT_EQ(
        LoadText(R"({"objects": [{"name": "Timer", "components": [{"type": "Text", "text": "05:00"}]}]})"),
        "");
    auto& label = *world->Find("Timer")->GetComponent<engine::Text>();
    for (int frame = 0; frame < 100; ++frame)
        label.SetText("05:00");
    label.SetText("04:59");
    for (int frame = 0; frame < 100; ++frame)
        label.SetText("04:59");
    label.SetText("00 : 00");
    const auto events = Events("ui");
    // The 202 SetText calls leave two events: setting the text a label already shows is silent,
    // and so is the text loaded from the scene.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["text"], "04:59");
    EXPECT_EQ(events[1]["text"], "00 : 00");
    EXPECT_EQ(events[1]["path"], "Timer");
}

TEST_F(WidgetsTest, ButtonWiredInSceneDataCallsItsOperationsOnlyWhenItCanBePressed) {
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "MainMenu", "components": [{"type": "Menu"}]},
        {"name": "Canvas", "children": [
          {"name": "Play", "components": [{"type": "Button", "onClick": [
            {"target": "MainMenu", "component": "Menu", "op": "MainMenuFun", "arg": "Play"},
            {"target": "MainMenu", "component": "Menu", "op": "Level", "arg": 4},
            {"target": "MainMenu", "component": "Menu", "op": "Poke"}]}]},
          {"name": "Locked", "components": [{"type": "Button", "interactable": false, "onClick": [
            {"target": "MainMenu", "component": "Menu", "op": "Poke"}]}]},
          {"name": "Off", "components": [{"type": "Button", "enabled": false, "onClick": [
            {"target": "MainMenu", "component": "Menu", "op": "Poke"}]}]},
          {"name": "Hidden", "active": false, "components": [{"type": "Button", "onClick": [
            {"target": "MainMenu", "component": "Menu", "op": "Poke"}]}]}]}]})"),
              "");
    Menu& menu = MenuOf("MainMenu");
    auto button = [&](const char* path) { return world->Find(path)->GetComponent<Button>(); };
    int listened = 0;
    // Passing the menu as owner ties the listener to the menu's life, which the last part of this
    // test relies on.
    button("Canvas/Play")->AddListener(&menu, [&] { ++listened; });

    EXPECT_TRUE(button("Canvas/Play")->Click());
    EXPECT_EQ(menu.calls, (std::vector<std::string>{"MainMenuFun:Play", "Level:4", "Poke"}));
    EXPECT_EQ(listened, 1);

    menu.calls.clear();
    EXPECT_FALSE(button("Canvas/Locked")->Click());
    EXPECT_FALSE(button("Canvas/Off")->Click());
    EXPECT_FALSE(button("Canvas/Hidden")->Click());
    EXPECT_TRUE(menu.calls.empty());
    // Refused clicks are traced too, with a reason that tells what blocks the press: the button's
    // own flag, the disabled component or the inactive object.
    EXPECT_EQ(UiOps("click"),
              (std::vector<std::string>{"Canvas/Play", "Canvas/Locked ignored:not interactable",
                                        "Canvas/Off ignored:disabled", "Canvas/Hidden ignored:inactive"}));

    // Made interactable, the locked one works; the change itself is traced.
    button("Canvas/Locked")->SetInteractable(true);
    EXPECT_TRUE(button("Canvas/Locked")->Click());
    EXPECT_EQ(menu.calls, (std::vector<std::string>{"Poke"}));
    EXPECT_EQ(UiOps("interactable"), (std::vector<std::string>{"Canvas/Locked"}));

    // A target that is gone is skipped, and so is a listener whose owner is gone.
    world->Destroy(*world->Find("MainMenu"));
    // The frame lets the destruction finish. From here on, menu refers to a destroyed component
    // and must not be used.
    StepFrames(1);
    EXPECT_TRUE(button("Canvas/Play")->Click());
    EXPECT_EQ(listened, 1);
    // There is one skipped event for each of the three bound operations; the dropped listener
    // leaves none.
    EXPECT_EQ(UiOps("skipped"), (std::vector<std::string>{"Canvas/Play", "Canvas/Play", "Canvas/Play"}));
}

TEST_F(WidgetsTest, InputFieldPassesItsTextAndKeepsToTheCharacterLimit) {
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "Profile", "components": [{"type": "Menu"}]},
        {"name": "Name", "components": [{"type": "InputField", "characterLimit": 4,
          "onValueChanged": [{"target": "Profile", "component": "Menu", "op": "NameChanged", "arg": ""}],
          "onEndEdit": [{"target": "Profile", "component": "Menu", "op": "Poke"}]}]}]})"),
              "");
    auto& field = *world->Find("Name")->GetComponent<InputField>();
    Menu& profile = MenuOf("Profile");
    std::vector<std::string> heard;
    field.AddValueChangedListener(&profile, [&](const std::string& text) { heard.push_back(text); });

    EXPECT_TRUE(field.Type("A"));
    // Type replaces the whole text, so typing an empty string clears the "A" and counts as a
    // change.
    EXPECT_TRUE(field.Type(""));
    // Four characters, five of them two bytes long: the cut falls between whole characters.
    EXPECT_TRUE(field.Type("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));
    // Five characters of two bytes each went in. The limit of 4 keeps the first four, which is
    // eight bytes.
    EXPECT_EQ(field.GetText(), "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    field.SetText("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9zz"); // same text once cut: no change
    // Each Type sends the value change first and the end of the edit second, hence the pairs. The
    // SetText above ends in the text already held and adds neither.
    EXPECT_EQ(profile.calls,
              (std::vector<std::string>{"NameChanged:A", "Poke", "NameChanged:", "Poke",
                                        "NameChanged:\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "Poke"}));
    EXPECT_EQ(heard, (std::vector<std::string>{"A", "", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}));

    field.SetInteractable(false);
    EXPECT_FALSE(field.Type("Bob"));
    EXPECT_EQ(field.GetText(), "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    // The limit of 3 counts characters: a, b and the four-byte one, six bytes in all. The literal
    // is split because "cd" would otherwise be read as more hex digits of \x8C.
    EXPECT_EQ(InputField::Truncate("ab\xF0\x9F\x9A\x8C"
                                   "cd",
                                   3),
              "ab\xF0\x9F\x9A\x8C");
}

TEST_F(WidgetsTest, PointerListenersMayRemoveThemselvesAndTheirTrigger) {
    // The alert popup's close-on-click: a listener that unregisters every entry and destroys the trigger
    // while the trigger is calling it.
    ASSERT_EQ(LoadText(R"({"objects": [{"name": "Panel", "components": [{"type": "PointerTrigger"}]}]})"),
              "");
    engine::GameObject& panel = *world->Find("Panel");
    auto* trigger = panel.GetComponent<engine::PointerTrigger>();
    int closes = 0;
    // Captures by reference, so panel, trigger and closes must stay in scope for as long as the
    // trigger can call it. Both entries below share the one counter.
    auto close = [&] {
        ++closes;
        panel.SetActive(false);
        trigger->RemoveAllListeners();
        world->Destroy(*trigger);
    };
    trigger->AddListener(engine::PointerEvent::Click, nullptr, close);
    trigger->AddListener(engine::PointerEvent::Click, nullptr, close);
    EXPECT_EQ(trigger->ListenerCount(), 2u);
    // The result is true because the panel was active when the click began, though the listener
    // deactivates it midway.
    EXPECT_TRUE(trigger->PointerClick());
    EXPECT_EQ(closes, 1) << "the second entry was removed by the first";
    // The component outlives Destroy until a frame is stepped, so it can still be asked here.
    // After StepFrames the trigger pointer must not be used, and the test looks the component up
    // again.
    EXPECT_EQ(trigger->ListenerCount(), 0u);
    EXPECT_FALSE(trigger->PointerClick()) << "the panel is inactive now";
    StepFrames(1);
    EXPECT_EQ(panel.GetComponent<engine::PointerTrigger>(), nullptr);
    EXPECT_EQ(UiOps("pointer_click"), (std::vector<std::string>{"Panel", "Panel ignored:inactive"}));
}

TEST_F(WidgetsTest, ScriptVerbsActAsThePlayer) {
    ASSERT_EQ(LoadText(R"({"objects": [
        {"name": "GM", "components": [{"type": "Menu"}]},
        {"name": "Canvas", "children": [
          {"name": "Lights", "components": [{"type": "PointerTrigger",
            "onPointerDown": [{"target": "GM", "component": "Menu", "op": "MainMenuFun", "arg": "down"}],
            "onPointerUp": [{"target": "GM", "component": "Menu", "op": "MainMenuFun", "arg": "up"}]}]},
          {"name": "Exit", "components": [
            {"type": "PointerTrigger",
             "onPointerClick": [{"target": "GM", "component": "Menu", "op": "MainMenuFun", "arg": "pointer"}]},
            {"type": "Button", "onClick": [{"target": "GM", "component": "Menu", "op": "MainMenuFun", "arg": "Exit"}]}]},
          {"name": "Locked", "components": [{"type": "Button", "interactable": false}]},
          {"name": "Name", "components": [{"type": "InputField",
            "onEndEdit": [{"target": "GM", "component": "Menu", "op": "NameChanged", "arg": ""}]}]},
          {"name": "Bar", "components": [{"type": "Slider", "maxValue": 10, "wholeNumbers": true,
            "onValueChanged": [{"target": "GM", "component": "Menu", "op": "Fill", "arg": 0.0}]}]},
          {"name": "Label", "components": [{"type": "Text"}]}]}]})"),
              "");
    engine::ScriptRunner script;
    // The runner must know the verbs before LoadText, which already checks the fields that a step
    // needs.
    engine::RegisterWidgetScriptVerbs(script);
    std::string error;
    ASSERT_TRUE(script.LoadText(R"([
        {"do": "pointer_down", "object": "Canvas/Lights"},
        {"do": "pointer_up", "object": "Canvas/Lights"},
        {"do": "click", "object": "Canvas/Exit"},
        {"do": "click", "object": "Canvas/Locked"},
        {"do": "type", "object": "Canvas/Name", "text": "Ana"},
        {"do": "slide", "object": "Canvas/Bar", "value": 42.4}
    ])",
                                "widgets", error))
        << error;
    script.Attach(*world);
    // One BeginFrame runs all six steps, since none of them waits for a later frame.
    script.BeginFrame(*world);
    EXPECT_FALSE(script.Failure()) << *script.Failure();
    EXPECT_TRUE(script.Done());
    // Exit carries both a trigger and a button; one click reaches the trigger first and then the
    // button. The typed text arrives through onEndEdit in place of the empty arg, and 42.4 is
    // clamped to the slider's maximum of 10.
    EXPECT_EQ(
        MenuOf("GM").calls,
        (std::vector<std::string>{"MainMenuFun:down", "MainMenuFun:up", "MainMenuFun:pointer",
                                  "MainMenuFun:Exit", "NameChanged:Ana", "Fill:" + std::to_string(10.0f)}));
    // Clicking the locked button is traced as ignored but does not fail the script: the step did
    // reach a widget. The trigger's part of the Exit click is not listed under this op.
    EXPECT_EQ(UiOps("click"),
              (std::vector<std::string>{"Canvas/Exit", "Canvas/Locked ignored:not interactable"}));

    // Steps that reach no widget are errors naming the step.
    const std::pair<const char*, const char*> broken[] = {
        {R"([{"do": "click", "object": "Canvas/Label"}])", "has no Button or PointerTrigger"},
        {R"([{"do": "click", "object": "Canvas/Nowhere"}])", "no object"},
        {R"([{"do": "type", "object": "Canvas/Bar", "text": "x"}])", "has no InputField"},
        {R"([{"do": "pointer_down", "object": "Canvas/Locked"}])", "has no PointerTrigger"},
    };
    for (const auto& [text, message] : broken) {
        SCOPED_TRACE(text);
        engine::ScriptRunner bad;
        engine::RegisterWidgetScriptVerbs(bad);
        // Loading succeeds even for an object that does not exist, because objects and their
        // widgets are looked up when the step runs.
        ASSERT_TRUE(bad.LoadText(text, "bad", error)) << error;
        bad.BeginFrame(*world);
        ASSERT_TRUE(bad.Failure());
        EXPECT_NE(bad.Failure()->find(message), std::string::npos) << *bad.Failure();
    }
    // A step missing a field fails the script's load instead.
    engine::ScriptRunner missing;
    engine::RegisterWidgetScriptVerbs(missing);
    // The missing value is found while loading, so this runner needs no world and no frame.
    EXPECT_FALSE(missing.LoadText(R"([{"do": "slide", "object": "Canvas/Bar"}])", "bad", error));
    EXPECT_NE(error.find("needs a number"), std::string::npos) << error;
}

} // namespace
