#pragma once

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

#include <cstdint>
#include <string>

/// What ended a failed level, for the fail panel to name.
enum class FailCause : std::uint8_t { Unknown, TimeOut, Mine, FailZone, PowerMeter, SolidFail, Rival };

/// The screens that end or interrupt a level: complete, fail, pause and settings. Decides the outcome once,
/// records progress on completion, and asks for ads and sends an analytics event at each moment.
class GamePlay : public engine::Component {
public:
    using Object = engine::Ref<engine::GameObject>;

    inline static engine::Ref<GamePlay> _Instance;

    Object Complet_Pannel;
    Object pausePannel;
    Object FailPannel;
    Object PickupPannel;
    Object SettingPanel;
    bool iscomplete = false;
    bool isfail = false;
    int levelno = 0;
    /// Why the level failed: set by the first fail that shows the panel, Unknown while undecided or when
    /// the caller did not say.
    FailCause failCause = FailCause::Unknown;

    template <class V> static void Visit(V& v) {
        v.Field("Complet_Pannel", &GamePlay::Complet_Pannel);
        v.Field("pausePannel", &GamePlay::pausePannel);
        v.Field("FailPannel", &GamePlay::FailPannel);
        v.Field("PickupPannel", &GamePlay::PickupPannel);
        v.Field("SettingPanel", &GamePlay::SettingPanel);
        v.Field("iscomplete", &GamePlay::iscomplete);
        v.Field("isfail", &GamePlay::isfail);
        v.Field("levelno", &GamePlay::levelno);
        v.Op("CompleteFun", &GamePlay::CompleteFun);
        v.Op("FailFun", &GamePlay::FailFun);
        v.Op("PauseFun", &GamePlay::PauseFun);
        v.Op("GameplayFun", &GamePlay::GameplayFun);
        v.Op("SoundOff", &GamePlay::SoundOff);
        v.Op("SoundOn", &GamePlay::SoundOn);
        v.Op("Next", &GamePlay::Next);
    }

    void Start() override;
    void OnDestroy() override;

    /// Whether the level of the running gameplay scene has been completed or failed.
    static bool LevelDecided() {
        const GamePlay* screens = _Instance.get();
        return screens && (screens->iscomplete || screens->isfail);
    }

    /// Completes the level, unless it already ended.
    void CompleteFun();
    /// Fails the level unless it is complete; a second fail repeats only the ads and the event.
    void FailFun();
    /// FailFun, naming why for the fail panel when this call is the one that fails the level.
    void FailWith(FailCause cause);
    /// Shows the pause panel and stops game time and all audio until "Resume".
    void PauseFun();
    /// One entry for the "Home", "Resume", "Restart", "Controls" and "Select" buttons.
    void GameplayFun(std::string btn_name);
    /// Pause and resume all audio of the application; not saved.
    void SoundOff();
    void SoundOn();
    /// Goes on to the next level through the menu scene.
    void Next();

private:
    /// Gives back the time scale and the sound choice found at the pause.
    void EndPause();

    bool m_paused = false;
    double m_scaleBeforePause = 1;
    bool m_soundOffBeforePause = false;
};
