/*
 * Writes a status line to the world log only while an AdsController exists with DebugMode on.
 */
#include "services/FirebaseRemoteConfigHandler.h"

#include "ads/AdsController.h"
#include "engine/core/World.h"

void FirebaseRemoteConfigHandler::PrintStatus(std::string_view text) {
    auto* controller = AdsController::Instance.get();
    if (controller && controller->DebugMode) World().Log().Info(text);
}
