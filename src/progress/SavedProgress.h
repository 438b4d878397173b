#pragma once

#include <string>
#include <string_view>

namespace engine {
class Component;
class Store;
} // namespace engine

/// Every key of the saved progress store. Each key's text is written here and nowhere else.
namespace progress {

/// Integer: number of unlocked levels; indices below it are playable.
inline constexpr std::string_view kLevel1 = "Level1";
/// Integer: index of the level to play, 0 to kLevelCount - 1.
inline constexpr std::string_view kLevels = "Levels";
/// Integer: index of the chosen bus in the garage list (and in the level's list of buses).
inline constexpr std::string_view kBus = "Bus";
/// Integer: the points balance.
inline constexpr std::string_view kPoints = "Points";
/// Integer: 1 makes the menu go straight on to the level after "Levels".
inline constexpr std::string_view kNext = "Next";
/// Integer: a cleared flag that nothing sets.
inline constexpr std::string_view kIsNext = "IsNext";
/// Integer: a key without reader; also the suffix of every vehicle's unlock key.
inline constexpr std::string_view kIsUnlock = "IsUnlock";
/// String: the steering method, "buttons", "steering" or "tilt".
inline constexpr std::string_view kController = "Controller";
/// Integer: the player's volume over every sound in percent, 0 to 100; absent means 100.
inline constexpr std::string_view kVolume = "Volume";
/// Integer: 1 removes advertisements.
inline constexpr std::string_view kAdsRemoved = "AdsRemoved";

/// Unlock state of one garage vehicle: its object name with "IsUnlock" appended, no separator.
std::string VehicleUnlockKey(std::string_view vehicleName);

/// Levels of the game: "Levels" holds 0 to kLevelCount - 1. The number of level files, set when the game's
/// content is installed (before the first scene loads); the ten shipped levels until then.
int& LevelCountSlot();
inline int& kLevelCount = LevelCountSlot();
/// Buses of the garage, and of every level's bus list.
inline constexpr int kBusCount = 4;

/// The stored index under `key` when it lies in 0..count-1. Any other value (only reachable by altering
/// storage) gives 0 and an error line naming the key and the value; the store is left as it is. The line
/// is written once per scene for one key and value, however many components of the scene read them.
int StoredIndex(engine::Component& reader, std::string_view key, int count);

} // namespace progress
