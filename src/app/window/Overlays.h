#pragma once

#include <string>

namespace engine {
class World;
struct DebugDrawList;
} // namespace engine

namespace window {

class Controls;
class DrawLists;
class Recorder;
class UiRenderer;

/// The boxes the game's debug painters asked for this frame.
void AddDebugBoxes(DrawLists& lists, const engine::DebugDrawList& debug);

/// What the window draws over the game on its own: the simulated ads (banners, the full-screen card with
/// its countdown and close button, the consent dialog), and a small frame readout.
class Overlays {
public:
    /// The pointer at pixel (x, y), y down; true when an overlay took it.
    bool Pointer(float x, float y, bool down);
    /// An ad or the consent form lies over the game: the pointer reaches nothing under it.
    bool Covering() const { return m_adShowing || m_consentShowing; }
    /// Acts on what was pressed since the last frame; `frame` is the frame about to run.
    void Apply(engine::World& world, Controls& controls, Recorder& recorder, long long frame);
    /// `debug`'s readout goes in a panel under the top edge, unless an ad covers the game.
    void Draw(UiRenderer& ui, engine::World& world, const engine::DebugDrawList& debug, int width,
              int height);
    void SetDrawCalls(int calls) { m_drawCalls = calls; }

private:
    struct Box {
        float x = 0, y = 0, w = 0, h = 0; // overlay units, y up
    };
    bool Inside(const Box& b, float x, float y) const;

    bool m_adShowing = false;
    double m_adShownAt = 0;
    bool m_consentShowing = false;
    int m_consentChoice = 0; // 1 consent, 2 refuse, once picked for the form on screen
    Box m_close, m_agree, m_refuse;
    bool m_closePressed = false;
    int m_choicePressed = 0;
    bool m_wantClose = false;
    int m_wantChoice = 0;
    float m_scale = 1, m_left = 0, m_bottom = 0;
    int m_screenHeight = 0;
    int m_drawCalls = 0;
    std::string m_countdown;
    std::string m_choiceText;
};

} // namespace window
