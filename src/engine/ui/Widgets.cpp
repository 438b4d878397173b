/*
 * Connects the widgets to the engine: one function registers the component classes, the other
 * binds script verbs to the step functions above it. Each step resolves its object through
 * ScriptObject, looks up the widget it needs and drives it through the widget's own methods. A
 * missing widget fills `error` and returns false; once a widget has been driven the step returns
 * true, whatever the widget did with the input.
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
#include "engine/core/World.h"

#include <string>

namespace engine {

namespace {

// A step that reaches an object without the widget it needs is a broken script; a widget that ignores the
// press (hidden, not interactable) is not: the trace records that, as it would for a player.
bool ClickStep(World& world, const ObjectStepFields& step, std::string& error) {
    GameObject* object = ScriptObject(world, step.object, error);
    if (!object) return false;
    PointerTrigger* trigger = object->GetComponent<PointerTrigger>();
    // Both lookups come before the first event, so an object with neither widget fails without
    // side effects.
    std::vector<Button*> buttons = object->GetComponents<Button>();
    if (!trigger && buttons.empty()) {
        error = "\"" + object->Path() + "\" has no Button or PointerTrigger";
        return false;
    }
    // Taken before the first event, so the button loop can tell when a handler has done away with
    // the object.
    Ref<GameObject> alive(object);
    if (trigger) {
        // A handler may remove the trigger between events, so the ref is tested before the release
        // and again before the click; a press can therefore end without either.
        Ref<PointerTrigger> ref(trigger);
        ref->PointerDown();
        if (ref) ref->PointerUp();
        if (ref) ref->PointerClick();
    }
    // Buttons come after the trigger's whole sequence, in the order GetComponents gave them.
    for (Button* button : buttons) {
        Ref<Button> ref(button);
        if (alive && ref) ref->Click();
    }
    return true;
}

// Fires a single event, so a script can hold a press across steps: down in one step, up several
// steps later. Buttons are not considered, so an object with just a Button is an error here
// although "click" accepts it.
bool PointerStep(World& world, const ObjectStepFields& step, std::string& error, PointerEvent event) {
    GameObject* object = ScriptObject(world, step.object, error);
    if (!object) return false;
    PointerTrigger* trigger = object->GetComponent<PointerTrigger>();
    if (!trigger) {
        error = "\"" + object->Path() + "\" has no PointerTrigger";
        return false;
    }
    trigger->Fire(event);
    return true;
}

struct TypeFields {
    std::string object;
    std::string text;
    template <class V> static void Visit(V& v) {
        v.Field("object", &TypeFields::object);
        v.Field("text", &TypeFields::text);
    }
};

bool TypeStep(World& world, const TypeFields& step, std::string& error) {
    GameObject* object = ScriptObject(world, step.object, error);
    if (!object) return false;
    InputField* field = object->GetComponent<InputField>();
    if (!field) {
        error = "\"" + object->Path() + "\" has no InputField";
        return false;
    }
    field->Type(step.text);
    return true;
}

struct SlideFields {
    std::string object;
    float value = 0;
    template <class V> static void Visit(V& v) {
        v.Field("object", &SlideFields::object);
        v.Field("value", &SlideFields::value);
    }
};

bool SlideStep(World& world, const SlideFields& step, std::string& error) {
    GameObject* object = ScriptObject(world, step.object, error);
    if (!object) return false;
    Slider* slider = object->GetComponent<Slider>();
    if (!slider) {
        error = "\"" + object->Path() + "\" has no Slider";
        return false;
    }
    // The number is passed on as the script gave it, with no range check at this point.
    slider->Slide(step.value);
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

// The template argument is the field set of the verb and must match the step function's second
// parameter. The two pointer verbs share PointerStep through lambdas that fix the event, because a
// step receives just the world, its fields and the error string.
void RegisterWidgetScriptVerbs(ScriptRunner& script) {
    script.AddStep<ObjectStepFields>("click", ClickStep);
    script.AddStep<ObjectStepFields>("pointer_down", [](World& w, const ObjectStepFields& s, std::string& e) {
        return PointerStep(w, s, e, PointerEvent::Down);
    });
    script.AddStep<ObjectStepFields>("pointer_up", [](World& w, const ObjectStepFields& s, std::string& e) {
        return PointerStep(w, s, e, PointerEvent::Up);
    });
    script.AddStep<TypeFields>("type", TypeStep);
    script.AddStep<SlideFields>("slide", SlideStep);
}

} // namespace engine
