#pragma once

#include "engine/sdk/AnalyticsSdk.h"
#include "engine/core/Component.h"

#include <memory>

/// Checks the analytics SDK's dependencies once at start and, when they are available, starts analytics.
class FireBaseInitializer : public engine::Component {
public:
    inline static engine::Ref<FireBaseInitializer> Instance;

    bool _firebaseInitialized = false;

    template <class V> static void Visit(V&) {}

    void Awake() override;

    engine::DependencyStatus DependencyStatus() const { return _dependencyStatus; }

private:
    void OnFireBase();
    void InitializeFirebase();
    void PrintStatus(std::string_view text);

    engine::DependencyStatus _dependencyStatus = engine::DependencyStatus::UnavailableOther;
    // Owns the pending check: if this component goes first, its continuation is dropped.
    std::unique_ptr<engine::AnalyticsSdk> m_sdk;
};
