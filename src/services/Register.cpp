/*
 * Ties the service component types to string names in the engine registry, which the caller passes
 * in.
 */
#include "services/Register.h"

#include "services/AttPermissionRequest.h"
#include "services/FireBaseInitializer.h"
#include "services/FirebaseAnalyticsHandler.h"
#include "services/FirebaseRemoteConfigHandler.h"
#include "services/GameAnalyticsInitializer.h"
#include "services/InAppReview.h"
#include "services/InAppUpdate.h"
#include "services/KeepAlive.h"
#include "services/PluginManager.h"
#include "services/VolumeSlider.h"

// Each string spells its class name exactly. Scenes find a component by the string, so a class can
// be renamed without touching scene data only if its string stays as it is.
void RegisterServicesComponents(engine::Registry& registry) {
    registry.Add<FireBaseInitializer>("FireBaseInitializer");
    registry.Add<FirebaseAnalyticsHandler>("FirebaseAnalyticsHandler");
    registry.Add<FirebaseRemoteConfigHandler>("FirebaseRemoteConfigHandler");
    registry.Add<PluginManager>("PluginManager");
    registry.Add<KeepAlive>("KeepAlive");
    registry.Add<InAppReview>("InAppReview");
    registry.Add<InAppUpdate>("InAppUpdate");
    registry.Add<AttPermissionRequest>("AttPermissionRequest");
    registry.Add<GameAnalyticsInitializer>("GameAnalyticsInitializer");
    registry.Add<VolumeSlider>("VolumeSlider");
}
