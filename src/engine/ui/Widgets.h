#pragma once

namespace engine {

class Registry;
class ScriptRunner;

/// Registers Canvas, Rect, Button, Image, Slider, Text, InputField and PointerTrigger.
void RegisterWidgetComponents(Registry& registry);

/// Script steps that act as the player on widgets:
/// "click" {object} (pointer down, up and click on a trigger, then the button's click),
/// "pointer_down" / "pointer_up" {object}, "type" {object, text}, "slide" {object, value}.
void RegisterWidgetScriptVerbs(ScriptRunner& script);

} // namespace engine
