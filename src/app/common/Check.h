#pragma once

#include "app/common/LevelData.h"

#include <string>
#include <vector>

namespace app {

/// Checks one level file's content on its own: tags, references, markers on the roads, stations that can
/// be driven onto, chains in route order, trigger volumes that overlap. Adds "FILE: OBJECT: FIELD: what"
/// lines.
void CheckLevel(const LevelData& level, std::vector<std::string>& problems);

/// Plays level `index` of `assetsDir` by autopilot (`level`, when given, is its file as read): it must
/// complete inside the countdown, at the route's stations, scoring every checkpoint and gift; a failed drive
/// names its cause (mine, fail zone, time-out, stuck, wrong station).
void CheckLevelDrive(const std::string& assetsDir, int index, const LevelData* level,
                     std::vector<std::string>& problems);

/// Loads every scene of the build list and every level file and checks them; returns the problems found.
std::vector<std::string> CheckContent(const std::string& assetsDir);

/// Distance from a point to a polyline, and how far along the polyline its nearest point lies.
struct PolylineDistance {
    float distance = 0;
    float along = 0;
};
PolylineDistance DistanceToPolyline(GroundPoint p, const std::vector<GroundPoint>& line);

} // namespace app

namespace app {

/// Plays each scene of the build list (after the boot scene, so the ad manager is there) and, in every
/// panel state (as loaded, then each panel the scene keeps hidden shown with everything it hides) and at
/// every screen shape, lists each widget the player reads or presses that a banner area covers or the
/// screen cuts: "SCENE [STATE] SHAPE: PATH: what".
std::vector<std::string> CheckLayout(const std::string& assetsDir);
/// The same states and shapes, listing what the scenes themselves put under a banner area (what the layout
/// must move out of the way) instead.
std::vector<std::string> CheckLayoutDesign(const std::string& assetsDir);

} // namespace app
