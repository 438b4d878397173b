#include "ads/Register.h"
#include "app/common/Game.h"
#include "app/common/LevelPilot.h"
#include "characters/Register.h"
#include "engine/audio/Audio.h"
#include "engine/device/App.h"
#include "engine/input/DriveControl.h"
#include "engine/input/Input.h"
#include "engine/input/InputScript.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsScript.h"
#include "engine/platform/Platform.h"
#include "engine/sim/SdkServices.h"
#include "engine/store/Store.h"
#include "engine/ui/Widgets.h"
#include "engine/view/Animator.h"
#include "engine/view/Camera.h"
#include "engine/view/Timeline.h"
#include "frontend/Register.h"
#include "levels/PlayerHooks.h"
#include "levels/Register.h"
#include "services/Register.h"

#include <filesystem>
#include <fstream>
#include <sstream>

// One place that knows every component class and engine service; each folder registers its own.

namespace app {

const char* const kConsentFileName = "consent.json";

namespace {

struct AutopilotStepFields {
    std::optional<bool> on;
    std::optional<bool> cautious;
    template <class V> static void Visit(V& v) {
        v.Field("on", &AutopilotStepFields::on);
        v.Field("cautious", &AutopilotStepFields::cautious);
    }
};

void FoldInConsentFile(engine::World& world, const std::filesystem::path& file) {
    engine::Store& store = world.Prefs();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    if (!store.ConsentRecord()) {
        // Bounded: a record is a few dozen bytes; anything large is damage, found as such when read.
        constexpr std::uintmax_t kMaxBytes = 1 << 20;
        std::string text = "(larger than a consent record)";
        if (std::filesystem::file_size(file, ec) <= kMaxBytes && !ec) {
            std::ifstream in(file, std::ios::binary);
            std::ostringstream read;
            read << in.rdbuf();
            text = read.str();
        }
        if (!store.SetConsentRecord(text)) return; // keep the file for a later run
    }
    std::filesystem::remove(file, ec);
}

} // namespace

void RegisterAllComponents(engine::Registry& registry) {
    engine::RegisterAudioComponents(registry);
    engine::RegisterAnimationComponents(registry);
    engine::RegisterWidgetComponents(registry);
    engine::RegisterCameraComponents(registry);
    engine::RegisterPhysicsComponents(registry);
    engine::RegisterInputComponents(registry);
    engine::RegisterViewComponents(registry);
    RegisterFrontendComponents(registry);
    RegisterAdsComponents(registry);
    RegisterServicesComponents(registry);
    RegisterLevelsComponents(registry);
    RegisterCharactersComponents(registry);
}

void InstallServices(engine::World& world, const GameOptions& options,
                     const std::filesystem::path& dataFolder) {
    engine::InstallInput(world);
    engine::InstallPhysics(world);
    engine::InstallAudio(world, std::filesystem::path(options.assetsDir) / "audio");
    engine::DeviceSettings device = world.Platform().Device();
    if (options.memoryMB) device.systemMemoryMB = *options.memoryMB;
    if (options.mobile) device.mobilePlatform = *options.mobile;
    engine::InstallApp(world, device);
    InstallPlayerHooks(world);

    engine::AdSimSettings adSim;
    if (auto profile = engine::AdSimProfile(options.adsSimFile)) {
        adSim = std::move(*profile);
    } else if (!options.adsSimFile.empty()) {
        auto loaded = engine::LoadAdSimSettings(options.adsSimFile, adSim);
        if (!loaded.settings) {
            world.Fail(loaded.error);
            return;
        }
        adSim = std::move(*loaded.settings);
    }
    // The consent decision lives in the progress file (unless the settings name a file of its own), so a
    // second run is a returning user and two progress files in one folder do not share it. An earlier
    // version's file beside the store is folded in once.
    if (!dataFolder.empty() && adSim.consent.storagePath.empty())
        FoldInConsentFile(world, dataFolder / kConsentFileName);
    // --seed, when given, replaces the settings file's seed.
    if (options.seed) adSim.seed = *options.seed;
    engine::InstallSdkServices(world, adSim);
    auto& pilot = world.AddSystem<LevelPilot>(options.assetsDir);
    pilot.SetActive(options.autopilot);
    pilot.SetCautious(options.cautious);
}

void RegisterScriptVerbs(engine::ScriptRunner& script) {
    engine::RegisterWidgetScriptVerbs(script);
    engine::RegisterInputScriptVerbs(script);
    engine::RegisterPhysicsScriptVerbs(script);
    engine::RegisterAdsScriptVerbs(script);
    // {"do": "autopilot"} hands every gameplay scene from now on to the autopilot; "on": false takes it back;
    // "cautious": true makes it drive like a careful new player.
    script.AddStep<AutopilotStepFields>(
        "autopilot", [](engine::World& world, const AutopilotStepFields& step, std::string& error) {
            auto* pilot = world.GetSystem<LevelPilot>();
            if (!pilot) {
                error = "no autopilot in this world";
                return false;
            }
            pilot->SetActive(step.on.value_or(true));
            if (step.cautious) pilot->SetCautious(*step.cautious);
            return true;
        });
}

} // namespace app
