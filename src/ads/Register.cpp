/*
 * Adds the ad layer's component classes to the engine registry, which needs each class's full
 * definition and therefore each header.
 */
#include "ads/Register.h"

#include "ads/AdmobManager.h"
#include "ads/AdsController.h"
#include "ads/BannerSlotLabel.h"
#include "ads/MaxMediation.h"
#include "ads/MintegralRoas.h"
#include "ads/NetBManager.h"
#include "ads/RewardReadyCheck.h"
#include "ads/Testingads.h"

void RegisterAdsComponents(engine::Registry& registry) {
    // The string is a key separate from the C++ name, so renaming a class must leave it unchanged.
    registry.Add<AdsController>("AdsController");
    registry.Add<AdmobManager>("AdmobManager");
    registry.Add<Testingads>("Testingads");
    registry.Add<BannerSlotLabel>("BannerSlotLabel");
    registry.Add<RewardReadyCheck>("RewardReadyCheck");
    registry.Add<MaxMediation>("MaxMediation");
    registry.Add<MintegralRoas>("MintegralRoas");
    registry.Add<NetBManager>("NetBManager");
}
