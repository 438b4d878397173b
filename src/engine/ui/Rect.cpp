/*
 * Computes where widgets lie on their canvas. Nothing is cached: Area asks ParentArea, which asks
 * the nearest ancestor's Area, until a canvas or the top of the hierarchy ends the recursion, so a
 * resized canvas shows in the next query. Setters that go through Finite keep NaN and infinity out
 * of that chain.
 */
#include "engine/ui/Rect.h"

#include "engine/core/GameObject.h"
#include "engine/core/World.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

float Finite(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

Vec2 Finite(Vec2 v, Vec2 fallback) {
    return {Finite(v.x, fallback.x), Finite(v.y, fallback.y)};
}

} // namespace

void Canvas::Awake() {
    // Taken before SetSize can alter m_size, so it keeps the loaded size.
    m_reference = m_size;
    auto& woken = World().Local<WokenCanvases>().canvases;
    // Dropping destroyed canvases here keeps the list from growing with dead entries.
    std::erase_if(woken, [](const Ref<Canvas>& c) { return !c; });
    woken.emplace_back(*this);
}

void Canvas::SetSize(Vec2 size) {
    // A canvas of negative or unknown size would turn every layout below it inside out.
    m_size = {std::max(0.0f, Finite(size.x, 0)), std::max(0.0f, Finite(size.y, 0))};
}

void Rect::SetAnchors(Vec2 min, Vec2 max) {
    m_anchorMin = Finite(min, m_anchorMin);
    m_anchorMax = Finite(max, m_anchorMax);
}

Rect* Rect::ParentRect() const {
    for (GameObject* o = gameObject().Parent(); o; o = o->Parent()) {
        if (Rect* rect = o->GetComponent<Rect>()) return rect;
    }
    return nullptr;
}

// Ancestors with neither component are skipped; with no rectangle or canvas above, the area is
// empty at the origin.
RectArea Rect::ParentArea() const {
    for (GameObject* o = gameObject().Parent(); o; o = o->Parent()) {
        if (Rect* rect = o->GetComponent<Rect>()) return rect->Area();
        if (Canvas* canvas = o->GetComponent<Canvas>()) return {0, 0, canvas->Size().x, canvas->Size().y};
    }
    return {};
}

RectArea Rect::Area() const {
    if (Canvas* canvas = gameObject().GetComponent<Canvas>())
        return {0, 0, canvas->Size().x, canvas->Size().y};
    const RectArea parent = ParentArea();
    const float minX = parent.x + parent.width * m_anchorMin.x;
    const float maxX = parent.x + parent.width * m_anchorMax.x;
    const float minY = parent.y + parent.height * m_anchorMin.y;
    const float maxY = parent.y + parent.height * m_anchorMax.y;
    // With a parent 1920 wide, anchors 0 and 1, size -40 and pivot 0.5, width is 1880, pivotX 960
    // and the left edge 20. A maximum width of 1000 shrinks it about the pivot, giving a left edge
    // of 460.
    float width = maxX - minX + m_size.x;
    if (m_maxWidth > 0 && width > m_maxWidth) width = m_maxWidth;
    const float height = maxY - minY + m_size.y;
    const float pivotX = minX + (maxX - minX) * m_pivot.x + m_position.x;
    const float pivotY = minY + (maxY - minY) * m_pivot.y + m_position.y;
    return {pivotX - width * m_pivot.x + m_shift.x, pivotY - height * m_pivot.y + m_shift.y, width, height};
}

void Rect::SetLayoutShift(Vec2 shift) {
    m_shift = Finite(shift, {});
}

void Rect::SetLayoutMaxWidth(float width) {
    m_maxWidth = std::max(0.0f, Finite(width, 0));
}

Vec2 Rect::Size() const {
    const RectArea area = Area();
    return {area.width, area.height};
}

void Rect::SetSize(Vec2 size) {
    if (gameObject().GetComponent<Canvas>()) return; // the canvas decides
    const RectArea parent = ParentArea();
    const Vec2 span{parent.width * (m_anchorMax.x - m_anchorMin.x),
                    parent.height * (m_anchorMax.y - m_anchorMin.y)};
    // Inverts Area's sum: a real width of 1880 over a span of 1920 stores -40. A non-finite
    // component falls back to the present uncapped size, which leaves that delta as it was.
    m_size = {Finite(size.x, span.x + m_size.x) - span.x, Finite(size.y, span.y + m_size.y) - span.y};
}

} // namespace engine
