/*
 * Shows one popup panel in three forms and hides it again. Each ShowAlert call sets the texts,
 * buttons and title box, then has the panel activated and its box sized to the message. The forms
 * share `showAlertCalled`: the button forms set it, which tells a running auto-hide routine to end
 * and leave the panel alone. They also remove the click trigger on the panel, which the auto-hide
 * form puts back.
 */
#include "frontend/AlertMessage.h"

#include "engine/core/World.h"
#include "engine/ui/PointerTrigger.h"

namespace {

void ShowButton(const engine::Ref<engine::Button>& button, bool shown) {
    if (auto* b = button.get()) b->gameObject().SetActive(shown);
}

} // namespace

void AlertMessage::Awake() {
    // A popup of an unloaded scene reads as empty, so the newest scene's popup takes over.
    if (Instance && Instance.get() != this) {
        World().Destroy(gameObject());
        return;
    }
    Instance = this;
}

void AlertMessage::Start() {
    // Yes and No run the caller's callbacks before closing; OK has none and only hides the panel.
    if (auto* b = yesButton.get()) b->AddListener(this, [this] { OnClick_YesButton(); });
    if (auto* b = noButton.get()) b->AddListener(this, [this] { OnClick_NoButton(); });
    if (auto* b = okayButton.get()) b->AddListener(this, [this] { HideAlert(); });
}

void AlertMessage::OnEnable() {
    RegisterCloseEvent();
}

void AlertMessage::OnDisable() {
    UnregisterCloseEvent();
}

void AlertMessage::ShowAlert_Ok(std::string_view title, std::string_view message) {
    showAlertCalled = true;
    // With the trigger gone, a click on the panel no longer closes it, so the message waits for
    // its button.
    UnregisterCloseEvent();
    SetAlertPanelTexts(title, message);
    SetAlertPanelButtons(false, false, true);
    ShowTitleBox(title);
    ShowAlertPanel();
}

void AlertMessage::ShowAlert_YesNo(std::string_view title, std::string_view message, engine::Action yes,
                                   engine::Action no) {
    showAlertCalled = true;
    UnregisterCloseEvent();
    SetAlertPanelTexts(title, message);
    SetAlertPanelButtons(true, true, false);
    ShowTitleBox(title);
    // Both callbacks are replaced on each call, so an answer never runs one left from an earlier
    // question.
    Yes = std::move(yes);
    No = std::move(no);
    ShowAlertPanel();
}

void AlertMessage::ShowAlert_AutoHide(std::string_view title, std::string_view message,
                                      float maxDisplayTime) {
    // Must be cleared before the routine starts: a flag left over from a button alert would end it
    // on its first check, with the panel still up.
    showAlertCalled = false;
    RegisterCloseEvent();
    SetAlertPanelTexts(title, message);
    SetAlertPanelButtons(false, false, false);
    ShowTitleBox(title);
    // An earlier message's timer would otherwise hide this one too soon.
    if (alertCoroutine) StopRoutine(alertCoroutine);
    alertCoroutine = StartRoutine(ShowAndHideAlert(maxDisplayTime), "ShowAndHideAlert");
}

// Counts game time frame by frame. With a display time of 1 and frames of 0.5, the checks see 0,
// 0.5 and 1, so the panel hides after two waits; a time of 0 hides it on the first check.
engine::Routine AlertMessage::ShowAndHideAlert(float displayTime) {
    ShowAlertPanel();
    double elapsed = 0;
    for (;;) {
        if (elapsed >= displayTime || showAlertCalled) {
            // When a button alert has taken over, the panel is now showing that alert and must
            // stay up.
            if (!showAlertCalled) HideAlert();
            co_return;
        }
        elapsed += World().Time().deltaTime;
        co_await engine::NextFrame();
    }
}

void AlertMessage::HideAlert() {
    showAlertCalled = false;
    if (auto* panel = alertPanel.get()) panel->SetActive(false);
}

void AlertMessage::OnClick_YesButton() {
    if (Yes) Yes();
    HideAlert();
}

void AlertMessage::OnClick_NoButton() {
    if (No) No();
    HideAlert();
}

void AlertMessage::SetAlertPanelTexts(std::string_view title, std::string_view message) {
    if (auto* t = titleText.get()) t->SetText(title);
    if (auto* t = messageText.get()) t->SetText(message);
}

void AlertMessage::SetAlertPanelButtons(bool showYes, bool showNo, bool showOk) {
    ShowButton(yesButton, showYes);
    ShowButton(noButton, showNo);
    ShowButton(okayButton, showOk);
}

// Switches the parent of the title's text object, so the frame around the title goes with it.
void AlertMessage::ShowTitleBox(std::string_view title) {
    auto* t = titleText.get();
    if (!t) return;
    if (auto* box = t->gameObject().Parent()) box->SetActive(!title.empty());
}

void AlertMessage::ShowAlertPanel() {
    if (auto* panel = alertPanel.get()) panel->SetActive(true);
    auto* text = messageText.get();
    auto* box = dialogueBoxRect.get();
    if (text) {
        text->SetWrap(true);
        text->SetOverflow(true);
    }
    if (!text || !box) return;
    // Twice: the label may lay out in the box, so its height is read again once the width is set.
    for (int pass = 0; pass < 2; ++pass)
        box->SetSize({GetCanvasMaxWidth(), text->PreferredHeight()});
}

// The padding is a percentage taken off the canvas width once: 1000 wide with 20 gives 800.
// Without a canvas the width is 0.
float AlertMessage::GetCanvasMaxWidth() const {
    const auto* canvas = canvasRect.get();
    const float w = canvas ? canvas->Width() : 0.0f;
    return w + w * (static_cast<float>(paddingPercentageHorizontal) / -100.0f);
}

void AlertMessage::RegisterCloseEvent() {
    auto* panel = alertPanel.get();
    if (!panel) return;
    auto* trigger = panel->GetComponent<engine::PointerTrigger>();
    if (!trigger) trigger = &panel->AddComponent<engine::PointerTrigger>();
    trigger->AddListener(engine::PointerEvent::Click, this, [this] { HideAlert(); });
}

// Drops every listener on the panel's trigger, not just this popup's, and then the trigger itself;
// RegisterCloseEvent adds a new one when needed.
void AlertMessage::UnregisterCloseEvent() {
    auto* panel = alertPanel.get();
    if (!panel) return;
    if (auto* trigger = panel->GetComponent<engine::PointerTrigger>()) {
        trigger->RemoveAllListeners();
        World().Destroy(*trigger);
    }
}
