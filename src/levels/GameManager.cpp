/*
 * Runs a level from scene start to its outcome. Start reads the stored level and bus indices,
 * places the bus and launches LevelsFn, which plays the intro or goes straight to the driving
 * overlay. SkipFn ends an intro once, whether the timer or an ad reward gets there first.
 * Ins_CLose arms the clock and SetEngine gives the bus to the player, while Update counts down
 * until ShowTime reports a time-out to GamePlay. Once GamePlay has an outcome, Update stops the
 * clock and holds the bus.
 */
#include "levels/GameManager.h"

#include "ads/AdsController.h"
#include "characters/PassengerAI.h"
#include "characters/SoundControls.h"
#include "engine/core/Action.h"
#include "engine/core/World.h"
#include "engine/physics/Vehicle.h"
#include "engine/view/Minimap.h"
#include "levels/BoxCollision.h"
#include "levels/GamePlay.h"
#include "progress/SavedProgress.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

constexpr double kSkipButtonDelay = 5;

// Gives null for an index out of range as well as for an empty entry, so callers need one test.
// The sign is tested before the cast, which would turn -1 into a huge index.
template <class T> T* At(const std::vector<engine::Ref<T>>& list, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
    return list[static_cast<std::size_t>(index)].get();
}

void SetVolume(const engine::Ref<engine::AudioSource>& source, float volume) {
    if (auto* s = source.get()) s->SetVolume(volume);
}

/// A designer list must be long enough and every entry the game reads must be filled.
template <class T>
bool CheckEntries(const std::vector<engine::Ref<T>>& list, int needed, const char* field,
                  std::string& error) {
    // Only the first `needed` entries count: extra ones may be empty, and a need of 0 accepts an
    // empty list.
    if (list.size() < static_cast<std::size_t>(needed)) {
        error = std::string("field \"") + field + "\" has " + std::to_string(list.size()) + " entries, " +
                std::to_string(needed) + " needed";
        return false;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(needed); ++i) {
        if (list[i]) continue;
        error = std::string("field \"") + field + "\" entry " + std::to_string(i) + " is empty";
        return false;
    }
    return true;
}

} // namespace

bool GameManager::Validate(std::string& error) {
    using progress::kBusCount;
    using progress::kLevelCount;
    // Every intro cut-scene the levels name must be there.
    int cutScenes = 0;
    // The highest index named sets how many cut-scenes are needed: rows naming 0, 2 and 4 need
    // five entries, 1 and 3 included. No rows need none.
    for (const LevelIntro& intro : Intros) {
        if (intro.cutScene < 0 || intro.cutScene >= 1000) {
            error = "field \"Intros\": cut-scene " + std::to_string(intro.cutScene) + " is out of range";
            return false;
        }
        cutScenes = std::max(cutScenes, intro.cutScene + 1);
    }
    if (information.size() < static_cast<std::size_t>(kLevelCount)) {
        error = "field \"information\" has " + std::to_string(information.size()) + " entries, " +
                std::to_string(kLevelCount) + " needed";
        return false;
    }
    // Stops at the first list that fails, so `error` describes that one alone.
    return CheckEntries(Levels, kLevelCount, "Levels", error) &&
           CheckEntries(StartingPoint, kLevelCount, "StartingPoint", error) &&
           CheckEntries(Buses, kBusCount, "Buses", error) &&
           CheckEntries(Bus_Fires, kBusCount, "Bus_Fires", error) &&
           CheckEntries(CutSceneslevels, cutScenes, "CutSceneslevels", error) &&
           CheckEntries(LevelProbs, cutScenes, "LevelProbs", error);
}

void GameManager::Start() {
    Stop = true;
    // The first manager keeps the instance. The callback holds a reference rather than a bare
    // `this`, so it can answer "no bus" once the manager no longer resolves.
    if (!_Instance) {
        _Instance = this;
        PassengerAI::DrivenBus = [manager = engine::Ref<GameManager>(this)]() -> std::optional<int> {
            if (const GameManager* m = manager.get()) return m->busno;
            return std::nullopt;
        };
    }
    levelno = progress::StoredIndex(*this, progress::kLevels, progress::kLevelCount);
    busno = progress::StoredIndex(*this, progress::kBus, progress::kBusCount);
    // Splits the countdown for the clock: 150 seconds become 2 and 30, and a negative entry counts
    // as 0. A level beyond the list keeps the minutes and seconds set in the scene.
    if (levelno >= 0 && static_cast<std::size_t>(levelno) < Countdowns.size()) {
        const int seconds = std::max(0, Countdowns[static_cast<std::size_t>(levelno)]);
        m_startingMinutes = seconds / 60;
        m_seconds = seconds % 60;
    }
    // Levels alternate between two tracks: even indices play GP_1, odd ones GP_2.
    if (auto* music = (levelno % 2 != 0 ? GP_2 : GP_1).get()) music->Play();

    // All levels are hidden first, so whatever the scene left visible, just the stored one shows.
    for (const auto& level : Levels)
        SetActive(level, false);
    SetActive(Drive_cavs, false);
    if (levelno == CutSceneLevel) StartRoutine(CutSceneDelay(), "CutSceneDelay");
    if (auto* level = At(Levels, levelno)) level->SetActive(true);

    bus = At(Buses, busno);
    if (auto* b = bus.get()) {
        if (auto* minimap = World().FindObjectOfType<engine::Minimap>()) minimap->SetTarget(b);
        // The bus is posed before it is activated, so it first appears at the starting point.
        if (auto* start = At(StartingPoint, levelno)) b->SetPose(start->Position(), start->Rotation());
        b->SetActive(true);
    }

    StartRoutine(LevelsFn(), "LevelsFn");
    SetActive(Environment, true);
}

engine::Routine GameManager::LevelsFn() {
    const LevelIntro* intro = nullptr;
    // There is no break, so when two rows name the same level the last one wins.
    for (const LevelIntro& row : Intros) {
        if (row.level == levelno) intro = &row;
    }
    if (!intro) {
        // A level without a cut-scene goes straight to the driving overlay.
        if (levelno >= 0 && static_cast<std::size_t>(levelno) < Levels.size()) MyLevelsRunMethod();
        co_return;
    }
    // Copied: the list may change while the routine waits.
    const LevelIntro row = *intro;
    // From here `intro` points at the copy, which lives in the routine's own frame and stays valid
    // across the waits below.
    intro = &row;

    SetActive(DriveCamera, false);
    SetActive(Instructon_Panel, false);
    SetActive(Controllerbuttons, false);
    if (auto* props = At(LevelProbs, intro->cutScene)) props->SetActive(false);
    if (auto* cutScene = At(CutSceneslevels, intro->cutScene)) cutScene->SetActive(true);
    co_await engine::WaitSeconds(kSkipButtonDelay);
    SetActive(Skipbutton, true);
    // With autoSkipAfter at 12, the intro ends by itself 17 seconds after it began, or 22 with
    // driverFirst.
    co_await engine::WaitSeconds(intro->autoSkipAfter);
    if (intro->driverFirst) {
        if (auto* station = BoxCollision::_Instance.get()) SetActive(station->Driver, true);
        co_await engine::WaitSeconds(kSkipButtonDelay);
    }
    // A player who has already skipped gets no interstitial here, and the SkipFn call below then
    // does nothing.
    if (auto* ads = AdsController::Instance.get(); ads && !isskipped) ads->ShowInterstitialAd_Admob();
    SkipFn();
}

// Runs beside LevelsFn, on its own timing: the text shows from second 8 to 13, and the driving
// camera returns at 16.
engine::Routine GameManager::CutSceneDelay() {
    SetActive(cutscenecamera, true);
    SetActive(DriveCamera, false);
    SetActive(Instructon_Panel, false);
    co_await engine::WaitSeconds(8);
    SetActive(Cutscenetext, true);
    co_await engine::WaitSeconds(5);
    SetActive(Cutscenetext, false);
    co_await engine::WaitSeconds(3);
    SetActive(cutscenecamera, false);
    SetActive(DriveCamera, true);
    SetActive(Instructon_Panel, true);
    SetActive(CutSceneL10, false);
}

void GameManager::SkipFn() {
    // LevelsFn calls this even after an earlier skip. Without the test, the start-engine button
    // could come back while the player is already driving.
    if (isskipped) return;
    SetActive(Instructon_Panel, true);
    SetActive(Skipbutton, false);
    SetActive(StartEngineButton, true);
    SetActive(DriveCamera, true);
    for (const auto& props : LevelProbs)
        SetActive(props, true);
    for (const auto& cutScene : CutSceneslevels)
        SetActive(cutScene, false);
    // In a scene without cut-scenes, neither the greeting nor the driver appears.
    if (!CutSceneslevels.empty()) {
        if (auto* sounds = SoundControls::instance.get()) sounds->HeyCaptainSound();
        if (auto* station = BoxCollision::_Instance.get()) SetActive(station->Driver, true);
    }
    isskipped = true;
}

// The skip is handed over as a callback, so the intro keeps running until the ad service calls it.
// Without an ads controller nothing happens.
void GameManager::SkipAD() {
    if (auto* ads = AdsController::Instance.get()) {
        ads->ShowRewardedInterstitialAd_Admob(engine::Action::Bind(*this, &GameManager::SkipFn));
    }
}

void GameManager::MyLevelsRunMethod() {
    SetActive(Drive_cavs, true);
    SetActive(StartEngineButton, true);
}

// Needs the bus chosen in Start. The music drops to a fifth under the starting sound, and
// StartEngineSoundDelay restores it after 3 seconds.
void GameManager::SetEngine() {
    if (auto* b = bus.get()) {
        if (auto* vehicle = b->GetComponent<engine::VehicleController>()) {
            vehicle->StartEngine();
            vehicle->SetAcceptInput(true);
        }
    }
    SetActive(StartEngineButton, false);
    SetActive(Controllerbuttons, true);
    if (auto* s = StartEngineSound.get()) s->Play();
    SetVolume(GP_1, 0.2f);
    SetVolume(GP_2, 0.2f);
    Schedule("StartEngineSoundDelay", 3);
}

void GameManager::HoldBus() {
    if (auto* b = bus.get()) {
        if (auto* vehicle = b->GetComponent<engine::VehicleController>()) vehicle->SetAcceptInput(false);
    }
}

void GameManager::StartEngineSoundDelay() {
    if (auto* s = StartEngineSound.get()) s->Stop();
    SetVolume(GP_1, 1);
    SetVolume(GP_2, 1);
}

void GameManager::Ins_CLose() {
    SetActive(Instructon_Panel, false);
    SetActive(Drive_cavs, true);
    // Takes up the split made in Start: 2 and 30 give 150 seconds. Update overwrites both parts as
    // it counts, so a second call at 95.7 seconds left goes on from 95.
    m_leftTime = static_cast<float>(m_startingMinutes * 60 + m_seconds);
    m_startTimer = true;
}

void GameManager::BusSound(bool Play) {
    auto* engineSound = BusEngine.get();
    if (!engineSound) return;
    if (Play) {
        engineSound->Stop();
    } else {
        engineSound->Play();
    }
}

void GameManager::PointerDown() {
    lights = true;
}
void GameManager::PointerUp() {
    lights = false;
}

void GameManager::AI_EndingPoint() {
    StartRoutine(EndingPointDelay(), "AI_EndingPoint");
}

// Should the level be won during the wait, FailWith leaves that outcome alone.
engine::Routine GameManager::EndingPointDelay() {
    co_await engine::WaitSeconds(0.5);
    if (auto* gameplay = GamePlay::_Instance.get()) gameplay->FailWith(FailCause::Rival);
}

void GameManager::Update() {
    // The pointer handlers just set the flag. The lights and the reverse sound follow it here,
    // every frame.
    if (auto* station = BoxCollision::_Instance.get()) SetActive(station->Lights, lights);
    SetActive(ReverseSound, lights);

    if (auto* text = instructiontext.get()) {
        if (levelno >= 0 && static_cast<std::size_t>(levelno) < information.size()) {
            text->SetText(information[static_cast<std::size_t>(levelno)]);
        }
    }

    // Once the level is decided its clock stops, so a time-out can never fail a won level later, and the
    // bus stays out of the player's hands (also when the engine is started after the outcome).
    if (GamePlay::LevelDecided()) {
        m_startTimer = false;
        HoldBus();
    }
    FollowEngine();
    // The subtraction may cross zero, and ShowTime sees that in the same frame. Afterwards this
    // test fails, so the time-out is not reached again. With 89.5 seconds left the parts are 1 and
    // 29.
    if (m_startTimer && m_leftTime > 0) {
        m_leftTime -= static_cast<float>(World().Time().deltaTime);
        m_startingMinutes = static_cast<int>(std::floor(m_leftTime / 60));
        m_seconds = static_cast<int>(std::floor(std::fmod(m_leftTime, 60.0f)));
        ShowTime();
    }
}

// The engine note climbs with road speed and swells under throttle, as a diesel's revs and load do; at
// rest it is the recorded idle, a little quieter.
void GameManager::FollowEngine() {
    auto* sound = BusEngine.get();
    if (!sound || !sound->IsPlaying()) return;
    auto* b = bus.get();
    const auto* vehicle = b ? b->GetComponent<engine::VehicleController>() : nullptr;
    if (!vehicle) return;
    // The absolute value makes reversing count as speed, and the floor of 1 avoids dividing by a
    // zero top speed. Revs may pass the top speed by a fifth at most.
    const float revs = std::min(1.2f, std::abs(vehicle->SpeedKmh()) / std::max(1.0f, vehicle->topSpeed));
    const float load = vehicle->EngineRunning() ? std::clamp(vehicle->Applied().throttle, 0.0f, 1.0f) : 0.0f;
    // At 60 km/h of a possible 100 with half throttle, revs are 0.6 and load 0.5, giving 0.82 and
    // 1.59. At rest with no throttle the values are 0.6 and 1.
    sound->SetExpression(0.6f + 0.2f * revs + 0.2f * load, 1.0f + 0.9f * revs + 0.1f * load);
}

void GameManager::ShowTime() {
    auto* label = m_timerLabel.get();
    if (m_leftTime > 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%02d:%02d", m_startingMinutes, m_seconds);
        if (label) label->SetText(text);
        return;
    }
    if (label) label->SetText("00 : 00");
    m_startTimer = false;
    // Stop is set in Start and cleared here, so one scene reports at most one time-out.
    if (Stop) {
        Stop = false;
        if (auto* gameplay = GamePlay::_Instance.get()) gameplay->FailWith(FailCause::TimeOut);
    }
}
