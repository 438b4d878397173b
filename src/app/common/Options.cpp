/*
 * Turns the command line into the settings a run starts from. Registration binds each option to a
 * field the caller owns, parsing fills those fields or yields an exit code, and two later steps
 * act on the result: one splits the KEY=VALUE texts into pairs, the other settles the assets
 * folder. Both read parsed fields, so they belong after a parse that returned nothing.
 */
#include "app/common/Options.h"

#include "engine/core/Assets.h"
#include "engine/sim/AdSimSettings.h"

#include <CLI/CLI.hpp>
#include <cstdio>

namespace app {

// CLI11 keeps references to these fields and writes them during the parse, so `flags` must outlive
// that call.
void AddCommonFlags(CLI::App& cli, CommonFlags& flags) {
    GameOptions& options = flags.game;
    cli.add_option("--scene", options.scene,
                   "Scene to start with, by name or build index (default: build index 0)");
    cli.add_option("--prefs", options.prefsFile,
                   "Saved progress file (SQLite); ':memory:' keeps nothing (default: the user's data folder, "
                   "or $BUSLINE_PREFS)");
    cli.add_option(
        "--set", flags.sets,
        "KEY=VALUE stored before the first frame; a whole number is stored as an integer, anything "
        "else as a string (repeatable)");
    cli.add_option("--script", options.scriptFile, "Scenario script (JSON steps) to play");
    cli.add_option("--trace", flags.traceFile, "Write the trace as JSON Lines to FILE, or '-' for stdout");
    cli.add_option(
        "--seed", options.seed,
        "Seed of the simulated services; replaces the --ads-sim file's seed (default: the file's, else 1)");
    cli.add_option("--memory-mb", options.memoryMB, "Device memory in megabytes the game sees");
    cli.add_option("--mobile", options.mobile, "Whether the game runs on a mobile platform (true/false)");
    // The default shown is read here, at registration, so a value already in `adsSimFile` appears
    // in the help.
    cli.add_option("--ads-sim", options.adsSimFile,
                   "The simulated ad network, consent and analytics: a profile, 'test' (every ad fills, "
                   "nothing capped) or 'production' (fill below 100 %, frequency caps), or a settings file "
                   "(JSON over the test profile, docs/ads-sim.md); default: " +
                       (options.adsSimFile.empty() ? std::string("test") : options.adsSimFile))
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                // An empty string means valid. Profile names are tried first, so a file called
                // "test" needs a path such as ./test to be taken as a file.
                if (engine::AdSimProfile(value)) return {};
                return CLI::ExistingFile(value);
            },
            "PROFILE|FILE"));
    cli.add_flag("--fresh-install", options.freshInstall,
                 "Start as a first run: remove the saved progress file and the consent decision beside it");
    cli.add_option("--assets", options.assetsDir,
                   "Assets folder (default: the 'assets' folder beside the program or above it)")
        ->check(CLI::ExistingDirectory);
}

void AddFramesFlag(CLI::App& cli, long long& frames, const std::string& help) {
    cli.add_option("--frames", frames, help)
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                const std::string bound = "must be a whole number from 0 to " + std::to_string(kMaxFrames);
                // Nine characters hold the bound, 100000000, and keep std::stoll from overflowing.
                // 999999999 gets past this test and fails the next; "-1", "1e3" and ten digits
                // with leading zeros stop here.
                if (text.empty() || text.size() > 9 ||
                    text.find_first_not_of("0123456789") != std::string::npos)
                    return bound + ", got \"" + text + "\"";
                return std::stoll(text) <= kMaxFrames ? std::string() : bound + ", got \"" + text + "\"";
            },
            "0 to " + std::to_string(kMaxFrames)));
}

std::optional<int> ParseCommandLine(CLI::App& cli, int argc, char** argv) {
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit() prints the help or the error and returns CLI11's own code; every nonzero one
        // becomes kExitUsage.
        const int code = cli.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    return std::nullopt;
}

bool ApplySets(CommonFlags& flags, const char* program) {
    for (const std::string& set : flags.sets) {
        // The first '=' splits, so "a=b=c" gives key "a" and value "b=c", and "a=" gives an empty
        // value.
        const auto eq = set.find('=');
        if (eq == std::string::npos || eq == 0) {
            std::fprintf(stderr, "%s: --set needs KEY=VALUE, got \"%s\"\n", program, set.c_str());
            return false;
        }
        // Pairs are appended in command-line order, repeated keys included. `sets` stays filled,
        // so a second call would add them again, and pairs before a malformed one remain.
        flags.game.prefs.emplace_back(set.substr(0, eq), set.substr(eq + 1));
    }
    return true;
}

bool ApplyAssetsDir(const GameOptions& options, const char* program) {
    // A named folder must be set before AssetsDir() is asked below.
    if (!options.assetsDir.empty()) engine::SetAssetsDir(options.assetsDir);
    if (!engine::AssetsDir().empty()) return true;
    // A program copied away from its tree: say so, rather than fail on a file path that starts at "/".
    std::fprintf(
        stderr,
        "%s: found no assets folder (an 'assets' folder holding scenes/build.json beside the program "
        "or above it); name one with --assets\n",
        program);
    return false;
}

} // namespace app
