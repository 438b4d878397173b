/*
 * Routes each named operation to its own source through one shared helper, so all of them treat an
 * empty reference alike.
 */
#include "characters/SoundControls.h"

namespace {

// A reference that yields no source is skipped silently, so a line left unassigned does no harm.
void Restart(const SoundControls::Source& source) {
    if (auto* s = source.get()) s->Play();
}

} // namespace

void SoundControls::Awake() {
    // Only an empty slot is taken: a second component does not replace the one already published.
    if (!instance) instance = this;
}

void SoundControls::HeyCaptainSound() {
    Restart(HeyCaptain);
}
void SoundControls::DearPassengersSound() {
    Restart(DearPassengers);
}
void SoundControls::AttentionPleaseSound() {
    Restart(AttentionPlease);
}
void SoundControls::ExcellentRideSound() {
    Restart(ExcellentRide);
}
void SoundControls::PeopleCrowdSound() {
    Restart(PeopleCrowd);
}
void SoundControls::LetsGoSound() {
    Restart(LetsGo);
}
void SoundControls::ParkSoundVM() {
    Restart(ParkSound);
}
void SoundControls::peopleWalkSound() {
    Restart(PeopleWalk);
}
void SoundControls::TurnleftSound() {
    Restart(TurnLeft);
}
void SoundControls::TurnRightSound() {
    Restart(TurnRight);
}
void SoundControls::GoStraightSound() {
    Restart(GoStraight);
}
