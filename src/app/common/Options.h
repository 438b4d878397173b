#pragma once

#include "app/common/Game.h"

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
} // namespace CLI

namespace app {

/// The flags both programs take. They are declared once so their names, checks and help texts cannot drift
/// apart between busline and busline-sim.
struct CommonFlags {
    GameOptions game;
    /// Each --set as given, KEY=VALUE; ApplySets moves them into `game.prefs`.
    std::vector<std::string> sets;
    std::string traceFile;
};

/// Adds --scene, --prefs, --set, --script, --trace, --seed, --memory-mb, --mobile, --ads-sim, --assets and
/// --fresh-install to `cli`, writing into `flags`.
void AddCommonFlags(CLI::App& cli, CommonFlags& flags);

/// The most frames a run may ask for: 1000000 seconds, the bound of --seconds, at 100 frames a second.
inline constexpr long long kMaxFrames = 100'000'000;

/// Adds --frames N, a whole number from 0 to kMaxFrames (anything else is a usage error).
void AddFramesFlag(CLI::App& cli, long long& frames, const std::string& help);

/// Parses the command line. Returns nothing when the program goes on; otherwise the exit code: 0 after
/// --help, kExitUsage after a usage error (CLI11 has printed it).
std::optional<int> ParseCommandLine(CLI::App& cli, int argc, char** argv);

/// Stores each --set as a value to store before the first frame. A malformed one ("KEY" without "=", or an
/// empty key) is reported on stderr under `program`'s name and makes the result false.
bool ApplySets(CommonFlags& flags, const char* program);

/// Names the assets folder when --assets gave one, else finds it; call before anything loads. False (after
/// saying so on stderr under `program`'s name) when there is none to be found.
bool ApplyAssetsDir(const GameOptions& options, const char* program);

} // namespace app
