// busline-sim: plays the game headless at a fixed frame rate, prints a timeline and writes a trace.

#include "app/sim/Commands.h"
#include "engine/sim/AdSimSettings.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// CLI11's number checks let NaN through (every comparison with it is false); this one names its bounds.
CLI::Validator FiniteWithin(double lo, double hi, std::string bounds) {
    // The bounds are captured by value because the validator outlives this call.
    return CLI::Validator(
        [lo, hi, bounds](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            // The whole text has to be a number: "5x" stops at the x, an empty string leaves end
            // at its start, and "1e400" overflows to infinity. An empty result, as returned below,
            // is how CLI11 is told that the value is accepted.
            if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < lo || v > hi)
                return "must be a number from " + bounds + ", got \"" + text + "\"";
            return {};
        },
        "NUMBER");
}

} // namespace

int main(int argc, char** argv) {
    sim::SimFlags flags;
    CLI::App cli{
        "busline-sim: plays Busline headless and deterministically, printing a timeline of what happens."};
    app::AddCommonFlags(cli, flags.common);
    cli.add_option("--seconds", flags.seconds, "Real seconds to simulate, 0 to 1000000 (default 10)")
        ->check(FiniteWithin(0, 1e6, "0 to 1000000"));
    app::AddFramesFlag(cli, flags.frames, "Frames to simulate, 0 to 100000000; overrides --seconds");
    cli.add_option("--fps", flags.fps, "Frames per real second, 0.01 to 10000 (default 60)")
        ->check(FiniteWithin(0.01, 1e4, "0.01 to 10000"));
    cli.add_option(
        "--ads-report", flags.adsReport,
        "At the end of the run, print the ad figures per kind (requests, fills, shows, impressions, "
        "rewards, errors, revenue, interstitials at level ends, full-screen ads per 10 minutes of play) "
        "and write them as JSON to FILE");
    bool printAdSimDefaults = false;
    cli.add_flag("--ads-sim-defaults", printAdSimDefaults,
                 "Print a settings file for --ads-sim that sets every key to its default (with --ads-sim "
                 "PROFILE, to that profile's value), and exit");
    cli.add_flag("--quiet", flags.quiet, "Print no timeline (errors still go to stderr)");
    CLI::App* check = cli.add_subcommand(
        "check", "Checks every scene of the build list and every level file; prints each problem with its "
                 "file, object and field; exit code 0 only when there is none");
    CLI::App* play = cli.add_subcommand(
        "play",
        "The autopilot plays levels (every level file, one after another, unless --level names one) and "
        "prints one line per level; exit code 0 only when every level is completed");
    // The range here is a coarse one, checked before the assets folder is known; PlayCommand
    // compares the index with the real number of level files. The -1 that stands for every level
    // is reached by leaving the option out, since the range refuses it.
    play->add_option("--level", flags.level,
                     "Level index, 0 to the number of level files - 1 (default: every level)")
        ->check(CLI::Range(0, 99));
    play->add_option("--bus", flags.bus, "Bus index 0-3 (default 0)")->check(CLI::Range(0, 3));
    play->add_flag("--cautious", flags.cautious,
                   "Drive like a careful new player: at most 30 km/h, reacting 1 s late, no corner cutting");
    check->add_flag(
        "--layout", flags.layout,
        "Instead: every scene in every panel state at 16:9, 4:3, 19.5:9 and portrait; prints each "
        "widget a player reads or presses that a banner area covers or the screen's edge cuts");
    // Fallthrough lets the options of the main command follow the subcommand's name, as in "play
    // --fps 30".
    check->fallthrough();
    play->fallthrough();
    // A value means that parsing has already settled the run, and it becomes the exit code.
    if (const auto code = app::ParseCommandLine(cli, argc, argv)) return *code;
    // Answered before the settings and the assets folder are applied, so printing the defaults
    // does not depend on either.
    if (printAdSimDefaults) {
        // The --ads-sim text is looked up as a profile name here; when it matches none, the
        // built-in defaults are printed.
        const auto profile = engine::AdSimProfile(flags.common.game.adsSimFile);
        std::printf("%s\n", engine::AdSimSettingsToJson(profile.value_or(engine::AdSimSettings{})).c_str());
        return app::kExitOk;
    }
    if (!app::ApplySets(flags.common, "busline-sim")) return app::kExitUsage;
    // The bundled font and clips come from the same folder as the scenes.
    if (!app::ApplyAssetsDir(flags.common.game, "busline-sim")) return app::kExitData;
    // A subcommand converts to true once it was given on the command line. Both tests come after
    // ApplyAssetsDir because the check and the levels read their files from that folder. With
    // neither subcommand, the game simply runs.
    if (*check) return sim::CheckCommand(flags.layout);
    if (*play) return sim::PlayCommand(flags);
    return sim::RunCommand(flags);
}
