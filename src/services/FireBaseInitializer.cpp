/*
 * Runs a start-up chain for analytics: the first component to wake claims the static reference,
 * connects to the SDK and asks it to check its dependencies. The answer reaches a callback that
 * records the status and, on success, tells the analytics handler to begin.
 */
#include "services/FireBaseInitializer.h"

#include "ads/AdsController.h"
#include "engine/sim/SdkServices.h"
#include "engine/core/World.h"
#include "services/FirebaseAnalyticsHandler.h"

void FireBaseInitializer::Awake() {
    if (Instance) return;
    Instance = this;
    // A child object is not registered itself; only a root is.
    if (!gameObject().Parent()) World().KeepAcrossLoads(gameObject());
    OnFireBase();
}

void FireBaseInitializer::OnFireBase() {
    auto* services = World().GetSystem<engine::SdkServices>();
    if (!services) return;
    m_sdk = services->Analytics().Connect();
    // The callback uses this component, and m_sdk must stay a member: a local connection would end
    // with this method and drop the pending check.
    m_sdk->CheckAndFixDependencies([this](engine::DependencyStatus status) {
        _dependencyStatus = status;
        if (status == engine::DependencyStatus::Available) {
            InitializeFirebase();
        } else {
            World().Log().Error("Could not resolve all Firebase dependencies: " +
                                std::string(engine::DependencyStatusName(status)));
        }
    });
}

void FireBaseInitializer::InitializeFirebase() {
    _firebaseInitialized = true;
    if (auto* handler = FirebaseAnalyticsHandler::Instance.get()) handler->InitializeFirebase_Analytics();
}

void FireBaseInitializer::PrintStatus(std::string_view text) {
    auto* controller = AdsController::Instance.get();
    if (controller && controller->DebugMode) World().Log().Info(text);
}
