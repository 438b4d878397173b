#include "app/common/ScreenLayout.h"

#include "ads/AdmobManager.h"
#include "ads/AdsController.h"
#include "ads/BannerSlotLabel.h"
#include "engine/audio/Audio.h"
#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/input/DriveControl.h"
#include "engine/input/Input.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/PointerTrigger.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace app {

namespace {

// Pixels of a screen the layout leaves between a widget and a banner or the screen's edge.
constexpr float kMargin = 4;
// Canvas units across a portrait screen.
constexpr float kPortraitWidth = 1280;

bool Overlaps(const engine::RectArea& a, const engine::RectArea& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool HiddenByScheme(const engine::GameObject& object) {
    const auto* control = object.GetComponent<engine::DriveControl>();
    if (!control) return false;
    const auto& input = object.World().Service<engine::InputSystem>();
    return !control->ShownIn(input.ChosenControlScheme());
}

// Where an object comes in the scene's depth-first order: its root's index, then each child index down.
struct SceneOrder {
    std::array<std::uint32_t, 32> steps{};
    std::size_t depth = 0;
    bool operator<(const SceneOrder& o) const {
        return std::lexicographical_compare(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(depth),
                                            o.steps.begin(),
                                            o.steps.begin() + static_cast<std::ptrdiff_t>(o.depth));
    }
};

SceneOrder OrderOf(const engine::GameObject& object) {
    std::array<const engine::GameObject*, 32> chain{};
    std::size_t n = 0;
    for (const engine::GameObject* o = &object; o && n < chain.size(); o = o->Parent())
        chain[n++] = o;
    SceneOrder order;
    const auto& roots = object.World().Roots();
    for (std::size_t r = 0; r < roots.size(); ++r) {
        if (roots[r].get() == chain[n - 1]) order.steps[order.depth++] = static_cast<std::uint32_t>(r);
    }
    for (std::size_t k = n - 1; k > 0; --k) {
        const engine::GameObject* parent = chain[k];
        for (std::size_t i = 0; i < parent->ChildCount(); ++i) {
            if (parent->Child(i) == chain[k - 1]) order.steps[order.depth++] = static_cast<std::uint32_t>(i);
        }
    }
    return order;
}

// The canvas that lays out `object`'s subtree: its first live canvas, when enabled.
bool LaysOut(const engine::GameObject& object) {
    const auto* canvas = object.GetComponent<engine::Canvas>();
    return canvas && canvas->Enabled();
}

// The canvases on screen: active, enabled, not inside another canvas's subtree (that one lays it out), in
// scene order. Found among the woken canvases, since walking the whole city for them costs every frame.
void CollectCanvases(engine::World& world, std::vector<engine::Canvas*>& out) {
    thread_local std::vector<std::pair<SceneOrder, engine::Canvas*>> found;
    found.clear();
    auto& woken = world.Local<engine::WokenCanvases>().canvases;
    std::erase_if(woken, [](const engine::Ref<engine::Canvas>& c) { return !c; });
    for (const auto& ref : woken) {
        engine::Canvas* canvas = ref.get();
        const engine::GameObject& object = canvas->gameObject();
        if (!object.ActiveInHierarchy() || object.GetComponent<engine::Canvas>() != canvas ||
            !canvas->Enabled())
            continue;
        bool nested = false;
        for (const engine::GameObject* o = object.Parent(); o && !nested; o = o->Parent())
            nested = LaysOut(*o);
        if (!nested) found.emplace_back(OrderOf(object), canvas);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [order, canvas] : found)
        out.push_back(canvas);
}

engine::AdSize SlotSize(AdmobManager::_bannerAd::BannerAdSize kind, int width, int height) {
    using K = AdmobManager::_bannerAd;
    const float d = Density(width, height);
    const int screenWidth = static_cast<int>(std::lround(static_cast<float>(width) / d));
    const int screenHeight = static_cast<int>(std::lround(static_cast<float>(height) / d));
    // Anchored adaptive sizes as the network gives them: 15 % of the screen's height, 50 to 90 tall.
    const int adaptive = std::clamp(static_cast<int>(std::lround(screenHeight * 0.15)), 50, 90);
    switch (kind) {
    case K::MediumRectangle:
        return engine::AdSize::MediumRectangle();
    case K::IABBanner:
        return engine::AdSize::IabBanner();
    case K::Leaderboard:
        return engine::AdSize::Leaderboard();
    case K::adaptiveSize:
        return {screenWidth, adaptive, engine::AdSize::Type::AnchoredAdaptive};
    case K::adaptiveCustomSize_500:
        return {std::min(500, screenWidth), adaptive, engine::AdSize::Type::AnchoredAdaptive};
    default:
        return engine::AdSize::Banner();
    }
}

// The shift that moves `a` clear of every area in `keepOut` and inside (0, 0, w, h), the shortest found
// among moves along one axis to each blocking edge; {0, 0} when it is clear already or nothing works.
bool FitsAt(const engine::RectArea& a, const std::vector<engine::RectArea>& keepOut, float w, float h,
            float dx, float dy) {
    const engine::RectArea m{a.x + dx, a.y + dy, a.width, a.height};
    if (m.x < -0.5f || m.y < -0.5f || m.x + m.width > w + 0.5f || m.y + m.height > h + 0.5f) return false;
    for (const auto& k : keepOut) {
        if (Overlaps(m, k)) return false;
    }
    return true;
}

engine::Vec2 Clearing(const engine::RectArea& a, const std::vector<engine::RectArea>& keepOut, float w,
                      float h, float margin) {
    auto fits = [&](float dx, float dy) { return FitsAt(a, keepOut, w, h, dx, dy); };
    if (fits(0, 0)) return {};
    // Candidate coordinates: inside the screen, and just past each side of each area. Fixed room, so a
    // frame's layout allocates nothing; a game holds a handful of banner slots.
    constexpr std::size_t kRoom = 3 + 2 * 64;
    std::array<float, kRoom> xs{0, -a.x + margin, w - margin - (a.x + a.width)};
    std::array<float, kRoom> ys{0, -a.y + margin, h - margin - (a.y + a.height)};
    std::size_t n = 3;
    for (const auto& k : keepOut) {
        if (n + 2 > kRoom) break;
        xs[n] = k.x + k.width + margin - a.x;
        xs[n + 1] = k.x - margin - (a.x + a.width);
        ys[n] = k.y + k.height + margin - a.y;
        ys[n + 1] = k.y - margin - (a.y + a.height);
        n += 2;
    }
    engine::Vec2 best{};
    float bestCost = INFINITY;
    for (std::size_t i = 0; i < n; ++i) {
        const float dx = xs[i];
        for (std::size_t j = 0; j < n; ++j) {
            const float dy = ys[j];
            const float cost = std::abs(dx) + std::abs(dy);
            if (cost < bestCost && fits(dx, dy)) best = {dx, dy}, bestCost = cost;
        }
    }
    return best;
}

struct Walk {
    std::vector<engine::RectArea> banners; // canvas units
    std::vector<int> slots;                // the ad manager's index of each
    // Widgets that are where they belong, moved ones included: where each was laid out, and where it is.
    std::vector<std::pair<engine::RectArea, engine::RectArea>> settled;
    // Widgets under a banner or off the screen, in scene order, as runs of `members` that move as one.
    std::vector<engine::Rect*> members;
    std::vector<std::pair<std::size_t, std::size_t>> moving; // [first, last) of members
    std::vector<engine::RectArea> keepOut; // one mover's: the banners and the widgets it must not land on
    // One parent's widgets while they are grouped: each with its area and its group's first index.
    std::vector<engine::Rect*> siblings;
    std::vector<engine::RectArea> areas;
    std::vector<std::size_t> group;
    float width = 0, height = 0, margin = 0;
};

engine::RectArea Union(const engine::RectArea& a, const engine::RectArea& b) {
    const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const float x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Two widgets laid out next to each other, closer than a quarter of either's short side: one control to
// the player (the two steering arrows, a label on its button).
bool Neighbours(const engine::RectArea& a, const engine::RectArea& b) {
    const float ga = std::min(a.width, a.height) / 4, gb = std::min(b.width, b.height) / 4;
    const engine::RectArea grown{a.x - ga, a.y - ga, a.width + 2 * ga, a.height + 2 * ga};
    const engine::RectArea other{b.x - gb, b.y - gb, b.width + 2 * gb, b.height + 2 * gb};
    return Overlaps(grown, other);
}

std::size_t Root(std::vector<std::size_t>& group, std::size_t i) {
    while (group[i] != i)
        i = group[i] = group[group[i]];
    return i;
}

// Whether the widget is one the layout places as a whole; its layout state starts over each frame.
bool Placeable(const engine::GameObject& object) {
    return object.ActiveInHierarchy() && !HiddenByScheme(object) && !Superseded(object);
}

void Place(engine::GameObject& object, Walk& walk);

// The widgets among one parent's children, grouped with their neighbours: a group that fits where it was
// designed stays; one that must move, moves as one, so a move out of a banner's way never splits the
// steering arrows or a row of buttons. A group with no place anywhere falls back to moving its widgets one
// by one.
void PlaceChildren(engine::GameObject& parent, Walk& walk) {
    const std::size_t first = walk.siblings.size();
    for (std::size_t i = 0; i < parent.ChildCount(); ++i) {
        engine::GameObject& child = *parent.Child(i);
        auto* rect = child.GetComponent<engine::Rect>();
        if (!rect || !Placeable(child) || !Guarded(child, walk.width, walk.height)) continue;
        rect->SetLayoutShift({});
        rect->SetLayoutMaxWidth(0);
        // A label wider than the screen (a landscape text on a portrait screen) wraps inside it.
        const float room = walk.width - 2 * walk.margin;
        if (child.GetComponent<engine::Text>() && rect->Area().width > room) rect->SetLayoutMaxWidth(room);
        walk.siblings.push_back(rect);
        walk.areas.push_back(rect->Area());
        walk.group.push_back(walk.group.size());
    }
    const std::size_t last = walk.siblings.size();
    for (std::size_t i = first; i < last; ++i) {
        for (std::size_t j = i + 1; j < last; ++j) {
            if (Neighbours(walk.areas[i], walk.areas[j])) {
                const std::size_t a = Root(walk.group, i), b = Root(walk.group, j);
                walk.group[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    auto fits = [&](const engine::RectArea& a, engine::Vec2 s) {
        return FitsAt(a, walk.banners, walk.width, walk.height, s.x, s.y);
    };
    auto single = [&](std::size_t i) {
        const engine::RectArea area = walk.areas[i];
        const engine::Vec2 shift = Clearing(area, walk.banners, walk.width, walk.height, walk.margin);
        if (shift.x == 0 && shift.y == 0) {
            walk.settled.emplace_back(area, area);
        } else {
            walk.moving.emplace_back(walk.members.size(), walk.members.size() + 1);
            walk.members.push_back(walk.siblings[i]);
        }
    };
    auto placeGroup = [&](std::size_t i) {
        engine::RectArea area = walk.areas[i];
        std::size_t count = 1;
        for (std::size_t j = i + 1; j < last; ++j) {
            if (Root(walk.group, j) == i) area = Union(area, walk.areas[j]), ++count;
        }
        if (count == 1) return single(i);
        const engine::Vec2 shift = Clearing(area, walk.banners, walk.width, walk.height, walk.margin);
        const bool clear = fits(area, shift);
        for (std::size_t j = i; j < last; ++j) {
            if (Root(walk.group, j) != i) continue;
            if (!clear) {
                single(j);
            } else if (shift.x == 0 && shift.y == 0) {
                walk.settled.emplace_back(walk.areas[j], walk.areas[j]);
            } else {
                if (j == i) walk.moving.emplace_back(walk.members.size(), walk.members.size() + count);
                walk.members.push_back(walk.siblings[j]);
            }
        }
    };
    // In scene order, so what moves first keeps the first pick of the free places.
    std::size_t k = first;
    for (std::size_t i = 0; i < parent.ChildCount(); ++i) {
        engine::GameObject& child = *parent.Child(i);
        if (k < last && child.GetComponent<engine::Rect>() == walk.siblings[k]) {
            if (Root(walk.group, k) == k) placeGroup(k);
            ++k;
        } else if (Placeable(child)) {
            Place(child, walk);
        }
    }
    walk.siblings.resize(first);
    walk.areas.resize(first);
    walk.group.resize(first);
}

// Inside its banner slot, on the widest part of it no other slot takes; as designed when the game has no
// such slot.
void PlaceInSlot(engine::Rect& rect, int slot, const Walk& walk) {
    const auto it = std::find(walk.slots.begin(), walk.slots.end(), slot);
    if (it == walk.slots.end()) return;
    const auto self = static_cast<std::size_t>(it - walk.slots.begin());
    const engine::RectArea s = walk.banners[self];
    // The other slots that share its height cut its width into stretches; the widest free one wins.
    auto beside = [&](std::size_t j) {
        const engine::RectArea& o = walk.banners[j];
        return j != self && o.y < s.y + s.height && s.y < o.y + o.height;
    };
    constexpr std::size_t kRoom = 2 + 2 * 16;
    std::array<float, kRoom> cuts{s.x, s.x + s.width};
    std::size_t n = 2;
    for (std::size_t j = 0; j < walk.banners.size() && n + 2 <= kRoom; ++j) {
        if (!beside(j)) continue;
        const engine::RectArea& o = walk.banners[j];
        cuts[n++] = std::clamp(o.x, s.x, s.x + s.width);
        cuts[n++] = std::clamp(o.x + o.width, s.x, s.x + s.width);
    }
    std::sort(cuts.begin(), cuts.begin() + static_cast<std::ptrdiff_t>(n));
    float bestX = s.x, bestWidth = 0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const float x0 = cuts[k], x1 = cuts[k + 1], mid = (x0 + x1) / 2;
        bool covered = false;
        for (std::size_t j = 0; j < walk.banners.size() && !covered; ++j) {
            const engine::RectArea& o = walk.banners[j];
            covered = beside(j) && o.x < mid && mid < o.x + o.width;
        }
        if (!covered && x1 - x0 > bestWidth) bestX = x0, bestWidth = x1 - x0;
    }
    const float room = bestWidth - 2 * walk.margin;
    if (room > 0 && rect.Area().width > room) rect.SetLayoutMaxWidth(room);
    const engine::RectArea a = rect.Area();
    // Against the screen's edge the banner is anchored to: a banner the network sizes smaller than the
    // slot's room still covers it.
    const bool low = s.y + s.height / 2 < walk.height / 2;
    const float y = low ? s.y + walk.margin : s.y + s.height - walk.margin - a.height;
    rect.SetLayoutShift({bestX + (bestWidth - a.width) / 2 - a.x, y - a.y});
}

// First the widgets that fit where they were designed; the ones that must move are kept for after.
void Place(engine::GameObject& object, Walk& walk) {
    if (auto* rect = object.GetComponent<engine::Rect>()) {
        rect->SetLayoutShift({});
        rect->SetLayoutMaxWidth(0);
        if (const auto* label = object.GetComponent<BannerSlotLabel>()) {
            PlaceInSlot(*rect, label->slot, walk);
            return;
        }
    }
    PlaceChildren(object, walk);
}

// A widget moved out of a banner's way never lands on another one (a tap there would reach the one drawn
// on top); a widget it overlapped by design, such as a label on its button, may stay under it.
void Move(std::size_t first, std::size_t last, Walk& walk) {
    engine::RectArea area = walk.members[first]->Area();
    for (std::size_t i = first + 1; i < last; ++i)
        area = Union(area, walk.members[i]->Area());
    walk.keepOut.assign(walk.banners.begin(), walk.banners.end());
    // By where they were laid out: two widgets pulled in from one edge must not end on one another.
    for (const auto& [laidOut, now] : walk.settled) {
        if (!Overlaps(area, laidOut)) walk.keepOut.push_back(now);
    }
    engine::Vec2 shift = Clearing(area, walk.keepOut, walk.width, walk.height, walk.margin);
    // No room clear of the others too: at least out of the banners, as before.
    if (shift.x == 0 && shift.y == 0)
        shift = Clearing(area, walk.banners, walk.width, walk.height, walk.margin);
    for (std::size_t i = first; i < last; ++i) {
        engine::Rect& rect = *walk.members[i];
        const engine::RectArea laidOut = rect.Area();
        rect.SetLayoutShift(shift);
        walk.settled.emplace_back(laidOut, rect.Area());
    }
}

void Problems(const engine::GameObject& object, const std::vector<BannerSlotArea>& slots,
              const CanvasPlacement& p, std::vector<std::string>& out) {
    if (!object.ActiveInHierarchy() || HiddenByScheme(object) || Superseded(object)) return;
    if (const auto* rect = object.GetComponent<engine::Rect>(); rect && Guarded(object, p.width, p.height)) {
        const engine::RectArea a = rect->Area();
        const engine::RectArea px{a.x * p.scale, a.y * p.scale, a.width * p.scale, a.height * p.scale};
        for (const BannerSlotArea& s : slots) {
            if (Overlaps(px, s.area))
                out.push_back(object.Path() + ": under banner slot " + std::to_string(s.slot));
        }
        if (a.x < -0.5f || a.y < -0.5f || a.x + a.width > p.width + 0.5f || a.y + a.height > p.height + 0.5f)
            out.push_back(object.Path() + ": cut at the screen's edge");
        return;
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        Problems(*object.Child(i), slots, p, out);
}

// Where a widget was designed to be, brought inside the screen as a side-anchored widget is: what the
// scene itself asks, before any move out of a banner's way.
void DesignedUnder(const engine::GameObject& object, const std::vector<BannerSlotArea>& slots,
                   const CanvasPlacement& p, std::vector<std::string>& out) {
    if (!object.ActiveInHierarchy() || HiddenByScheme(object) || Superseded(object)) return;
    if (const auto* rect = object.GetComponent<engine::Rect>(); rect && Guarded(object, p.width, p.height)) {
        engine::RectArea a = rect->Area();
        a.x -= rect->LayoutShift().x;
        a.y -= rect->LayoutShift().y;
        const float margin = kMargin / p.scale;
        if (a.x < 0) a.x = std::min(margin, p.width - a.width);
        if (a.x + a.width > p.width) a.x = std::max(0.0f, p.width - margin - a.width);
        if (a.y < 0) a.y = std::min(margin, p.height - a.height);
        if (a.y + a.height > p.height) a.y = std::max(0.0f, p.height - margin - a.height);
        const engine::RectArea px{a.x * p.scale, a.y * p.scale, a.width * p.scale, a.height * p.scale};
        for (const BannerSlotArea& s : slots) {
            if (Overlaps(px, s.area))
                out.push_back(object.Path() + ": designed under banner slot " + std::to_string(s.slot));
        }
        return;
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        DesignedUnder(*object.Child(i), slots, p, out);
}

} // namespace

namespace {

// A rectangle that only groups widgets and leaves some of the screen around it: a dialog. (Full-screen
// pages, such as the loading overlays, lie over the game in their own way.)
bool Dialog(const engine::GameObject& object) {
    // Cheapest tests first: this runs for every widget every frame.
    if (object.ChildCount() == 0) return false;
    const auto* rect = object.GetComponent<engine::Rect>();
    if (!rect) return false;
    if (object.GetComponent<engine::Button>() || object.GetComponent<engine::Text>() ||
        object.GetComponent<engine::PointerTrigger>() || object.GetComponent<engine::Slider>() ||
        object.GetComponent<engine::InputField>())
        return false;
    engine::RectArea p{};
    for (const engine::GameObject* o = object.Parent(); o; o = o->Parent()) {
        if (const auto* r = o->GetComponent<engine::Rect>()) {
            p = r->Area();
            break;
        }
        if (const auto* c = o->GetComponent<engine::Canvas>()) {
            p = {0, 0, c->Size().x, c->Size().y};
            break;
        }
    }
    const engine::RectArea a = rect->Area();
    return a.width * a.height <= 0.8f * p.width * p.height;
}

bool Within(const engine::RectArea& inner, const engine::RectArea& outer) {
    constexpr float e = 1;
    return inner.x >= outer.x - e && inner.y >= outer.y - e &&
           inner.x + inner.width <= outer.x + outer.width + e &&
           inner.y + inner.height <= outer.y + outer.height + e;
}

bool SwitchSideIdle(const engine::GameObject& object) {
    const auto* button = object.GetComponent<engine::Button>();
    if (!button || button->OnClickCalls().empty()) return false;
    const bool paused = object.World().Service<engine::AudioSystem>().Paused();
    for (const auto& call : button->OnClickCalls()) {
        if (call.op != (paused ? "SoundOff" : "SoundOn")) return false;
    }
    return true;
}

} // namespace

bool Superseded(const engine::GameObject& object) {
    if (SwitchSideIdle(object)) return true;
    const engine::GameObject* parent = object.Parent();
    if (!parent || !Dialog(object)) return false;
    const engine::RectArea mine = object.GetComponent<engine::Rect>()->Area();
    bool after = false;
    for (std::size_t i = 0; i < parent->ChildCount(); ++i) {
        const engine::GameObject* sibling = parent->Child(i);
        if (sibling == &object) {
            after = true;
            continue;
        }
        if (!after || !sibling->ActiveInHierarchy() || !Dialog(*sibling)) continue;
        if (Within(mine, sibling->GetComponent<engine::Rect>()->Area())) return true;
    }
    return false;
}

float Density(int width, int height) {
    return std::max(0.25f, static_cast<float>(std::min(width, height)) / 540.0f);
}

engine::RectArea BannerArea(engine::AdSize size, engine::AdPosition position, int width, int height) {
    const float d = Density(width, height);
    const float w = std::min(static_cast<float>(width), static_cast<float>(size.width) * d);
    const float h = std::min(static_cast<float>(height), static_cast<float>(size.height) * d);
    const float sw = static_cast<float>(width), sh = static_cast<float>(height);
    using P = engine::AdPosition;
    switch (position) {
    case P::Top:
        return {(sw - w) / 2, sh - h, w, h};
    case P::TopLeft:
        return {0, sh - h, w, h};
    case P::TopRight:
        return {sw - w, sh - h, w, h};
    case P::BottomLeft:
        return {0, 0, w, h};
    case P::BottomRight:
        return {sw - w, 0, w, h};
    case P::Center:
        return {(sw - w) / 2, (sh - h) / 2, w, h};
    case P::Bottom:
        break;
    }
    return {(sw - w) / 2, 0, w, h};
}

const std::vector<BannerSlotArea>& BannerSlotAreas(engine::World& world, int width, int height) {
    thread_local std::vector<BannerSlotArea> areas;
    areas.clear();
    // The ad controller knows its manager; looking through the whole city for it would cost every frame.
    const AdmobManager* ads = nullptr;
    if (const AdsController* controller = AdsController::Instance.get();
        controller && &controller->World() == &world)
        ads = controller->_admobManager.get();
    if (!ads) ads = world.FindObjectOfType<AdmobManager>(true);
    if (!ads) return areas;
    for (std::size_t i = 0; i < ads->_BannerAdUnit.size(); ++i) {
        const auto& unit = ads->_BannerAdUnit[i];
        areas.push_back({static_cast<int>(i),
                         BannerArea(SlotSize(unit.adSize, width, height), unit._AdPosition, width, height)});
    }
    return areas;
}

bool Guarded(const engine::GameObject& object, float canvasWidth, float canvasHeight) {
    // Its own banner covering it is what it waits for.
    if (object.GetComponent<BannerSlotLabel>()) return false;
    if (object.GetComponent<engine::Button>() || object.GetComponent<engine::Slider>() ||
        object.GetComponent<engine::InputField>())
        return true;
    if (const auto* text = object.GetComponent<engine::Text>()) return !text->GetText().empty();
    if (object.GetComponent<engine::PointerTrigger>()) {
        // A surface the player drags across the whole screen is meant to lie under everything.
        const auto* rect = object.GetComponent<engine::Rect>();
        const engine::RectArea a = rect ? rect->Area() : engine::RectArea{};
        return a.width * a.height < 0.8f * canvasWidth * canvasHeight;
    }
    return false;
}

const std::vector<CanvasPlacement>& PlaceCanvases(engine::World& world, int width, int height) {
    thread_local std::vector<CanvasPlacement> placements;
    thread_local std::vector<engine::Canvas*> found;
    thread_local Walk walk;
    placements.clear();
    found.clear();
    CollectCanvases(world, found);
    // Higher sorting orders draw later (on top); equal ones keep scene order.
    // An insertion sort: stable like std::stable_sort, without its scratch buffer (a few canvases a frame).
    for (std::size_t i = 1; i < found.size(); ++i) {
        engine::Canvas* c = found[i];
        std::size_t j = i;
        for (; j > 0 && c->SortingOrder() < found[j - 1]->SortingOrder(); --j)
            found[j] = found[j - 1];
        found[j] = c;
    }
    const auto& slots = BannerSlotAreas(world, width, height);
    for (engine::Canvas* canvas : found) {
        engine::Vec2 reference = canvas->ReferenceSize();
        if (!(reference.x > 0 && reference.y > 0)) reference = {1920, 1080};
        float scale =
            std::min(static_cast<float>(width) / reference.x, static_cast<float>(height) / reference.y);
        // On a tall screen the landscape design fitted whole would shrink into a band across the middle:
        // the canvas is made only as wide as a portrait layout needs and takes the whole height, and the
        // layout brings what it anchors at the sides inside.
        if (height > width && reference.x > reference.y)
            scale = std::max(scale, static_cast<float>(width) / std::min(reference.x, kPortraitWidth));
        CanvasPlacement p;
        p.canvas = canvas;
        p.scale = scale > 0 ? scale : 1;
        p.referenceWidth = reference.x;
        p.referenceHeight = reference.y;
        p.width = static_cast<float>(width) / p.scale;
        p.height = static_cast<float>(height) / p.scale;
        canvas->SetSize({p.width, p.height});
        placements.push_back(p);

        walk.banners.clear();
        walk.slots.clear();
        walk.settled.clear();
        walk.members.clear();
        walk.moving.clear();
        for (const BannerSlotArea& s : slots) {
            walk.banners.push_back(
                {s.area.x / p.scale, s.area.y / p.scale, s.area.width / p.scale, s.area.height / p.scale});
            walk.slots.push_back(s.slot);
        }
        walk.width = p.width;
        walk.height = p.height;
        walk.margin = kMargin / p.scale;
        PlaceChildren(canvas->gameObject(), walk);
        for (const auto& [first, last] : walk.moving)
            Move(first, last, walk);
    }
    return placements;
}

std::vector<std::string> LayoutProblems(engine::World& world, int width, int height) {
    std::vector<std::string> out;
    const std::vector<BannerSlotArea> slots = BannerSlotAreas(world, width, height);
    for (const CanvasPlacement& p : PlaceCanvases(world, width, height)) {
        engine::GameObject& root = p.canvas->gameObject();
        for (std::size_t i = 0; i < root.ChildCount(); ++i)
            Problems(*root.Child(i), slots, p, out);
    }
    return out;
}

std::vector<std::string> DesignedUnderBanners(engine::World& world, int width, int height) {
    std::vector<std::string> out;
    const std::vector<BannerSlotArea> slots = BannerSlotAreas(world, width, height);
    for (const CanvasPlacement& p : PlaceCanvases(world, width, height)) {
        engine::GameObject& root = p.canvas->gameObject();
        for (std::size_t i = 0; i < root.ChildCount(); ++i)
            DesignedUnder(*root.Child(i), slots, p, out);
    }
    return out;
}

} // namespace app
