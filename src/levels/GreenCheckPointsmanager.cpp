/*
 * Holds a level's gift markers and its place among them, leaving showing and advancing to the
 * shared chain functions.
 */
#include "levels/GreenCheckPointsmanager.h"

#include "levels/MarkerChain.h"

void GreenCheckPointsmanager::Awake() {
    _ins = this;
}
void GreenCheckPointsmanager::Start() {
    chain::Begin(GreenCheckPoints, index);
}
void GreenCheckPointsmanager::NextGreenPoint() {
    chain::Advance(GreenCheckPoints, index, GreenCheckpointSounds);
}
