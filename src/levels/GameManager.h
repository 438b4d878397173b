#pragma once

#include "engine/audio/Audio.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Routine.h"
#include "engine/ui/Text.h"
#include "engine/view/Animator.h"

#include <string>
#include <vector>

/// One level's intro: which cut-scene plays and how long it runs after the skip button shows.
struct LevelIntro {
    int level = -1;
    int cutScene = 0;
    float autoSkipAfter = 0;
    /// Shows the driver, then waits a further skip-button delay.
    bool driverFirst = false;

    template <class V> static void Visit(V& v) {
        v.Field("level", &LevelIntro::level);
        v.Field("cutScene", &LevelIntro::cutScene);
        v.Field("autoSkipAfter", &LevelIntro::autoSkipAfter);
        v.Field("driverFirst", &LevelIntro::driverFirst);
    }
};

/// The level manager of the gameplay scene: shows the stored level with the stored bus on its starting
/// point, plays the level's intro, runs the countdown and fails the level when it runs out. Also owns the
/// start-engine button, the music, the engine sound and the lights-and-reverse control.
class GameManager : public engine::Component {
public:
    using Object = engine::Ref<engine::GameObject>;
    using Sound = engine::Ref<engine::AudioSource>;

    inline static engine::Ref<GameManager> _Instance;

    std::vector<Object> Levels;
    std::vector<Object> StartingPoint;
    std::vector<Object> Buses;
    int levelno = 0;
    int busno = 0;
    Object bus;
    std::vector<std::string> information;
    engine::Ref<engine::Text> instructiontext;
    Object DriveCamera;
    Object cutscenecamera;
    Object Cutscenetext;
    Object CutSceneL10;
    Object Instructon_Panel;
    Object Drive_cavs;
    Sound GP_1;
    Sound GP_2;
    engine::Ref<engine::Text> m_timerLabel;
    int m_startingMinutes = 1;
    int m_seconds = 0;
    float m_leftTime = 0;
    /// The countdown is running. Static, so it outlives a scene load; it does nothing until
    /// `Ins_CLose` sets `m_leftTime` again.
    inline static bool m_startTimer = false;
    bool Stop = false;
    std::vector<Object> Bus_Fires;
    Object Controllerbuttons;
    Sound BusEngine;
    std::vector<Object> CutSceneslevels;
    std::vector<Object> LevelProbs;
    engine::Ref<engine::Animator> Barrior;
    Object Environment;
    Object Skipbutton;
    Object StartEngineButton;
    bool isskipped = false;
    Sound StartEngineSound;
    Object ReverseSound;
    bool lights = false;
    /// From the level files: the levels with an intro cut-scene, each level's countdown in seconds, and the
    /// level whose cut-scene (`CutSceneL10`) plays as it is shown (-1: none).
    std::vector<LevelIntro> Intros;
    std::vector<int> Countdowns;
    int CutSceneLevel = -1;

    template <class V> static void Visit(V& v) {
        v.Field("Levels", &GameManager::Levels);
        v.Field("StartingPoint", &GameManager::StartingPoint);
        v.Field("Buses", &GameManager::Buses);
        v.Field("levelno", &GameManager::levelno);
        v.Field("busno", &GameManager::busno);
        v.Field("bus", &GameManager::bus);
        v.Field("information", &GameManager::information);
        v.Field("instructiontext", &GameManager::instructiontext);
        v.Field("DriveCamera", &GameManager::DriveCamera);
        v.Field("cutscenecamera", &GameManager::cutscenecamera);
        v.Field("Cutscenetext", &GameManager::Cutscenetext);
        v.Field("CutSceneL10", &GameManager::CutSceneL10);
        v.Field("Instructon_Panel", &GameManager::Instructon_Panel);
        v.Field("Drive_cavs", &GameManager::Drive_cavs);
        v.Field("GP_1", &GameManager::GP_1);
        v.Field("GP_2", &GameManager::GP_2);
        v.Field("m_timerLabel", &GameManager::m_timerLabel);
        v.Field("m_startingMinutes", &GameManager::m_startingMinutes);
        v.Field("m_seconds", &GameManager::m_seconds);
        v.Field("m_leftTime", &GameManager::m_leftTime);
        v.Field("Stop", &GameManager::Stop);
        v.Field("Bus_Fires", &GameManager::Bus_Fires);
        v.Field("Controllerbuttons", &GameManager::Controllerbuttons);
        v.Field("BusEngine", &GameManager::BusEngine);
        v.Field("CutSceneslevels", &GameManager::CutSceneslevels);
        v.Field("LevelProbs", &GameManager::LevelProbs);
        v.Field("Barrior", &GameManager::Barrior);
        v.Field("Environment", &GameManager::Environment);
        v.Field("Skipbutton", &GameManager::Skipbutton);
        v.Field("StartEngineButton", &GameManager::StartEngineButton);
        v.Field("isskipped", &GameManager::isskipped);
        v.Field("StartEngineSound", &GameManager::StartEngineSound);
        v.Field("ReverseSound", &GameManager::ReverseSound);
        v.Field("lights", &GameManager::lights);
        v.Field("Intros", &GameManager::Intros);
        v.Field("Countdowns", &GameManager::Countdowns);
        v.Field("CutSceneLevel", &GameManager::CutSceneLevel);
        v.Op("Ins_CLose", &GameManager::Ins_CLose);
        v.Op("SetEngine", &GameManager::SetEngine);
        v.Op("StartEngineSoundDelay", &GameManager::StartEngineSoundDelay);
        v.Op("SkipFn", &GameManager::SkipFn);
        v.Op("SkipAD", &GameManager::SkipAD);
        v.Op("MyLevelsRunMethod", &GameManager::MyLevelsRunMethod);
        v.Op("BusSound", &GameManager::BusSound);
        v.Op("PointerDown", &GameManager::PointerDown);
        v.Op("PointerUp", &GameManager::PointerUp);
        v.Op("AI_EndingPoint", &GameManager::AI_EndingPoint);
    }

    /// Designer arrays must cover every level, every bus and the five intro cut-scenes.
    bool Validate(std::string& error) override;
    void Start() override;
    void Update() override;

    /// Closes the instruction panel and starts the countdown.
    void Ins_CLose();
    /// Starts the bus engine and hands the bus to the player.
    void SetEngine();
    /// Takes the player's input away from the bus, which then coasts to a stop (the level is decided).
    void HoldBus();
    /// Ends the engine-start sound and brings the music back up.
    void StartEngineSoundDelay();
    /// Ends the intro: instruction panel, start-engine button, driving camera, props back.
    void SkipFn();
    /// Skips the intro as the reward of a rewarded interstitial.
    void SkipAD();
    /// Shows the driving controls overlay and the start-engine button.
    void MyLevelsRunMethod();
    /// `Play` true stops the engine sound, false starts it.
    void BusSound(bool Play);
    void PointerDown();
    void PointerUp();
    /// Fails the level half a second later.
    void AI_EndingPoint();

private:
    engine::Routine LevelsFn();
    engine::Routine CutSceneDelay();
    engine::Routine EndingPointDelay();
    void ShowTime();
    void FollowEngine();
};
