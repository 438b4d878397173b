#include "app/common/Check.h"
#include "app/sim/Commands.h"
#include "engine/core/Assets.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace sim {

int CheckCommand(bool layout) {
    const std::string assets = engine::AssetsDir().string();
    std::vector<std::string> problems;
    // A fault in the checker itself is reported as one, never as a crash in the designer's face.
    try {
        problems = layout ? app::CheckLayout(assets) : app::CheckContent(assets);
    } catch (const std::exception& e) {
        problems.push_back(assets + ": the check stopped: " + e.what());
    }
    for (const std::string& problem : problems)
        std::printf("%s\n", problem.c_str());
    if (problems.empty()) {
        std::printf("busline-sim check%s: no problems\n", layout ? " --layout" : "");
        return app::kExitOk;
    }
    std::printf("busline-sim check%s: %zu problem%s\n", layout ? " --layout" : "", problems.size(),
                problems.size() == 1 ? "" : "s");
    return app::kExitData;
}

} // namespace sim
