/*
 * Forwards named events to the analytics SDK once two conditions hold: Awake has obtained a
 * connection, and InitializeFirebase_Analytics has raised isInitialized. FireBaseInitializer makes
 * that second call after its dependency check succeeds. Events logged earlier are dropped, not
 * queued.
 */
#include "services/FirebaseAnalyticsHandler.h"

#include "ads/AdsController.h"
#include "engine/sim/SdkServices.h"
#include "engine/core/World.h"

#include <chrono>

void FirebaseAnalyticsHandler::Awake() {
    if (Instance) {
        // Passes the component, not its game object, and returns before connecting, so a duplicate
        // never holds an SDK connection.
        World().Destroy(*this);
        return;
    }
    Instance = this;
    // Without the services system m_sdk stays null, and the logging methods then return early.
    if (auto* services = World().GetSystem<engine::SdkServices>()) m_sdk = services->Analytics().Connect();
}

void FirebaseAnalyticsHandler::InitializeFirebase_Analytics() {
    PrintStatus("Enabling data collection.");
    if (m_sdk) m_sdk->SetAnalyticsCollectionEnabled(true);
    PrintStatus("Set user properties.");
    if (m_sdk) {
        m_sdk->SetUserProperty(engine::kUserPropertySignUpMethod, "Google");
        // The sum is 30 minutes; the hour and second terms add nothing.
        m_sdk->SetSessionTimeoutDuration(std::chrono::hours(0) + std::chrono::minutes(30) +
                                         std::chrono::seconds(0));
    }
    // Raised even when m_sdk is null, which is why the logging methods test both.
    isInitialized = true;
}

void FirebaseAnalyticsHandler::LogFirebaseEvent(std::string eventName) {
    if (!isInitialized || !m_sdk) return;
    m_sdk->LogEvent(eventName);
}

void FirebaseAnalyticsHandler::LogFirebaseEvent(const std::string& eventName,
                                                const std::string& parameterName,
                                                const std::string& parameterValue) {
    if (!isInitialized || !m_sdk) return;
    m_sdk->LogEvent(eventName, parameterName, parameterValue);
}

void FirebaseAnalyticsHandler::LogFirebaseEvent_Group(const std::string& eventName, int totalParameters,
                                                      const std::vector<std::string>& parameterNames,
                                                      const std::vector<std::string>& parameterValues) {
    if (!isInitialized || !m_sdk) return;
    // A count the arrays cannot back would read past them; such a call sends nothing.
    if (totalParameters < 0 || static_cast<std::size_t>(totalParameters) > parameterNames.size() ||
        static_cast<std::size_t>(totalParameters) > parameterValues.size()) {
        World().Log().Error("LogFirebaseEvent_Group: totalParameters " + std::to_string(totalParameters) +
                            " does not fit the parameter arrays, so " + eventName + " was not sent");
        return;
    }
    // Only the first totalParameters pairs are copied: with a count of 2 and three names, the
    // third name is left out. A count of 0 sends the event with an empty list.
    std::vector<engine::AnalyticsParameter> parameters;
    parameters.reserve(static_cast<std::size_t>(totalParameters));
    for (int i = 0; i < totalParameters; ++i)
        parameters.push_back({parameterNames[i], parameterValues[i]});
    m_sdk->LogEvent(eventName, parameters);
}

// Silent unless an AdsController exists and its DebugMode is on.
void FirebaseAnalyticsHandler::PrintStatus(std::string_view text) {
    auto* controller = AdsController::Instance.get();
    if (controller && controller->DebugMode) World().Log().Info(text);
}
