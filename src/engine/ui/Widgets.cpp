#include "engine/ui/Widgets.h"

#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/PointerTrigger.h"
#include "engine/ui/Rect.h"
#include "engine/script/Script.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/core/World.h"

#include <nlohmann/json.hpp>
#include <string>

namespace engine {

namespace {

using Json = nlohmann::json;

// A step that reaches an object without the widget it needs is a broken script; a widget that ignores the
// press (hidden, not interactable) is not: the trace records that, as it would for a player.
bool ClickStep(World& world, const Json& step, std::string& error) {
    GameObject* object = ScriptObject(world, step, error);
    if (!object) return false;
    PointerTrigger* trigger = object->GetComponent<PointerTrigger>();
    std::vector<Button*> buttons = object->GetComponents<Button>();
    if (!trigger && buttons.empty()) {
        error = "\"" + object->Path() + "\" has no Button or PointerTrigger";
        return false;
    }
    Ref<GameObject> alive(object);
    if (trigger) {
        Ref<PointerTrigger> ref(trigger);
        ref->PointerDown();
        if (ref) ref->PointerUp();
        if (ref) ref->PointerClick();
    }
    for (Button* button : buttons) {
        Ref<Button> ref(button);
        if (alive && ref) ref->Click();
    }
    return true;
}

bool PointerStep(World& world, const Json& step, std::string& error, PointerEvent event) {
    GameObject* object = ScriptObject(world, step, error);
    if (!object) return false;
    PointerTrigger* trigger = object->GetComponent<PointerTrigger>();
    if (!trigger) {
        error = "\"" + object->Path() + "\" has no PointerTrigger";
        return false;
    }
    trigger->Fire(event);
    return true;
}

bool TypeStep(World& world, const Json& step, std::string& error) {
    GameObject* object = ScriptObject(world, step, error);
    if (!object) return false;
    auto text = step.find("text");
    if (text == step.end() || !text->is_string()) {
        error = "type needs a \"text\" string";
        return false;
    }
    InputField* field = object->GetComponent<InputField>();
    if (!field) {
        error = "\"" + object->Path() + "\" has no InputField";
        return false;
    }
    field->Type(text->get<std::string>());
    return true;
}

bool SlideStep(World& world, const Json& step, std::string& error) {
    GameObject* object = ScriptObject(world, step, error);
    if (!object) return false;
    auto value = step.find("value");
    if (value == step.end() || !value->is_number()) {
        error = "slide needs a number \"value\"";
        return false;
    }
    Slider* slider = object->GetComponent<Slider>();
    if (!slider) {
        error = "\"" + object->Path() + "\" has no Slider";
        return false;
    }
    slider->Slide(value->get<float>());
    return true;
}

} // namespace

void RegisterWidgetComponents(Registry& registry) {
    registry.Add<Canvas>("Canvas");
    registry.Add<Rect>("Rect");
    registry.Add<Button>("Button");
    registry.Add<Image>("Image");
    registry.Add<Slider>("Slider");
    registry.Add<Text>("Text");
    registry.Add<InputField>("InputField");
    registry.Add<PointerTrigger>("PointerTrigger");
}

void RegisterWidgetScriptVerbs(ScriptRunner& script) {
    script.AddVerb("click", ClickStep);
    script.AddVerb("pointer_down", [](World& w, const Json& s, std::string& e) {
        return PointerStep(w, s, e, PointerEvent::Down);
    });
    script.AddVerb("pointer_up", [](World& w, const Json& s, std::string& e) {
        return PointerStep(w, s, e, PointerEvent::Up);
    });
    script.AddVerb("type", TypeStep);
    script.AddVerb("slide", SlideStep);
}

} // namespace engine
