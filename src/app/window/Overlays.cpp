/*
 * Draws the window's own layer over the game and turns pointer presses on it into actions on the
 * simulated ad network. Draw lays out the frame and stores the button boxes, the unit mapping and
 * what is showing; Pointer tests presses against that stored state and only notes a wish; Apply
 * carries the wish out before a frame runs and records it if a recording is active. Pointer
 * therefore works with the layout of the last Draw. Layout is in overlay units on a 1920 by 1080
 * area with y up, except for the banners, which use screen pixels.
 */
#include "app/window/Overlays.h"

#include "app/common/ScreenLayout.h"
#include "app/window/DrawLists.h"
#include "app/window/Recorder.h"
#include "app/window/UiRenderer.h"
#include "engine/core/World.h"
#include "engine/sim/SdkServices.h"
#include "engine/sim/SimAdNetwork.h"
#include "engine/ui/Rect.h"
#include "engine/view/DebugDraw.h"

#include <cmath>

namespace window {

void AddDebugBoxes(DrawLists& lists, const engine::DebugDrawList& debug) {
    for (const engine::DebugDrawList::Box& box : debug.boxes) {
        Instance instance;
        instance.model = Mat4::Pose(box.position, box.rotation, box.size);
        instance.color[0] = box.color.r, instance.color[1] = box.color.g, instance.color[2] = box.color.b,
        instance.color[3] = box.color.a;
        // A first parameter of 1 is full glow in the scene shader: the box shows its own colour
        // without sun or ambient light, though fog still covers it.
        instance.params[0] = 1, instance.params[1] = instance.params[2] = instance.params[3] = 0;
        lists.Add(engine::Primitive::Box, 0, box.transparent, instance);
    }
}

bool Overlays::Inside(const Box& b, float x, float y) const {
    // Screen pixels (y down) to overlay units (y up).
    const float ux = (x - m_left) / m_scale;
    // With a height of 1080, scale 1 and no offsets, a pointer at (1495, 65) becomes (1495, 1015),
    // which is inside the ad's close box.
    const float uy = (static_cast<float>(m_screenHeight) - y - m_bottom) / m_scale;
    // A box reset to zero has no width and can't be hit. The right and top edges are outside.
    return b.w > 0 && ux >= b.x && ux < b.x + b.w && uy >= b.y && uy < b.y + b.h;
}

bool Overlays::Pointer(float x, float y, bool down) {
    if (m_adShowing) {
        // A full-screen ad covers the game: the pointer never reaches what is under it.
        if (down)
            m_closePressed = Inside(m_close, x, y);
        else if (m_closePressed && Inside(m_close, x, y))
            m_wantClose = true, m_closePressed = false;
        return true;
    }
    if (m_consentShowing) {
        // Once a choice is made the form takes no other, but it still swallows the pointer until
        // it is gone.
        if (m_consentChoice == 0) {
            // 1 is consent and 2 is refuse, the same codes as m_consentChoice; 0 is a miss. The
            // release must hit the button that was pressed.
            const int hit = Inside(m_agree, x, y) ? 1 : Inside(m_refuse, x, y) ? 2 : 0;
            if (down)
                m_choicePressed = hit;
            else if (hit && hit == m_choicePressed)
                m_wantChoice = hit, m_choicePressed = 0;
        }
        return true;
    }
    return false;
}

void Overlays::Apply(engine::World& world, Controls&, Recorder& recorder, long long frame) {
    auto* sdk = world.GetSystem<engine::SdkServices>();
    if (!sdk) return;
    engine::SimAdNetwork& ads = sdk->SimAds();
    if (m_wantClose && ads.FullScreenAdShowing()) {
        // The step is logged on the frame about to run, where a replay has to repeat it.
        if (recorder.Active()) recorder.Add(frame, "\"do\": \"close_ad\"");
        ads.CloseShownAd();
    }
    // Cleared even if the ad has gone by itself meanwhile, so an old click can't close a later ad.
    m_wantClose = false;
    if (m_wantChoice && ads.ConsentFormShowing()) {
        // The form reads the choice when it closes, as a player's tap on one of its buttons would end it.
        const bool agree = m_wantChoice == 1;
        if (recorder.Active())
            recorder.Add(frame, std::string("\"do\": \"consent_outcome\", \"outcome\": \"") +
                                    (agree ? "consent-given" : "refused") + "\"");
        ads.Settings().consent.outcome =
            agree ? engine::ConsentOutcome::ConsentGiven : engine::ConsentOutcome::Refused;
        // Remembered so that Draw greys the other button and Pointer ignores further picks.
        m_consentChoice = m_wantChoice;
    }
    m_wantChoice = 0;
}

void Overlays::Draw(UiRenderer& ui, engine::World& world, const engine::DebugDrawList& debug, int width,
                    int height) {
    ui.BeginOverlay(width, height);
    m_scale = ui.OverlayScale();
    m_left = ui.OverlayLeft();
    m_bottom = ui.OverlayBottom();
    m_screenHeight = height;
    // Boxes are live only if this frame draws their buttons; they are filled in again below.
    m_close = m_agree = m_refuse = {};

    auto* sdk = world.GetSystem<engine::SdkServices>();
    engine::SimAdNetwork* ads = sdk ? &sdk->SimAds() : nullptr;
    const double now = world.Time().unscaledTime;

    if (world.ActiveSceneIndex() == 0) {
        // The boot scene shows nothing of its own while it hands over: the window's title card.
        ui.Rect(-4000, -4000, 9920, 9080, {0.07f, 0.16f, 0.32f, 1});
        ui.Rect(-4000, 380, 9920, 12, {0.98f, 0.76f, 0.12f, 1});
        ui.Label("BUSLINE", 0, 560, 1920, 240, 200, {1, 1, 1, 1});
        ui.Label("City bus driving", 0, 470, 1920, 90, 56, {0.98f, 0.76f, 0.12f, 1});
        // A bus in four rectangles, and the loading bar under it.
        ui.Rect(760, 200, 400, 150, {0.98f, 0.76f, 0.12f, 1});
        for (int i = 0; i < 4; ++i)
            ui.Rect(785.0f + i * 92, 275, 72, 55, {0.25f, 0.35f, 0.48f, 1});
        ui.Rect(800, 175, 60, 60, {0.08f, 0.08f, 0.09f, 1});
        ui.Rect(1060, 175, 60, 60, {0.08f, 0.08f, 0.09f, 1});
        // The bar fills over two seconds and then stays full: at 0.5 s progress is 0.25 and the
        // bar is 200 of 800 units wide.
        const float progress = static_cast<float>(std::min(1.0, now / 2.0));
        ui.Rect(560, 100, 800, 24, {1, 1, 1, 0.25f});
        ui.Rect(560, 100, 800 * progress, 24, {1, 1, 1, 1});
    }

    if (ads) {
        // Banners where a phone puts them: at the screen's edges, sized in density-independent pixels.
        ui.BeginScreen();
        ads->ForEachVisibleBanner([&](const engine::SimAdNetwork::BannerInfo& banner) {
            const engine::RectArea r = app::BannerArea(banner.size, banner.position, width, height);
            ui.Frame(r.x, r.y, r.width, r.height, 2, {0.98f, 0.92f, 0.55f, 1}, {0.5f, 0.4f, 0.1f, 1});
            ui.Label("Test ad - banner", r.x, r.y, r.width, r.height, std::min(40.0f, r.height * 0.4f),
                     {0.25f, 0.2f, 0.05f, 1});
        });
        // Back from pixels to overlay units for the cards and the readout.
        ui.BeginOverlay(width, height);

        const bool showing = ads->FullScreenAdShowing();
        // The start time is taken only when an ad appears, so the countdown does not restart on
        // each frame.
        if (showing && !m_adShowing) m_adShownAt = now;
        m_adShowing = showing;
        if (showing) {
            ui.Rect(0, 0, 1920, 1080, {0.02f, 0.02f, 0.05f, 0.92f});
            ui.Frame(360, 140, 1200, 800, 8, {0.95f, 0.55f, 0.15f, 1}, {1, 1, 1, 1});
            ui.Label("Test ad", 360, 560, 1200, 200, 110, {1, 1, 1, 1});
            ui.Label("A simulated full-screen advertisement", 360, 440, 1200, 120, 44, {1, 1, 1, 1});
            const auto& d = ads->Settings().fullScreen.displaySeconds;
            if (d) {
                // Rounded up so that 1 stays until the time is out: with 5 s to show and 1.2 s
                // gone, 3.8 becomes 4. The max keeps a late frame from showing a negative number.
                const int left = std::max(0, static_cast<int>(std::ceil(*d - (now - m_adShownAt))));
                m_countdown = "Closes by itself in " + std::to_string(left) + " s";
            } else {
                m_countdown = "Stays until closed";
            }
            ui.Label(m_countdown, 360, 300, 1200, 100, 40, {1, 1, 1, 1});
            m_close = {1440, 960, 110, 110};
            ui.Frame(m_close.x, m_close.y, m_close.w, m_close.h, 5, {0.1f, 0.1f, 0.12f, 1}, {1, 1, 1, 1});
            ui.Label("X", m_close.x, m_close.y, m_close.w, m_close.h, 64, {1, 1, 1, 1});
        }

        const bool consent = ads->ConsentFormShowing();
        // With the form gone the old pick is dropped, so the next form starts with both buttons
        // open.
        if (!consent) m_consentChoice = 0;
        m_consentShowing = consent;
        if (consent) {
            ui.Rect(0, 0, 1920, 1080, {0, 0, 0, 0.6f});
            ui.Frame(460, 240, 1000, 600, 6, {0.97f, 0.97f, 0.98f, 1}, {0.3f, 0.3f, 0.35f, 1});
            ui.Label("Your privacy", 460, 700, 1000, 100, 60, {0.1f, 0.1f, 0.15f, 1});
            ui.Label(
                "This game and its partners would like to use data from your device to show ads that fit "
                "you. You can change your choice at any time in the settings.",
                500, 470, 920, 220, 34, {0.2f, 0.2f, 0.25f, 1}, 900);
            m_agree = {520, 290, 400, 110};
            m_refuse = {1000, 290, 400, 110};
            const bool picked = m_consentChoice != 0;
            ui.Frame(m_agree.x, m_agree.y, m_agree.w, m_agree.h, 5,
                     picked && m_consentChoice != 1 ? engine::Color{0.6f, 0.6f, 0.6f, 1}
                                                    : engine::Color{0.13f, 0.47f, 0.86f, 1},
                     {0.04f, 0.12f, 0.3f, 1});
            ui.Label("Consent", m_agree.x, m_agree.y, m_agree.w, m_agree.h, 40, {1, 1, 1, 1});
            ui.Frame(m_refuse.x, m_refuse.y, m_refuse.w, m_refuse.h, 5,
                     picked && m_consentChoice != 2 ? engine::Color{0.6f, 0.6f, 0.6f, 1}
                                                    : engine::Color{0.45f, 0.47f, 0.5f, 1},
                     {0.2f, 0.2f, 0.22f, 1});
            ui.Label("Do not consent", m_refuse.x, m_refuse.y, m_refuse.w, m_refuse.h, 40, {1, 1, 1, 1});
        }
    }

    if (!debug.readout.empty() && !m_adShowing) {
        const float lineHeight = 50;
        // Overlay units, hiding the pixel `height` of the parameter list. Three lines give 160, so
        // the panel spans 810 to 970; the lines start at 915, 865 and 815, which leaves 5 units
        // free at top and bottom.
        const float height = 10 + lineHeight * static_cast<float>(debug.readout.size());
        ui.Frame(700, 970 - height, 520, height, 4, {0.05f, 0.08f, 0.14f, 0.8f}, {0.9f, 0.9f, 0.9f, 0.9f});
        float y = 915;
        for (const engine::DebugDrawList::Line& line : debug.readout) {
            ui.Label(line.text, 700, y, 520, lineHeight, 36, line.color);
            y -= lineHeight;
        }
    }
    (void)m_drawCalls;
}

} // namespace window
