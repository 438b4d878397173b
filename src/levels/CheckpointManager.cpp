/*
 * Leaves the stepping to chain functions, which share the marker list and index.
 */
#include "levels/CheckpointManager.h"

#include "levels/MarkerChain.h"

void CheckpointManager::Awake() {
    _ins = this;
}
void CheckpointManager::Start() {
    chain::Begin(MyCheckPoint, index);
}
void CheckpointManager::NextPoint() {
    chain::Advance(MyCheckPoint, index, CheckPointVoice);
}
