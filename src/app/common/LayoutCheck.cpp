/*
 * Plays each scene of the build list in a fresh Game and collects layout problems as lines of
 * text. CheckLayout and CheckLayoutDesign differ only in the Measure function they pass to
 * CheckScenes, which boots, loads and settles a scene and hands it to CheckStates. That measures
 * the scene as loaded and then with its hidden panels opened one after another, at the sizes in
 * kScreenShapes. An empty result means that no problem was found.
 */
#include "app/common/Check.h"
#include "app/common/Game.h"
#include "app/common/ScreenLayout.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/ui/Rect.h"

namespace app {

namespace {

// Works from the parent down. An inactive leaf that Guarded turns down stays off; other inactive
// objects are switched on, whatever state the game would have them in.
void ShowAll(engine::GameObject& object, float w, float h) {
    // Every alternative a panel holds (Sound On and Off, Buy and Select) is shown in some state.
    if (!object.ActiveSelf() && (Guarded(object, w, h) || object.ChildCount() > 0)) object.SetActive(true);
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        ShowAll(*object.Child(i), w, h);
}

using Measure = std::vector<std::string> (*)(engine::World&, int, int);

void CheckStates(Game& game, const std::string& scene, Measure problems, std::vector<std::string>& out) {
    engine::World& world = game.World();
    std::vector<engine::Ref<engine::GameObject>> canvases;
    for (const auto& root : world.Roots()) {
        if (root->ActiveInHierarchy() && root->GetComponent<engine::Canvas>())
            canvases.emplace_back(root.get());
    }
    struct Panel {
        engine::Ref<engine::GameObject> object;
        std::string name;
    };
    // Gathered before the first measurement, because opening a panel changes the ActiveSelf values
    // this search relies on.
    std::vector<Panel> hidden;
    for (const auto& canvas : canvases) {
        for (std::size_t i = 0; i < canvas->ChildCount(); ++i) {
            engine::GameObject* child = canvas->Child(i);
            if (!child->ActiveSelf()) {
                hidden.push_back({engine::Ref<engine::GameObject>(child), child->Name()});
            } else if (!child->GetComponent<engine::Rect>()) {
                // A holder without a rectangle (the alert popup) keeps its panel hidden one level down.
                for (std::size_t j = 0; j < child->ChildCount(); ++j) {
                    engine::GameObject* inner = child->Child(j);
                    if (!inner->ActiveSelf() && inner->ChildCount() > 0)
                        hidden.push_back(
                            {engine::Ref<engine::GameObject>(inner), child->Name() + "/" + inner->Name()});
                }
            }
        }
    }
    // A line reads "scene [state] shape: problem", so one problem seen at three shapes gives three
    // lines.
    auto measure = [&](const std::string& state) {
        for (const ScreenShape& shape : kScreenShapes) {
            for (const std::string& problem : problems(world, shape.width, shape.height))
                out.push_back(scene + " [" + state + "] " + shape.name + ": " + problem);
        }
    };
    // Only a scene with these controls is measured under both schemes; the others are measured
    // once per state.
    const bool driving = world.Find("Canvas/Controllerbuttons") != nullptr;
    auto schemes = [&](const std::string& state) {
        if (!driving) return measure(state);
        auto& input = world.Service<engine::InputSystem>();
        // Put back after the loop, so the next panel starts from the scheme the scene had.
        const engine::ControlScheme was = input.ChosenControlScheme();
        for (engine::ControlScheme scheme :
             {engine::ControlScheme::Buttons, engine::ControlScheme::SteeringWheel}) {
            input.SetControlScheme(scheme);
            measure(state + (scheme == engine::ControlScheme::SteeringWheel ? ", wheel" : ""));
        }
        input.SetControlScheme(was);
    };
    schemes("as loaded");
    for (const Panel& panel : hidden) {
        if (!panel.object) continue;
        // The scene's own HUD stays up under a panel where it has one, as it does while playing.
        std::vector<engine::GameObject*> opened;
        // Only objects that were off are recorded, so the closing loop leaves alone what was
        // already showing.
        for (const Panel& other : hidden) {
            const bool hud = other.name == "Drive_cavs" || other.name == "Controllerbuttons";
            if (other.object && (hud || other.object.get() == panel.object.get()) &&
                !other.object->ActiveSelf()) {
                other.object->SetActive(true);
                opened.push_back(other.object.get());
            }
        }
        // What this switches on inside the panel is not switched off again; closing the panel
        // itself hides it.
        ShowAll(*panel.object, 1920, 1080);
        schemes(panel.name);
        for (engine::GameObject* o : opened)
            o->SetActive(false);
    }
}

std::vector<std::string> CheckScenes(const std::string& assetsDir, Measure problems) {
    std::vector<std::string> out;
    std::vector<engine::SceneEntry> scenes;
    std::string error;
    if (!ReadBuildList(assetsDir, scenes, error)) return {error};
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        GameOptions options;
        options.assetsDir = assetsDir;
        options.prefsFile = ":memory:";
        Game game(options);
        game.World().Log().SetEcho(false);
        // A scene that fails to start or load adds its own line and the rest are still checked;
        // only an unreadable build list ends the run early.
        if (game.Start(error) != kExitOk) {
            out.push_back(error);
            continue;
        }
        // The boot scene's managers outlive it; the scene to check comes after them.
        game.Step(1.0 / 60.0);
        if (i > 0 && !game.World().LoadSceneNow(static_cast<int>(i))) {
            out.push_back(scenes[i].file + ": cannot be loaded after the boot scene");
            continue;
        }
        // Thirty steps of 1/60 s give the scene half a second before it is measured.
        for (int f = 0; f < 30; ++f)
            game.Step(1.0 / 60.0);
        CheckStates(game, scenes[i].name, problems, out);
    }
    return out;
}

} // namespace

std::vector<std::string> CheckLayout(const std::string& assetsDir) {
    return CheckScenes(assetsDir, LayoutProblems);
}

std::vector<std::string> CheckLayoutDesign(const std::string& assetsDir) {
    return CheckScenes(assetsDir, DesignedUnderBanners);
}

} // namespace app
