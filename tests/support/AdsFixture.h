#pragma once

#include "ads/AdmobManager.h"
#include "ads/AdsController.h"
#include "ads/Register.h"
#include "engine/audio/Audio.h"
#include "engine/device/App.h"
#include "engine/sim/SdkServices.h"
#include "engine/sim/SimAdNetwork.h"
#include "engine/store/Store.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/ui/Widgets.h"
#include "services/Register.h"
#include "support/WorldFixture.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testing_support {

/// How the ad layer of a test scene is set up.
struct AdLayerOptions {
    bool testMode = true;
    bool debugMode = true;
    int banners = 3;
    int interstitials = 1;
    int rewarded = 1;
    int rewardedInterstitials = 1;
    /// Real ids of every record, before trimming.
    std::string realId = "  ca-app-pub-1234/5678\t";
    bool lowEndGate = false;
    int minRamGB = 1;
    std::vector<int> adPriority = {0};
    nlohmann::json loading = nlohmann::json::object();
    /// More root objects after the ad layer.
    nlohmann::json extraObjects = nlohmann::json::array();
};

/// A world with the saved progress store, the simulated SDK services and the ad layer of the boot scene.
/// Tests change `sim` (and `memoryMB`) before Boot().
class AdsFixture : public WorldFixture {
public:
    engine::AdSimSettings sim;
    int memoryMB = 4096;
    std::unique_ptr<engine::Store> store;
    engine::SdkServices* services = nullptr;

    AdsFixture() {
        // Every ad path in one go unless a test says otherwise: consent not required, quick loads.
        sim.consent.formRequired = false;
        sim.init.latency = 0.25;
        for (auto& kind : sim.kinds)
            kind.latency = 0.5;
        sim.fullScreen.displaySeconds = 3.0;
    }

    ~AdsFixture() override {
        Reset();
        if (!m_consentFile.empty()) std::remove(m_consentFile.c_str());
    }

    /// Ends the world as the game does: objects first, then the store, then the world.
    void Reset() {
        m_parsed.clear();
        if (world) world->Shutdown();
        store.reset();
        world.reset();
        services = nullptr;
    }

    void Install() {
        Reset();
        engine::RegisterWidgetComponents(registry);
        engine::RegisterAudioComponents(registry);
        RegisterAdsComponents(registry);
        RegisterServicesComponents(registry);
        MakeWorld();
        store = engine::Store::InMemory(world->Log(), &world->Trace());
        world->SetStore(store.get());
        engine::InstallApp(*world, {memoryMB, true});
        services = &engine::InstallSdkServices(*world, sim);
    }

    static nlohmann::json AdLayerObject(const AdLayerOptions& o) {
        using nlohmann::json;
        auto records = [&](int n) {
            json list = json::array();
            for (int i = 0; i < n; ++i)
                list.push_back({{"ANDROID", o.realId}, {"IOS", "ios"}});
            return list;
        };
        json banners = json::array();
        for (int i = 0; i < o.banners; ++i) {
            banners.push_back({{"ANDROID", o.realId}, {"IOS", "ios"}, {"_AdPosition", 1}, {"adSize", 0}});
        }
        json loading = {{"_Timer_Panel", "AdsManager/Canvas/Timer_Panel"},
                        {"_BackGround", "AdsManager/Canvas/Timer_Panel/BackGround"},
                        {"_CountdownDisplay", "AdsManager/Canvas/Timer_Panel/Integer/Display"},
                        {"LoadingType_Integer", "AdsManager/Canvas/Timer_Panel/Integer"},
                        {"LoadingType_Bar", "AdsManager/Canvas/Timer_Panel/Bar"},
                        {"Loading_Bar", "AdsManager/Canvas/Timer_Panel/Bar/Slider"}};
        loading.update(o.loading);
        auto node = [](const char* name, json children = json::array(), json components = json::array()) {
            return json{{"name", name}, {"children", children}, {"components", components}};
        };
        json bar = node("Bar", json::array({node("Slider", json::array(), {{{"type", "Slider"}}})}));
        bar["active"] = false;
        json background = node("BackGround");
        background["active"] = false;
        // The backdrop lives inside the panel, so closing the panel hides it too.
        json panel = node("Timer_Panel", {background,
                                          node("Integer", json::array({node("Display", json::array(),
                                                                            {{{"type", "Text"}}})})),
                                          bar});
        json canvas = node("Canvas", json::array({panel}));
        return {{"name", "AdsManager"},
                {"components",
                 {{{"type", "AdsController"},
                   {"TestMode", o.testMode},
                   {"DebugMode", o.debugMode},
                   {"_admobManager", "AdsManager"},
                   {"adPriority", o.adPriority},
                   {"_LoadingAdStuff", loading}},
                  {{"type", "AdmobManager"},
                   {"_TestMode", !o.testMode}, // the controller's TestMode must win
                   {"StopShowingAdsOnLowEndDevices", o.lowEndGate},
                   {"minRamSize_GB", o.minRamGB},
                   {"_BannerAdUnit", banners},
                   {"_InterstitialAdUnit", records(o.interstitials)},
                   {"_RewardedAdUnit", records(o.rewarded)},
                   {"_RewardedInterstitalAdUnit", records(o.rewardedInterstitials)},
                   {"_AppOpenAdUnit", {{"ANDROID", o.realId}, {"IOS", "ios"}}}}}},
                {"children", json::array({canvas})}};
    }

    /// Installs the services (if not yet) and loads the ad layer as the boot scene (build index 0).
    void Boot(const AdLayerOptions& options = {}) {
        if (!world) Install();
        nlohmann::json scene = {{"objects", nlohmann::json::array({AdLayerObject(options)})}};
        for (const auto& extra : options.extraObjects)
            scene["objects"].push_back(extra);
        ASSERT_EQ(LoadText(scene.dump()), "");
    }

    /// Makes the consent module start with consent given by an earlier run (a file of its own storage).
    void StoreConsent() {
        const std::string path = ::testing::TempDir() + "busline-consent-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json";
        std::ofstream(path) << R"({"status":"obtained","decision":"given","privacyOptions":"required"})";
        sim.consent.storagePath = path;
        m_consentFile = path;
    }

    /// Loads a scene of its own after the boot scene; the ad layer is kept across the load.
    void LoadMenu(int buildIndex = 1) {
        engine::SceneData data{"Menu", "Menu.json", R"({"objects": [{"name": "MenuRoot"}]})"};
        ASSERT_TRUE(world->LoadSceneData(data, buildIndex));
    }

    AdsController& Controller() { return *world->Find("AdsManager")->GetComponent<AdsController>(); }
    AdmobManager& Manager() { return *world->Find("AdsManager")->GetComponent<AdmobManager>(); }
    engine::SimAdNetwork& Net() { return services->SimAds(); }
    std::string CountdownText() {
        return world->Find("AdsManager/Canvas/Timer_Panel/Integer/Display")
            ->GetComponent<engine::Text>()
            ->GetText();
    }
    float LoadingBarValue() {
        return world->Find("AdsManager/Canvas/Timer_Panel/Bar/Slider")
            ->GetComponent<engine::Slider>()
            ->Value();
    }

    /// Every trace event so far, parsed once.
    const std::vector<nlohmann::json>& Parsed() const {
        const auto& lines = world->Trace().Lines();
        if (lines.size() < m_parsed.size()) m_parsed.clear();
        for (std::size_t i = m_parsed.size(); i < lines.size(); ++i)
            m_parsed.push_back(nlohmann::json::parse(lines[i]));
        return m_parsed;
    }

    /// Messages of the log lines at `level`, in order.
    std::vector<std::string> LogLines(const std::string& level = "error") const {
        std::vector<std::string> out;
        for (const auto& e : Parsed()) {
            if (e["kind"] != "log") continue;
            if (e["level"] == level) out.push_back(e["msg"].get<std::string>());
        }
        return out;
    }
    bool Logged(const std::string& line, const std::string& level = "error") const {
        for (const auto& l : LogLines(level)) {
            if (l == line) return true;
        }
        return false;
    }
    /// "ads" events whose fields include every field of `match`.
    std::vector<nlohmann::json> AdEvents(const nlohmann::json& match) const {
        std::vector<nlohmann::json> out;
        for (auto& e : Parsed()) {
            if (e["kind"] != "ads") continue;
            bool all = true;
            for (const auto& [key, value] : match.items())
                all = all && e.contains(key) && e[key] == value;
            if (all) out.push_back(e);
        }
        return out;
    }
    std::size_t Loads(const std::string& kind) const {
        return AdEvents({{"call", "load"}, {"ad", kind}}).size();
    }
    void ClearTrace() {
        world->Trace().ClearLines();
        m_parsed.clear();
    }
    std::size_t Count(const std::string& line) const {
        std::size_t n = 0;
        for (const auto& l : LogLines())
            n += l == line;
        return n;
    }

private:
    std::string m_consentFile;
    mutable std::vector<nlohmann::json> m_parsed;

public:
    /// Steps until rewarded, interstitial and rewarded-interstitial slot 0 are filled.
    void WaitForSlots(double maxSeconds = 15) {
        ASSERT_TRUE(RunUntil(
            [&] {
                auto& m = Manager();
                auto filled = [](const auto& slots) { return !slots.empty() && slots[0]; };
                return filled(m._interstitialAd) && filled(m._rewardedAd) &&
                       filled(m._rewardedInterstitialAd);
            },
            maxSeconds));
    }
};

} // namespace testing_support
