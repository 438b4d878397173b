#include "app/common/LevelData.h"
#include "app/common/LevelPilot.h"
#include "app/sim/Commands.h"
#include "engine/core/Assets.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace sim {

int PlayCommand(const SimFlags& flags) {
    const std::string assets =
        flags.common.game.assetsDir.empty() ? engine::AssetsDir().string() : flags.common.game.assetsDir;
    const int count = app::CountLevelFiles(assets);
    if (flags.level >= count) {
        std::fprintf(stderr, "busline-sim: play: --level %d: there are %d level files (0 to %d)\n",
                     flags.level, count, count - 1);
        return app::kExitUsage;
    }
    const int first = flags.level >= 0 ? flags.level : 0;
    const int last = flags.level >= 0 ? flags.level : count - 1;
    // Each level gets a run of its own, capped well past its five-minute countdown and intro.
    const long long cap = std::llround(20 * 60 * flags.fps);
    bool all = true;
    for (int n = first; n <= last; ++n) {
        app::GameOptions game = flags.common.game;
        game.scene = "GamePlay";
        if (game.prefsFile.empty()) game.prefsFile = ":memory:";
        game.autopilot = true;
        game.cautious = flags.cautious;
        game.prefs.emplace_back("Levels", std::to_string(n));
        game.prefs.emplace_back("Bus", std::to_string(flags.bus));
        std::optional<app::LevelResult> result;
        const int code = app::PlayLevel(game, 1.0 / flags.fps, cap, result);
        if (code != app::kExitOk) return code;
        if (result) {
            std::printf("%s\n", app::FormatResult(*result).c_str());
        } else {
            std::printf("level %d: no outcome within %lld frames\n", n, cap);
        }
        all = all && result && result->completed;
    }
    return all ? app::kExitOk : app::kExitExpectation;
}

} // namespace sim
