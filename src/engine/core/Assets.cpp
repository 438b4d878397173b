#include "engine/core/Assets.h"

#include <optional>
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
        std::error_code missing; // a folder without assets, or one we may not look into
        if (fs::is_regular_file(dir / "assets" / "scenes" / "build.json", missing)) return dir / "assets";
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

} // namespace engine
