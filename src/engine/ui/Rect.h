#pragma once

#include "engine/core/Component.h"

#include <vector>

namespace engine {

/// A point or size on a canvas, in canvas units (x right, y up).
struct Vec2 {
    float x = 0, y = 0;

    template <class V> static void Visit(V& v) {
        v.Field("x", &Vec2::x);
        v.Field("y", &Vec2::y);
    }
    constexpr bool operator==(const Vec2&) const = default;
};

/// A colour with straight alpha, each channel 0..1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;

    template <class V> static void Visit(V& v) {
        v.Field("r", &Color::r);
        v.Field("g", &Color::g);
        v.Field("b", &Color::b);
        v.Field("a", &Color::a);
    }
    constexpr bool operator==(const Color&) const = default;
};

/// An axis-aligned area of a canvas: lower-left corner and size.
struct RectArea {
    float x = 0, y = 0, width = 0, height = 0;
};

/// Root of a widget tree; its size is the area every rectangle below it lays out in.
class Canvas : public Component {
public:
    template <class V> static void Visit(V& v) {
        v.Field("size", &Canvas::m_size);
        v.Field("sortingOrder", &Canvas::m_sortingOrder);
    }

    void Awake() override;

    Vec2 Size() const { return m_size; }
    /// A screen of another shape resizes the canvas so the size the scene was laid out for still fits.
    void SetSize(Vec2 size);
    /// The size the scene gives, whatever the screen made of it since.
    Vec2 ReferenceSize() const { return m_reference; }
    /// Canvases with a higher order draw over (and take the pointer before) lower ones.
    int SortingOrder() const { return m_sortingOrder; }

private:
    Vec2 m_size{1920, 1080};
    Vec2 m_reference{1920, 1080};
    int m_sortingOrder = 0;
};

/// Every canvas of a world that has woken, in waking order; a destroyed one reads empty. What looks for the
/// screen's canvases every frame walks these, not the whole scene.
struct WokenCanvases {
    std::vector<Ref<Canvas>> canvases;
};

/// The rectangle of a widget, laid out in its parent's rectangle. Anchors are fractions of the parent's
/// area; `size` is added to the distance between the anchors, `position` moves the pivot away from the
/// point the anchors give. A rectangle on a canvas object takes the canvas's size.
class Rect : public Component {
public:
    template <class V> static void Visit(V& v) {
        v.Field("position", &Rect::m_position);
        v.Field("size", &Rect::m_size);
        v.Field("anchorMin", &Rect::m_anchorMin);
        v.Field("anchorMax", &Rect::m_anchorMax);
        v.Field("pivot", &Rect::m_pivot);
    }

    Vec2 Position() const { return m_position; }
    void SetPosition(Vec2 position) { m_position = position; }
    /// The size added to the anchors' span (equal to the real size when both anchors coincide).
    Vec2 SizeDelta() const { return m_size; }
    void SetSizeDelta(Vec2 size) { m_size = size; }
    Vec2 AnchorMin() const { return m_anchorMin; }
    Vec2 AnchorMax() const { return m_anchorMax; }
    void SetAnchors(Vec2 min, Vec2 max);
    Vec2 Pivot() const { return m_pivot; }
    void SetPivot(Vec2 pivot) { m_pivot = pivot; }

    /// The area in canvas units, relative to the canvas's lower-left corner.
    RectArea Area() const;
    Vec2 Size() const;
    float Width() const { return Size().x; }
    float Height() const { return Size().y; }
    /// Gives the rectangle this real size with its anchors as they are.
    void SetSize(Vec2 size);

    /// The rectangle of the nearest ancestor that has one, or nullptr.
    Rect* ParentRect() const;

    /// How far the screen's layout moved the widget off its place (out of an area a banner takes, back
    /// inside a screen it would stick out of); added to the area, never saved with the scene.
    Vec2 LayoutShift() const { return m_shift; }
    void SetLayoutShift(Vec2 shift);
    /// The widest the screen's layout lets the widget be (a label wider than a portrait screen wraps inside
    /// it instead), about its pivot; 0: as wide as laid out. Never saved with the scene.
    float LayoutMaxWidth() const { return m_maxWidth; }
    void SetLayoutMaxWidth(float width);

private:
    RectArea ParentArea() const;

    Vec2 m_position{};
    Vec2 m_size{100, 100};
    Vec2 m_anchorMin{0.5f, 0.5f};
    Vec2 m_anchorMax{0.5f, 0.5f};
    Vec2 m_pivot{0.5f, 0.5f};
    Vec2 m_shift{};
    float m_maxWidth = 0;
};

} // namespace engine
