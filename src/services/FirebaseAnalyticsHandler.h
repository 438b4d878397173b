/*
 * Declares the analytics component that other code reaches through a static reference, together
 * with the three forms of event it can log: a bare name, a name with one parameter, and a name
 * with a list of parameters.
 */
#pragma once

#include "engine/sdk/AnalyticsSdk.h"
#include "engine/core/Component.h"

#include <memory>
#include <string>
#include <vector>

/// Switches analytics collection on and offers the game's event-logging operations.
class FirebaseAnalyticsHandler : public engine::Component {
public:
    inline static engine::Ref<FirebaseAnalyticsHandler> Instance;

    bool isInitialized = false;

    template <class V> static void Visit(V& v) {
        // The cast picks the one-string overload; the bare name is ambiguous to a template
        // parameter.
        v.Op("LogFirebaseEvent", static_cast<void (FirebaseAnalyticsHandler::*)(std::string)>(
                                     &FirebaseAnalyticsHandler::LogFirebaseEvent));
    }

    void Awake() override;

    void InitializeFirebase_Analytics();
    void LogFirebaseEvent(std::string eventName);
    void LogFirebaseEvent(const std::string& eventName, const std::string& parameterName,
                          const std::string& parameterValue);
    void LogFirebaseEvent_Group(const std::string& eventName, int totalParameters,
                                const std::vector<std::string>& parameterNames,
                                const std::vector<std::string>& parameterValues);

private:
    void PrintStatus(std::string_view text);

    // Null until Awake connects, so it is tested before each use.
    std::unique_ptr<engine::AnalyticsSdk> m_sdk;
};
