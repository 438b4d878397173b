/*
 * Has the autopilot play one level or a whole range, each with its own copy of the options, and
 * turns the outcomes into the exit code. The loop ends at the first level that is not completed,
 * so the levels after it stay unplayed. A single trace stream is opened before the loop, handed to
 * each level and closed at the end, while the result lines go to whichever standard stream the
 * trace does not occupy.
 */
#include "app/common/LevelData.h"
#include "app/common/LevelPilot.h"
#include "app/sim/Commands.h"
#include "engine/core/Assets.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace sim {

int PlayCommand(const SimFlags& flags) {
    const std::string assets =
        flags.common.game.assetsDir.empty() ? engine::AssetsDir().string() : flags.common.game.assetsDir;
    const int count = app::CountLevelFiles(assets);
    // Indices start at 0, so with 12 files --level 12 is refused and 11 is accepted; the default
    // of -1 passes.
    if (flags.level >= count) {
        std::fprintf(stderr, "busline-sim: play: --level %d: there are %d level files (0 to %d)\n",
                     flags.level, count, count - 1);
        return app::kExitUsage;
    }
    // The levels' traces one after another in one file; on stdout the level lines move to stderr.
    const std::string& traceFile = flags.common.traceFile;
    std::FILE* trace = nullptr;
    if (traceFile == "-") {
        trace = stdout;
    } else if (!traceFile.empty() && !(trace = std::fopen(traceFile.c_str(), "wb"))) {
        std::fprintf(stderr, "busline-sim: cannot write the trace to \"%s\": %s\n", traceFile.c_str(),
                     std::strerror(errno));
        return app::kExitData;
    }
    std::FILE* lines = trace == stdout ? stderr : stdout;
    const int first = flags.level >= 0 ? flags.level : 0;
    const int last = flags.level >= 0 ? flags.level : count - 1;
    // Each level gets a run of its own, capped well past its five-minute countdown and intro.
    const long long cap = std::llround(20 * 60 * flags.fps);
    int code = app::kExitOk;
    for (int n = first; n <= last && code == app::kExitOk; ++n) {
        // Copied anew on each turn, so the entries appended to prefs below do not pile up from
        // level to level.
        app::GameOptions game = flags.common.game;
        game.scene = "GamePlay";
        if (game.prefsFile.empty()) game.prefsFile = ":memory:";
        game.autopilot = true;
        game.cautious = flags.cautious;
        game.prefs.emplace_back("Levels", std::to_string(n));
        game.prefs.emplace_back("Bus", std::to_string(flags.bus));
        std::optional<app::LevelResult> result;
        code = app::PlayLevel(game, 1.0 / flags.fps, cap, result, trace);
        if (code != app::kExitOk) break;
        if (result) {
            std::fprintf(lines, "%s\n", app::FormatResult(*result).c_str());
        } else {
            std::fprintf(lines, "level %d: no outcome within %lld frames\n", n, cap);
        }
        // Running out of frames without an outcome counts the same as a failed level.
        if (!result || !result->completed) code = app::kExitExpectation;
    }
    // ferror is sticky: it also reports a write that failed during any level.
    if (trace && (std::fflush(trace) != 0 || std::ferror(trace))) {
        std::fprintf(stderr, "busline-sim: cannot write the trace to \"%s\": %s\n",
                     traceFile == "-" ? "stdout" : traceFile.c_str(),
                     errno ? std::strerror(errno) : "write error");
        // A lost trace overrides success or a missed level, but a harder error from PlayLevel
        // keeps its own code.
        if (code == app::kExitOk || code == app::kExitExpectation) code = app::kExitData;
    }
    if (trace && trace != stdout) std::fclose(trace);
    return code;
}

} // namespace sim
