#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

/// Result of the analytics SDK's dependency check; Available is the only success.
enum class DependencyStatus : std::uint8_t {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavilableMissing,
    UnavailablePermission,
    UnavailableUpdaterequired,
    UnavailableUpdating,
    UnavailableOther,
};
/// The enumerator's name exactly as spelled above (log lines print it).
std::string_view DependencyStatusName(DependencyStatus status);
std::optional<DependencyStatus> DependencyStatusFromName(std::string_view name);

/// Predefined user property the game sets.
inline constexpr std::string_view kUserPropertySignUpMethod = "sign_up_method";

/// One text parameter of an event.
struct AnalyticsParameter {
    std::string_view name;
    std::string_view value;
};

/// One owner's connection to the analytics service. Destroying it drops a dependency-check
/// continuation that has not run yet. Events are fire-and-forget and never call back.
class AnalyticsSdk {
public:
    virtual ~AnalyticsSdk() = default;

    /// Checks (and fixes) the SDK's dependencies; `continuation` runs on the main thread, through the
    /// main-thread queue, with the finished result.
    virtual void CheckAndFixDependencies(std::function<void(DependencyStatus)> continuation) = 0;
    virtual void SetAnalyticsCollectionEnabled(bool enabled) = 0;
    virtual void SetUserProperty(std::string_view name, std::string_view value) = 0;
    virtual void SetSessionTimeoutDuration(std::chrono::seconds duration) = 0;

    virtual void LogEvent(std::string_view name) = 0;
    virtual void LogEvent(std::string_view name, std::string_view parameterName,
                          std::string_view parameterValue) = 0;
    virtual void LogEvent(std::string_view name, std::span<const AnalyticsParameter> parameters) = 0;
};

/// The analytics service as the engine hands it out.
class AnalyticsService {
public:
    virtual ~AnalyticsService() = default;
    virtual std::unique_ptr<AnalyticsSdk> Connect() = 0;
};

} // namespace engine
