#pragma once

#include <SDL.h>
#include <array>
#include <cstddef>
#include <string>

namespace engine {
class World;
class GameObject;
class Component;
struct FieldDesc;
} // namespace engine

namespace window {

/// What the inspector shows of the last frame.
struct FrameStats {
    double frameMs = 0;   // the whole frame, from one present to the next
    double physicsMs = 0; // the frame's fixed steps (physics and what runs in them)
    int fixedSteps = 0;
    double drawMs = 0; // draw lists and GL calls of the last drawn frame
    int drawCalls = 0;
};

/// The developer's overlay: the scene tree with every field editable, the last trace events and frame
/// figures. Nothing of it is set up or runs until it is first shown.
class Inspector {
public:
    Inspector() = default;
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;
    ~Inspector();

    bool Visible() const { return m_visible; }
    /// Shows or hides it; false and `error` when its renderer cannot start.
    bool Toggle(SDL_Window* window, engine::World& world, std::string& error);
    /// True when the overlay takes the event, so the game does not see it.
    bool Handle(const SDL_Event& event);
    /// Draws over whatever the frame holds; call only while visible.
    void Draw(engine::World& world, const FrameStats& stats);

private:
    static constexpr std::size_t kEvents = 64, kEventChars = 160;
    struct EventLine {
        std::array<char, kEventChars> text{};
        std::size_t size = 0;
    };

    void Record(std::string_view line);
    void DrawObject(engine::GameObject& object, bool openFirst);
    void DrawOwnFields(engine::GameObject& object);
    void DrawComponent(engine::Component& component, std::size_t index, bool openFirst);

    bool m_ready = false;
    bool m_visible = false;
    engine::World* m_world = nullptr;
    int m_listener = 0;
    std::array<EventLine, kEvents> m_events{};
    std::size_t m_nextEvent = 0, m_eventCount = 0;
};

} // namespace window
