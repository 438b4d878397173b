#include "app/common/Check.h"
#include "app/sim/Commands.h"
#include "engine/core/Assets.h"

#include <cstdio>
#include <string>
#include <vector>

namespace sim {

int CheckCommand(bool layout) {
    const std::string assets = engine::AssetsDir().string();
    const std::vector<std::string> problems = layout ? app::CheckLayout(assets) : app::CheckContent(assets);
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
