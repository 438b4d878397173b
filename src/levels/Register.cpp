/*
 * Ties each level component class to the name that stands for it in scene data. The strings are a
 * contract with the scenes: renaming one here without changing the scenes leaves their components
 * without a class. A new component in this layer needs a line here before a scene can place it.
 */
#include "levels/Register.h"

#include "characters/RotateCheckpoint.h"
#include "levels/BoxCollision.h"
#include "levels/BusCollision.h"
#include "levels/BusDoors.h"
#include "levels/CheckpointManager.h"
#include "levels/GameManager.h"
#include "levels/GamePlay.h"
#include "levels/GreenCheckPointsmanager.h"
#include "levels/LevelAd.h"
#include "levels/LevelBarrier.h"
#include "levels/OutcomeFigures.h"
#include "levels/Setting_controls.h"
#include "levels/VehicleStats.h"

void RegisterLevelsComponents(engine::Registry& registry) {
    registry.Add<GameManager>("GameManager");
    registry.Add<GamePlay>("GamePlay");
    registry.Add<LevelAd>("LevelAd");
    registry.Add<CheckpointManager>("CheckpointManager");
    registry.Add<GreenCheckPointsmanager>("GreenCheckPointsmanager");
    // Declared with the characters, yet registered here together with the level components.
    registry.Add<RotateCheckpoint>("RotateCheckpoint");
    registry.Add<BoxCollision>("BoxCollision");
    registry.Add<BusCollision>("BusCollision");
    registry.Add<Setting_controls>("Setting_controls");
    registry.Add<BusDoors>("BusDoors");
    registry.Add<VehicleStats>("VehicleStats");
    registry.Add<LevelBarrier>("LevelBarrier");
    registry.Add<OutcomeFigures>("OutcomeFigures");
}
