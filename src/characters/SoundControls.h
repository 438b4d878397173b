/*
 * Gathers the scene's audio sources in one component and exposes them in two ways. Visit publishes
 * the source references as fields, and most of them also get an operation that restarts the
 * source. Callers reach the component through the static instance, which is filled in Awake, so it
 * is not to be relied on before that.
 */
#pragma once

#include "engine/audio/Audio.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h" // Ref<AudioSource> fields need FindComponentOn

/// The gameplay scene's announcements, driver instructions, crowd noises and jingles: one source per
/// sound and one operation per voice line, so level code can play a line by name.
class SoundControls : public engine::Component {
public:
    using Source = engine::Ref<engine::AudioSource>;

    // Shared by the whole program and a reference, not an owner's pointer: check it before use.
    inline static engine::Ref<SoundControls> instance;

    Source HeyCaptain;
    Source DearPassengers;
    Source AttentionPlease;
    Source ExcellentRide;
    Source PeopleCrowd;
    Source LetsGo;
    Source ParkSound;
    // WinSound and FailSound have no operation in this class; code that wants them played goes
    // through the field.
    Source WinSound;
    Source FailSound;
    Source PeopleWalk;
    Source TurnLeft;
    Source TurnRight;
    Source GoStraight;

    template <class V> static void Visit(V& v) {
        v.Field("HeyCaptain", &SoundControls::HeyCaptain);
        v.Field("DearPassengers", &SoundControls::DearPassengers);
        v.Field("AttentionPlease", &SoundControls::AttentionPlease);
        v.Field("ExcellentRide", &SoundControls::ExcellentRide);
        v.Field("PeopleCrowd", &SoundControls::PeopleCrowd);
        v.Field("LetsGo", &SoundControls::LetsGo);
        v.Field("ParkSound", &SoundControls::ParkSound);
        v.Field("WinSound", &SoundControls::WinSound);
        v.Field("FailSound", &SoundControls::FailSound);
        v.Field("PeopleWalk", &SoundControls::PeopleWalk);
        v.Field("TurnLeft", &SoundControls::TurnLeft);
        v.Field("TurnRight", &SoundControls::TurnRight);
        v.Field("GoStraight", &SoundControls::GoStraight);
        // The text is the name callers use, so its spelling and case matter: peopleWalkSound and
        // TurnleftSound differ in style from their neighbours, and ParkSoundVM plays the ParkSound
        // field. Keep text and callers in step when renaming.
        v.Op("HeyCaptainSound", &SoundControls::HeyCaptainSound);
        v.Op("DearPassengersSound", &SoundControls::DearPassengersSound);
        v.Op("AttentionPleaseSound", &SoundControls::AttentionPleaseSound);
        v.Op("ExcellentRideSound", &SoundControls::ExcellentRideSound);
        v.Op("PeopleCrowdSound", &SoundControls::PeopleCrowdSound);
        v.Op("LetsGoSound", &SoundControls::LetsGoSound);
        v.Op("ParkSoundVM", &SoundControls::ParkSoundVM);
        v.Op("peopleWalkSound", &SoundControls::peopleWalkSound);
        v.Op("TurnleftSound", &SoundControls::TurnleftSound);
        v.Op("TurnRightSound", &SoundControls::TurnRightSound);
        v.Op("GoStraightSound", &SoundControls::GoStraightSound);
    }

    // Runs the claim on instance; the sources themselves are not touched until an operation is
    // called.
    void Awake() override;

    // Each starts its line from the beginning, cutting the line short if it is still playing.
    void HeyCaptainSound();
    void DearPassengersSound();
    void AttentionPleaseSound();
    void ExcellentRideSound();
    void PeopleCrowdSound();
    void LetsGoSound();
    void ParkSoundVM();
    void peopleWalkSound();
    void TurnleftSound();
    void TurnRightSound();
    void GoStraightSound();
};
