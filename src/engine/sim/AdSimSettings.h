#pragma once

#include "engine/sdk/AdSdk.h"
#include "engine/sdk/AnalyticsSdk.h"
#include "engine/device/WallClock.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

/// How loads of one ad kind behave.
struct AdKindSimSettings {
    /// Chance that a load delivers an ad, 0 to 1.
    double fillRate = 1.0;
    /// Real seconds from the load call to its callback.
    double latency = 1.0;
    /// Errors of unfilled loads, picked with equal chance.
    std::vector<LoadError> errors = {{kLoadErrorNoFill, "No fill."}};
};

enum class RewardOrder : std::uint8_t { RewardThenClose, CloseThenReward };

enum class PaidEventMode : std::uint8_t { Off, WithValue, WithoutValue };

struct FullScreenSimSettings {
    /// Real seconds a shown ad stays up; absent: until SimAdNetwork::CloseShownAd().
    std::optional<double> displaySeconds = 5.0;
    bool earnReward = true;
    RewardOrder rewardOrder = RewardOrder::RewardThenClose;
    Reward reward = {"coins", 10};
    /// Chance that the user clicks a shown ad, 0 to 1.
    double clickRate = 0;
    PaidEventMode paidEvent = PaidEventMode::WithValue;
    AdValue paidValue = {1000, "USD", AdValue::Precision::Estimated};
};

struct InitSimSettings {
    double latency = 0.5;
    /// Off: the initialisation callback receives no status.
    bool succeeds = true;
    std::map<std::string, AdapterStatus> adapters = {
        {"sim.AdNetwork", {AdapterStatus::State::Ready, "Simulated network", 100}}};
};

/// What the simulated consent form does when shown.
enum class ConsentOutcome : std::uint8_t { ConsentGiven, Refused, FormError, UpdateError };

struct ConsentSimSettings {
    /// The device's region asks for consent (debug geography overrides this).
    bool formRequired = false;
    ConsentOutcome outcome = ConsentOutcome::ConsentGiven;
    /// File that keeps the decision across runs; empty keeps it in memory for this instance only.
    std::string storagePath;
    double updateLatency = 0.5;
    /// Real seconds the form stays up before the user decides.
    double formSeconds = 2.0;
    FormError updateError = {kFormErrorNetwork, "Error making request: network unavailable."};
    FormError formError = {kFormErrorInternal, "Consent form could not be shown."};
};

struct AnalyticsSimSettings {
    DependencyStatus dependencyStatus = DependencyStatus::Available;
    /// Real seconds until the dependency check's continuation runs.
    double checkLatency = 0.2;
    /// SQLite file of recorded events; empty records in memory.
    std::string eventsPath;
    /// Collection state before the game switches it.
    bool collectionEnabled = true;
};

/// Screen of the simulated device in density-independent pixels, for adaptive banner sizes.
struct SimScreen {
    int width = 800;
    int height = 360;
};

/// The local wall clock of a simulated run: it starts at `start` and then follows the world's real time.
struct ClockSimSettings {
    LocalTime start = LocalTime{std::chrono::local_days{std::chrono::year{2024} / std::chrono::March / 1}} +
                      std::chrono::hours{10};
};

/// Everything the simulated ad network, consent module and analytics service read.
struct AdSimSettings {
    std::uint64_t seed = 1;
    /// Indexed by AdKind.
    std::array<AdKindSimSettings, kAdKindCount> kinds = DefaultKinds();
    FullScreenSimSettings fullScreen;
    InitSimSettings init;
    ConsentSimSettings consent;
    AnalyticsSimSettings analytics;
    SimScreen screen;
    ClockSimSettings clock;

    AdKindSimSettings& Kind(AdKind kind) { return kinds[static_cast<int>(kind)]; }
    const AdKindSimSettings& Kind(AdKind kind) const { return kinds[static_cast<int>(kind)]; }

    static std::array<AdKindSimSettings, kAdKindCount> DefaultKinds();
};

/// Settings, or an error naming the file and the field.
struct AdSimSettingsResult {
    std::optional<AdSimSettings> settings;
    std::string error;
};

/// Reads a settings file (format in docs/ads-sim.md); fields left out keep their defaults.
AdSimSettingsResult LoadAdSimSettings(const std::string& path);
/// Same, from JSON text; `source` names it in errors.
AdSimSettingsResult ParseAdSimSettings(std::string_view json, std::string_view source);

} // namespace engine
