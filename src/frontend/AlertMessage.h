/*
 * Declares the popup component, its scene bindings and the operations that scene calls can name.
 * Scene data supplies the panel, texts, buttons and canvas, while code reaches the live popup
 * through the static `Instance` and calls one of the ShowAlert methods. Showing a new alert reuses
 * the same panel, so it replaces the one on show instead of queueing behind it.
 */
#pragma once

#include "engine/core/Action.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Rect.h"
#include "engine/ui/Text.h"

#include <string_view>

/// A popup for short messages: OK, Yes/No with the caller's callbacks, or one without buttons that hides
/// itself after a time (game time) or on a click on the panel. Reached through `Instance`.
class AlertMessage : public engine::Component {
public:
    // Set in Awake by the first popup to wake; while it lives, a later one destroys its own
    // object. Check it before use, as it is empty until then.
    inline static engine::Ref<AlertMessage> Instance;

    // The object switched on and off to show and hide the alert; it also carries the click
    // trigger.
    engine::Ref<engine::GameObject> alertPanel;
    engine::Ref<engine::Rect> titleBoxRect;
    engine::Ref<engine::Text> titleText;
    engine::Ref<engine::Rect> dialogueBoxRect;
    engine::Ref<engine::Text> messageText;
    // Share of the canvas width left free in total, not per side: 20 makes the message box 80% as
    // wide as the canvas.
    int paddingPercentageHorizontal = 20;
    // Callbacks and the running routine are set by code, never by scene data.
    engine::Action Yes;
    engine::Action No;
    // Kept so that a new auto-hide message can stop the previous one's timer.
    engine::RoutineHandle alertCoroutine;
    engine::Ref<engine::Button> yesButton;
    engine::Ref<engine::Button> noButton;
    engine::Ref<engine::Button> okayButton;
    // True from a button alert until HideAlert or an auto-hide alert clears it; the auto-hide
    // routine reads it every frame.
    bool showAlertCalled = false;
    engine::Ref<engine::Rect> canvasRect;

    template <class V> static void Visit(V& v) {
        v.Field("alertPanel", &AlertMessage::alertPanel);
        v.Field("titleBoxRect", &AlertMessage::titleBoxRect);
        v.Field("titleText", &AlertMessage::titleText);
        v.Field("dialogueBoxRect", &AlertMessage::dialogueBoxRect);
        v.Field("messageText", &AlertMessage::messageText);
        v.Field("paddingPercentageHorizontal", &AlertMessage::paddingPercentageHorizontal);
        v.Field("yesButton", &AlertMessage::yesButton);
        v.Field("noButton", &AlertMessage::noButton);
        v.Field("okayButton", &AlertMessage::okayButton);
        v.Field("showAlertCalled", &AlertMessage::showAlertCalled);
        v.Field("canvasRect", &AlertMessage::canvasRect);

        // ShowAlert_YesNo is not listed here: it takes callbacks, which come from code.
        v.Op("ShowAlert_Ok", &AlertMessage::ShowAlert_Ok);
        v.Op("ShowAlert_AutoHide", &AlertMessage::ShowAlert_AutoHide);
        v.Op("HideAlert", &AlertMessage::HideAlert);
        v.Op("OnClick_YesButton", &AlertMessage::OnClick_YesButton);
        v.Op("OnClick_NoButton", &AlertMessage::OnClick_NoButton);
    }

    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;

    /// An empty title hides the title box.
    void ShowAlert_Ok(std::string_view title, std::string_view message);
    void ShowAlert_YesNo(std::string_view title, std::string_view message, engine::Action yes,
                         engine::Action no);
    // Has no buttons; `maxDisplayTime` is in game seconds, and a click on the panel can close it
    // sooner.
    void ShowAlert_AutoHide(std::string_view title, std::string_view message, float maxDisplayTime);
    void HideAlert();
    void OnClick_YesButton();
    void OnClick_NoButton();

    float GetCanvasMaxWidth() const;

private:
    void SetAlertPanelTexts(std::string_view title, std::string_view message);
    void SetAlertPanelButtons(bool showYes, bool showNo, bool showOk);
    void ShowTitleBox(std::string_view title);
    void ShowAlertPanel();
    void RegisterCloseEvent();
    void UnregisterCloseEvent();
    engine::Routine ShowAndHideAlert(float displayTime);
};
