#pragma once

#include "engine/core/Reflection.h"
#include "engine/core/World.h"
#include "engine/script/Script.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {
class AdsReport;
class Platform;
class Store;
} // namespace engine

namespace app {

/// Everything a run of the game is configured by; both programs and the tests fill it.
struct GameOptions {
    /// Empty means the one found at run time (engine::AssetsDir).
    std::string assetsDir;
    /// Scene to start with, by name or build index; empty means build index 0.
    std::string scene;
    /// Saved progress file; ":memory:" keeps nothing; empty means the platform's location.
    std::string prefsFile;
    /// Values stored before the first frame ("Levels" = 3).
    std::vector<std::pair<std::string, std::string>> prefs;
    /// Seed of the simulated services; absent: the settings file's, else 1.
    std::optional<std::uint64_t> seed;
    std::string scriptFile;
    /// The script's text when the program has read it already: a file is read once, so /dev/stdin works.
    std::optional<std::string> scriptText;
    /// Override the platform's device settings.
    std::optional<int> memoryMB;
    std::optional<bool> mobile;
    /// The simulated ad network, consent module and analytics (docs/ads-sim.md): a profile name
    /// (engine::AdSimProfile) or a settings file; empty is the test profile.
    std::string adsSimFile;
    /// Starts as a first run: the saved progress file and the consent decision stored beside it are removed.
    bool freshInstall = false;
    /// The autopilot plays every gameplay scene from the start (a script can switch it on later).
    bool autopilot = false;
    /// The autopilot drives like a careful new player (LevelPilot::SetCautious).
    bool cautious = false;
};

/// How long a run goes and where its trace goes.
struct RunOptions {
    /// Frames to run; negative runs until the platform stops (the window closes) or the game quits.
    long long frames = -1;
    /// The trace as JSON Lines: a file, "-" for stdout (the timeline is then not printed), or nothing.
    std::string traceFile;
    /// Print no timeline; error rows still go to stderr.
    bool quiet = false;
    /// Names the program in error lines.
    std::string program = "busline";
    /// Counts the ad network's figures over the run, prints them at its end and writes them as JSON here.
    std::string adsReportFile;
};

/// Exit codes of a run.
enum ExitCode { kExitOk = 0, kExitUsage = 2, kExitData = 3, kExitExpectation = 4 };

/// Registers every component class of the engine layer and of the game.
void RegisterAllComponents(engine::Registry& registry);
/// File name of the consent decision in the data folder.
extern const char* const kConsentFileName;
/// Adds the engine services (physics, input, audio, ads, ...) to a world. The consent module keeps its
/// decision in `dataFolder` (the store's folder) unless the settings file says otherwise; empty keeps it in
/// memory.
void InstallServices(engine::World& world, const GameOptions& options,
                     const std::filesystem::path& dataFolder = {});
/// Adds the script steps of every service.
void RegisterScriptVerbs(engine::ScriptRunner& script);

/// A whole game: registry, store, world with its services, build list, optional script.
class Game {
public:
    /// Runs on `platform` (not owned); without one, on a NullPlatform whose progress file is the user's data
    /// folder's.
    explicit Game(GameOptions options, engine::Platform* platform = nullptr);
    ~Game();
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    /// A whole run: starts the game, prints its timeline, writes the trace and steps frames the platform's
    /// clock gives until the run is over. Returns the exit code.
    static int Run(GameOptions options, const RunOptions& run, engine::Platform& platform);

    /// Opens the store, loads the build list, the script and the first scene. On failure `error` says why
    /// and the result tells the exit code (3 data, 2 usage).
    int Start(std::string& error);
    void Step(double realDelta) { m_world->Step(realDelta); }

    engine::World& World() { return *m_world; }
    engine::Store& Prefs() { return *m_store; }
    engine::Platform& Platform() { return *m_platform; }
    engine::ScriptRunner* Script() { return m_script; }
    const GameOptions& Options() const { return m_options; }

private:
    GameOptions m_options;
    std::unique_ptr<engine::Platform> m_ownPlatform;
    engine::Platform* m_platform;
    engine::Registry m_registry;
    std::unique_ptr<engine::World> m_world;
    std::unique_ptr<engine::Store> m_store;
    engine::ScriptRunner* m_script = nullptr;
};

/// A run stepped one frame at a time by its caller: Game::Run loops it, the browser calls Frame from its
/// animation frames. Lives on the heap there, since the browser's loop leaves main for good.
class RunLoop {
public:
    RunLoop(GameOptions options, RunOptions run, engine::Platform& platform);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    /// Opens the trace and starts the game; false when the run is over before its first frame.
    bool Begin();
    /// Plays one frame; false once the run is over (frames done, quit, a fatal error, a failed script).
    bool Frame();
    /// Ends the run (ads report, the game's shutdown, the trace's last lines) and returns the exit code.
    int Finish();
    /// The running game; null before Begin and after Finish.
    Game* Running() { return m_game.get(); }

private:
    int Outcome();

    GameOptions m_options;
    RunOptions m_run;
    engine::Platform& m_platform;
    bool m_quiet;
    std::FILE* m_trace = nullptr;
    std::unique_ptr<Game> m_game;
    std::unique_ptr<engine::AdsReport> m_report;
    bool m_started = false;
    long long m_frame = 0;
    int m_code = kExitOk;
};

/// Reads the build list file (assets/scenes/build.json).
bool ReadBuildList(const std::string& assetsDir, std::vector<engine::SceneEntry>& out, std::string& error);

/// The runner's timeline: every event as a row on stdout, or with `quiet` only error rows, on stderr. Returns
/// the listener's id.
int AddTimelinePrinter(engine::Trace& trace, bool quiet);

/// One trace line as a readable timeline row.
std::string TimelineRow(std::string_view jsonLine);

} // namespace app
