#pragma once

#include "app/common/LevelData.h"
#include "engine/core/World.h"

#include <string>
#include <vector>

namespace app {

/// The gameplay scene's content from the read levels: each level's root under "Levels" (with its scenery
/// when `scenery`), the intro cut-scenes under "CutScenes" in their order, and the level manager's designer
/// arrays. False with `error` naming the level file when the levels do not fit together.
bool BuildLevelContent(const std::vector<LevelData>& levels, bool scenery,
                       std::vector<engine::SceneFragment>& out, std::string& error);

/// Registers the "levels" content source: every level file under `assetsDir`, read when a scene names it.
void InstallLevelContent(engine::World& world, const std::string& assetsDir);

} // namespace app
