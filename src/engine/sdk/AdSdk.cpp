/*
 * Turns the ad SDK's enums and error structs into text. Each name function returns a view of a
 * string literal, so the result stays valid for the whole run and nobody owns it. The text after a
 * switch is reached only by a value outside the enum's named ones, such as a number cast to the
 * enum type.
 */
#include "engine/sdk/AdSdk.h"

#include <fmt/format.h>

namespace engine {

// These names also serve as JSON keys for the per-kind simulator settings, both when reading and
// writing, so changing one changes that file format.
std::string_view AdKindName(AdKind kind) {
    switch (kind) {
    case AdKind::Banner:
        return "banner";
    case AdKind::Interstitial:
        return "interstitial";
    case AdKind::Rewarded:
        return "rewarded";
    case AdKind::RewardedInterstitial:
        return "rewardedInterstitial";
    case AdKind::AppOpen:
        return "appOpen";
    }
    return "unknown";
}

std::string_view AdPositionName(AdPosition position) {
    switch (position) {
    case AdPosition::Top:
        return "Top";
    case AdPosition::Bottom:
        return "Bottom";
    case AdPosition::TopLeft:
        return "TopLeft";
    case AdPosition::TopRight:
        return "TopRight";
    case AdPosition::BottomLeft:
        return "BottomLeft";
    case AdPosition::BottomRight:
        return "BottomRight";
    case AdPosition::Center:
        return "Center";
    }
    return "Unknown";
}

std::string_view AppStateName(AppState state) {
    // Two-way test: whatever is not Foreground reads as "Background".
    return state == AppState::Foreground ? "Foreground" : "Background";
}

std::string LoadError::ToString() const {
    return fmt::format("Code: {}, Message: {}", code, message);
}

std::string AdError::ToString() const {
    // Same form as LoadError::ToString, so code 1 with message "Used" gives "Code: 1, Message:
    // Used".
    return fmt::format("Code: {}, Message: {}", code, message);
}

std::string_view ConsentStatusName(ConsentStatus status) {
    switch (status) {
    case ConsentStatus::Unknown:
        return "Unknown";
    case ConsentStatus::NotRequired:
        return "NotRequired";
    case ConsentStatus::Required:
        return "Required";
    case ConsentStatus::Obtained:
        return "Obtained";
    }
    return "Unknown";
}

std::string_view PrivacyOptionsRequirementName(PrivacyOptionsRequirementStatus status) {
    switch (status) {
    case PrivacyOptionsRequirementStatus::Unknown:
        return "Unknown";
    case PrivacyOptionsRequirementStatus::NotRequired:
        return "NotRequired";
    case PrivacyOptionsRequirementStatus::Required:
        return "Required";
    }
    return "Unknown";
}

} // namespace engine
