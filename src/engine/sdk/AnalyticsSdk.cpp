/*
 * Translates dependency statuses to their names and back by scanning one shared table, so the two
 * directions cannot disagree.
 */
#include "engine/sdk/AnalyticsSdk.h"

#include <array>
#include <utility>

namespace engine {

namespace {

// A new status needs a row here and a larger array size. Names repeat the enumerators letter for
// letter, since simulator settings are matched against them exactly.
constexpr std::array<std::pair<DependencyStatus, std::string_view>, 8> kStatusNames{{
    {DependencyStatus::Available, "Available"},
    {DependencyStatus::UnavailableDisabled, "UnavailableDisabled"},
    {DependencyStatus::UnavailableInvalid, "UnavailableInvalid"},
    {DependencyStatus::UnavilableMissing, "UnavilableMissing"},
    {DependencyStatus::UnavailablePermission, "UnavailablePermission"},
    {DependencyStatus::UnavailableUpdaterequired, "UnavailableUpdaterequired"},
    {DependencyStatus::UnavailableUpdating, "UnavailableUpdating"},
    {DependencyStatus::UnavailableOther, "UnavailableOther"},
}};

} // namespace

std::string_view DependencyStatusName(DependencyStatus status) {
    for (const auto& [value, name] : kStatusNames) {
        if (value == status) return name;
    }
    return "UnavailableOther";
}

// The match is case-sensitive; an unknown name gives nullopt, so callers can tell it from a real
// UnavailableOther.
std::optional<DependencyStatus> DependencyStatusFromName(std::string_view name) {
    for (const auto& [value, text] : kStatusNames) {
        if (text == name) return value;
    }
    return std::nullopt;
}

} // namespace engine
