#pragma once

#include <filesystem>
#include <string_view>

namespace engine {

/// The game's assets folder (scenes, audio, fonts, scripts). Unless the application names one, it is found
/// at run time from the running program: an "assets" folder holding scenes/build.json beside the program
/// or in a folder above it (a build folder inside the source tree), or the source tree's when a folder above
/// it is a build folder of the project elsewhere, or share/busline/assets above an installed program. Empty
/// when there is none.
const std::filesystem::path& AssetsDir();
/// Names the assets folder; call before anything loads (the bundled font is read once).
void SetAssetsDir(std::filesystem::path dir);
/// The first folder from `start` upwards that holds assets/scenes/build.json, or is a build folder whose
/// source tree does, as that assets folder.
std::filesystem::path FindAssetsFrom(const std::filesystem::path& start);

/// Whether `name` names a file right inside an assets subfolder: not empty, not "." or "..", and free of
/// '/', '\\' and NUL, so it cannot reach outside the folder or be cut short.
bool IsPlainName(std::string_view name);

} // namespace engine
