#pragma once

#include "engine/sdk/AdSdk.h"
#include "engine/ui/Rect.h"

#include <string>
#include <vector>

namespace engine {
class Canvas;
class GameObject;
class World;
} // namespace engine

namespace app {

/// The screen shapes the layout is made for, at a typical size of each.
struct ScreenShape {
    const char* name;
    int width, height;
};
inline constexpr ScreenShape kScreenShapes[] = {
    {"16:9", 1280, 720}, {"4:3", 1024, 768}, {"19.5:9", 1560, 720}, {"portrait", 720, 1280}};

/// Screen pixels per density-independent pixel: a phone's short side is about 540 of them.
float Density(int width, int height);

/// Where a banner of `size` at `position` sits, in screen pixels (y up from the bottom-left).
engine::RectArea BannerArea(engine::AdSize size, engine::AdPosition position, int width, int height);

/// One banner slot the game shows: its index among the ad manager's slots and its area in pixels.
struct BannerSlotArea {
    int slot = 0;
    engine::RectArea area;
};
/// The areas of every banner slot the ad manager holds, whether shown now or not: the game asks for them
/// in one panel state or another, so the layout keeps them all free. Sizes are worked out here, without
/// asking the ad network (that would be traced). Empty without an ad manager.
const std::vector<BannerSlotArea>& BannerSlotAreas(engine::World& world, int width, int height);

/// A canvas laid out on a screen: canvas units to pixels (uniform scale).
struct CanvasPlacement {
    engine::Canvas* canvas = nullptr;
    float scale = 1;
    float width = 1920, height = 1080;
    float referenceWidth = 1920, referenceHeight = 1080;
};

/// Whether a widget is one the player reads or presses: a button, slider, input field, pointer trigger or
/// text label (a full-screen drag surface is not).
bool Guarded(const engine::GameObject& object, float canvasWidth, float canvasHeight);

/// Whether the screen leaves out a widget the scene keeps active: a panel that a later panel of the same
/// place now covers (Controls opened over Pause), or the side of a sound switch that would change nothing
/// (Sound Off while the sound is off). Neither is drawn nor takes the pointer.
bool Superseded(const engine::GameObject& object);

/// Sizes every active canvas to the screen (its reference size fitted inside), then moves each widget the
/// player reads or presses out of the banner areas and back inside the screen, by the shortest way that
/// clears them all. Returns the canvases in drawing order.
const std::vector<CanvasPlacement>& PlaceCanvases(engine::World& world, int width, int height);

/// After PlaceCanvases: each widget the player reads or presses that a banner area still covers, or that
/// sticks out of the screen, as "PATH: under banner slot N" / "PATH: cut at the screen's edge".
std::vector<std::string> LayoutProblems(engine::World& world, int width, int height);

/// Each widget the player reads or presses that the scene itself puts under a banner area, before the layout
/// moves it away (a widget past the screen's edge counts where it is brought in): "PATH: designed under
/// banner slot N". A layout that needs no such move stays as it was designed.
std::vector<std::string> DesignedUnderBanners(engine::World& world, int width, int height);

} // namespace app
