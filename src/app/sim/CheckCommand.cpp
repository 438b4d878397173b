#include "app/common/Check.h"
#include "app/sim/Commands.h"
#include "engine/core/Assets.h"

#include <cstdio>
#include <string>
#include <vector>

namespace sim {

int CheckCommand() {
    const std::vector<std::string> problems = app::CheckContent(engine::AssetsDir().string());
    for (const std::string& problem : problems)
        std::printf("%s\n", problem.c_str());
    if (problems.empty()) {
        std::printf("busline-sim check: no problems\n");
        return app::kExitOk;
    }
    std::printf("busline-sim check: %zu problem%s\n", problems.size(), problems.size() == 1 ? "" : "s");
    return app::kExitData;
}

} // namespace sim
