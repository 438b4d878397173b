/*
 * Locates the folder the game's data is read from and keeps the answer for later calls. The first
 * request without a folder set walks upwards from the running program, testing each level for the
 * marker file; a folder set beforehand is returned as it is and no search runs. Both paths meet in
 * one stored optional. The name check at the end is independent of that state.
 */
#include "engine/core/Assets.h"

#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace engine {

namespace fs = std::filesystem;

namespace {

fs::path FindFromProgram() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return FindAssetsFrom(program.parent_path());
    const fs::path here = fs::current_path(ec);
    return ec ? fs::path() : FindAssetsFrom(here);
}

bool HoldsAssets(const fs::path& dir) {
    std::error_code missing; // a folder without assets, or one we may not look into
    return fs::is_regular_file(dir / "scenes" / "build.json", missing);
}

// A build folder outside the source tree names its source tree in its cache.
fs::path SourceTreeOfBuild(const fs::path& dir) {
    std::ifstream cache(dir / "CMakeCache.txt");
    constexpr std::string_view kKey = "busline_SOURCE_DIR:STATIC=";
    for (std::string line; std::getline(cache, line);) {
        if (line.starts_with(kKey)) return fs::path(line.substr(kKey.size()));
    }
    return {};
}

// Unset means no search has run yet, while a stored empty path means one ran and found nothing, so
// a failed search is not repeated on each request.
std::optional<fs::path>& Chosen() {
    static std::optional<fs::path> dir;
    return dir;
}

} // namespace

fs::path FindAssetsFrom(const fs::path& start) {
    std::error_code ec;
    fs::path dir = fs::absolute(start, ec);
    if (ec) return {};
    for (; !dir.empty(); dir = dir.parent_path()) {
        if (HoldsAssets(dir / "assets")) return dir / "assets";
        // An installed program: PREFIX/bin/busline-sim with PREFIX/share/busline/assets.
        if (HoldsAssets(dir / "share" / "busline" / "assets")) return dir / "share" / "busline" / "assets";
        if (fs::path source = SourceTreeOfBuild(dir); !source.empty() && HoldsAssets(source / "assets"))
            return source / "assets";
        // The parent of "/" is "/" again, so without this stop the walk would never end.
        if (dir == dir.root_path()) break;
    }
    return {};
}

const fs::path& AssetsDir() {
    std::optional<fs::path>& dir = Chosen();
    if (!dir) dir = FindFromProgram();
    return *dir;
}

void SetAssetsDir(fs::path dir) {
    Chosen() = std::move(dir);
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length 3 is given because the literal holds a NUL; measured as a C string it would end
    // after the two slashes.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

} // namespace engine
