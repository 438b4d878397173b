#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Where the consent module treats the device as located, for testing.
enum class DebugGeography : std::uint8_t { Disabled, Eea, NotEea };

struct ConsentDebugSettings {
    DebugGeography geography = DebugGeography::Disabled;
    std::vector<std::string> testDeviceIds = {};
};

struct ConsentRequestParameters {
    bool tagForUnderAgeOfConsent = false;
    std::optional<ConsentDebugSettings> debugSettings = {};
};

/// Error codes of the consent module.
enum FormErrorCode : int {
    kFormErrorInternal = 1,
    kFormErrorNetwork = 2,
    kFormErrorInvalidOperation = 3,
};

/// A consent-information update or consent form error.
struct FormError {
    int code = kFormErrorInternal;
    std::string message;
};

enum class ConsentStatus : std::uint8_t { Unknown, NotRequired, Required, Obtained };
/// "Unknown", "NotRequired", "Required", "Obtained".
std::string_view ConsentStatusName(ConsentStatus status);

enum class PrivacyOptionsRequirementStatus : std::uint8_t { Unknown, NotRequired, Required };
std::string_view PrivacyOptionsRequirementName(PrivacyOptionsRequirementStatus status);

/// Called with an error, or with none on success. Delivered through the main-thread queue.
using FormCallback = std::function<void(const std::optional<FormError>& error)>;

/// The user-messaging consent module. It keeps the user's decision in its own storage across runs.
class ConsentModule {
public:
    virtual ~ConsentModule() = default;

    virtual void RequestInfoUpdate(const ConsentRequestParameters& parameters, FormCallback callback) = 0;
    /// Shows the form when consent is required and waits for it to be dismissed; otherwise calls back
    /// without an error at the next drain.
    virtual void LoadAndShowFormIfRequired(FormCallback callback) = 0;
    virtual void ShowPrivacyOptionsForm(FormCallback callback) = 0;
    /// Clears the stored consent.
    virtual void Reset() = 0;

    /// True when the stored consent allows ad requests.
    virtual bool CanRequestAds() const = 0;
    virtual ConsentStatus Status() const = 0;
    virtual PrivacyOptionsRequirementStatus PrivacyOptionsRequirement() const = 0;
};

} // namespace engine
