/*
 * Polls rewarded slot 0 while the component is enabled and unlocks a button once an ad can be
 * shown. OnEnable disables the button, hides its descendants and starts the polling routine;
 * OnDisable stops that routine by name. `heirarchy` carries the hidden objects from OnEnable to
 * the routine.
 */
#include "ads/RewardReadyCheck.h"

#include "ads/AdmobManager.h"
#include "ads/AdsController.h"

namespace {

// Adds the parent before its children, so entry 0 is the button's own object.
void Gather(engine::GameObject& object, std::vector<engine::Ref<engine::GameObject>>& out) {
    out.emplace_back(&object);
    for (std::size_t i = 0; i < object.ChildCount(); ++i)
        Gather(*object.Child(i), out);
}

} // namespace

void RewardReadyCheck::Awake() {
    if (!RewardedBtn) RewardedBtn = gameObject().GetComponent<engine::Button>();
}

engine::GameObject* RewardReadyCheck::ButtonObject() const {
    auto* button = RewardedBtn.get();
    return button ? &button->gameObject() : nullptr;
}

void RewardReadyCheck::SetInteractable(bool interactable) {
    if (auto* button = RewardedBtn.get()) button->SetInteractable(interactable);
}

void RewardReadyCheck::OnEnable() {
    SetInteractable(false);
    engine::GameObject* button = ButtonObject();
    if (button && button->ChildCount() > 0) {
        // Without this, each new enable would add the same objects again.
        heirarchy.clear();
        Gather(*button, heirarchy);
        // Starts at 1 to keep the button object itself active; only its descendants are hidden.
        for (std::size_t i = 1; i < heirarchy.size(); ++i) {
            if (auto* o = heirarchy[i].get()) o->SetActive(false);
        }
    }
    StartRoutine(CheckIfRewardReady(), "CheckIfRewardReady");
}

void RewardReadyCheck::OnDisable() {
    StopRoutine("CheckIfRewardReady");
}

bool RewardReadyCheck::RewardReady() {
    auto* ac = AdsController::Instance.get();
    auto* manager = ac ? ac->_admobManager.get() : nullptr;
    // No rewarded slot at all counts as not ready: the button stays disabled.
    if (!manager || manager->_rewardedAd.empty() || !manager->_rewardedAd[0]) return false;
    return manager->_rewardedAd[0]->CanShowAd();
}

engine::Routine RewardReadyCheck::CheckIfRewardReady() {
    while (true) {
        if (RewardReady()) {
            SetInteractable(true);
            engine::GameObject* button = ButtonObject();
            if (button && button->ChildCount() > 0) {
                for (const auto& entry : heirarchy) {
                    if (auto* o = entry.get()) o->SetActive(true);
                }
            }
            // Polling ends at the first success; the next OnEnable starts it again.
            co_return;
        }
        // Real time, so the polling goes on while game time is paused.
        co_await engine::WaitRealSeconds(RecheckTime);
    }
}
