/*
 * Builds a game out of its platform, world, store, services, optional script and first scene,
 * plays it frame by frame, and turns the way it ended into an exit code. RunLoop owns the Game and
 * the trace file: Begin opens the trace and starts the game, Frame repeats until it returns false,
 * and Finish judges the run before tearing the game down. Finish also supplies the exit code when
 * Begin failed. The world writes through the store and the store logs through the world, so setup
 * and teardown order matters throughout. The remaining functions read the build list and turn
 * trace events into printed rows.
 */
#include "app/common/Game.h"

#include "app/common/LevelScene.h"
#include "engine/core/Assets.h"
#include "engine/core/Files.h"
#include "engine/core/JsonDepth.h"
#include "engine/platform/NullPlatform.h"
#include "engine/sim/AdsReport.h"
#include "engine/store/Store.h"
#include "services/VolumeSlider.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace app {

using Json = nlohmann::json;

namespace {

/// Stores "KEY=VALUE" as an integer when VALUE is a whole 32-bit number, otherwise as a string.
void StorePref(engine::Store& store, const std::string& key, const std::string& value) {
    // from_chars must consume the whole text to count as a number: "3" and "-3" are stored as
    // integers, while "3.5", "+3", " 3" and "3000000000" (past 32 bits) stay strings.
    std::int32_t number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec == std::errc{} && end == value.data() + value.size() && !value.empty()) {
        store.SetInt(key, number);
    } else {
        store.SetString(key, value);
    }
}

/// Keeps a row on one line and control bytes off the terminal.
void AppendPrintable(std::string& row, std::string_view text) {
    for (char c : text) {
        // Plain char may be signed, which would make UTF-8 bytes negative and send them into the
        // control branch. As unsigned values they are 0x80 or more and pass through unchanged.
        auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            row += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            row += hex;
        } else {
            row += c;
        }
    }
}

} // namespace

bool ReadBuildList(const std::string& assetsDir, std::vector<engine::SceneEntry>& out, std::string& error) {
    std::string file = assetsDir + "/scenes/build.json";
    std::string text;
    if (!engine::ReadWholeFile(file, text, error, "build list")) return false;
    // The nesting depth is checked on the raw text, before the parser builds anything from it.
    if (std::string why; !engine::JsonDepthWithin(text, why)) {
        error = file + ": " + why;
        return false;
    }
    // With exceptions off, bad JSON comes back as a discarded value. The tests below run in order,
    // so "scenes" is looked up only on an object that has it.
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("scenes") || !doc["scenes"].is_array()) {
        error = file + ": expected {\"scenes\": [{\"name\": ..., \"file\": ...}, ...]}";
        return false;
    }
    // Cleared only once the document's shape is accepted. A bad entry further down still leaves
    // the earlier ones in `out`, so use the list only when the result is true.
    out.clear();
    for (const Json& entry : doc["scenes"]) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
            !entry.contains("file") || !entry["file"].is_string()) {
            error = file + ": every scene needs a \"name\" and a \"file\" string";
            return false;
        }
        std::string sceneFile = entry["file"].get<std::string>();
        // Scene files live in the scenes folder; a name that climbs out of it is refused.
        if (sceneFile.find("..") != std::string::npos || sceneFile.find('/') != std::string::npos) {
            error = file + ": scene file \"" + sceneFile + "\" must be a plain file name";
            return false;
        }
        // The position in this list is the scene's build index, so the file's order decides which
        // scene index 0 starts.
        out.push_back({entry["name"].get<std::string>(), assetsDir + "/scenes/" + sceneFile});
    }
    return true;
}

Game::Game(GameOptions options, engine::Platform* platform) : m_options(std::move(options)) {
    if (!platform) {
        engine::NullPlatform::Settings settings;
        settings.storeLocation = engine::Store::DefaultPath();
        m_ownPlatform = std::make_unique<engine::NullPlatform>(std::move(settings));
    }
    // From here on m_platform serves both cases; m_ownPlatform stays null when the caller supplied
    // a platform, which must then outlive the game.
    m_platform = platform ? platform : m_ownPlatform.get();
    if (m_options.assetsDir.empty()) m_options.assetsDir = engine::AssetsDir().string();
    RegisterAllComponents(m_registry);
    m_world = std::make_unique<engine::World>(m_registry, m_platform);
    m_world->SetBuildsLooks(m_platform->DrawsLooks());
}

// The registry and an own platform are declared before the world, so they are destroyed after this
// body has released it.
Game::~Game() {
    // Objects may still write to the store as they go; the store saves (and traces) through the world's
    // log, so it goes before the world does.
    m_world->Shutdown();
    m_store.reset();
    m_world.reset();
}

// Meant to run once. The store comes first, then the stored values, the services, the build list
// and the script, so that all of them are in place when the first scene loads.
int Game::Start(std::string& error) {
    engine::World& world = *m_world;
    // An empty path stands for a store in memory. It results from ":memory:" and equally from a
    // platform that reports no location.
    const std::filesystem::path location = m_options.prefsFile == ":memory:" ? std::filesystem::path()
                                           : m_options.prefsFile.empty()
                                               ? m_platform->StoreLocation()
                                               : std::filesystem::path(m_options.prefsFile);
    const std::filesystem::path dataFolder = location.empty() ? location : location.parent_path();
    if (m_options.freshInstall && !location.empty()) {
        // A first run: nothing stored by an earlier one, neither progress nor the consent decision.
        std::error_code ec;
        // Runs before the store is opened. "-wal" and "-shm" are the side files SQLite keeps next
        // to a database, and a leftover log must not outlive its main file. Errors are ignored,
        // since on a true first run none of these files exist.
        for (const auto& file :
             {location, std::filesystem::path(location.string() + "-wal"),
              std::filesystem::path(location.string() + "-shm"), dataFolder / kConsentFileName})
            std::filesystem::remove(file, ec);
        world.Trace().Emit("prefs", {{"op", "freshInstall"}, {"key", location.string()}});
    }
    m_store = location.empty() ? engine::Store::InMemory(world.Log(), &world.Trace())
                               : engine::Store::OpenFile(location, world.Log(), &world.Trace());
    // The world gets a plain pointer; ownership stays with the Game, which is why the destructor
    // shuts the world down before releasing the store.
    world.SetStore(m_store.get());
    // Written before the services are installed and the volume is applied, so those steps already
    // find the given values.
    for (const auto& [key, value] : m_options.prefs)
        StorePref(*m_store, key, value);

    InstallServices(world, m_options, dataFolder);
    VolumeSlider::Apply(world);
    InstallLevelContent(world, m_options.assetsDir);
    // InstallServices returns nothing, so a fatal error raised during the setup above is picked up
    // here, before any scene is loaded.
    if (world.FatalError()) {
        error = *world.FatalError();
        return 3;
    }

    std::vector<engine::SceneEntry> scenes;
    if (!ReadBuildList(m_options.assetsDir, scenes, error)) return 3;
    world.SetBuildList(std::move(scenes));

    if (!m_options.scriptFile.empty()) {
        auto& script = world.AddSystem<engine::ScriptRunner>();
        RegisterScriptVerbs(script);
        // Text that was already read wins over the file, and scriptFile is then only passed along
        // with it. Without a scriptFile, scriptText is not looked at.
        const bool loaded = m_options.scriptText
                                ? script.LoadText(*m_options.scriptText, m_options.scriptFile, error)
                                : script.LoadFile(m_options.scriptFile, error);
        if (!loaded) return 3;
        script.Attach(world);
        // Set only after a successful load, so Script() is null for a run without a script and
        // callers have to test it.
        m_script = &script;
    }

    bool loaded;
    const std::string& scene = m_options.scene;
    int index = 0;
    // Only a text that is a number from end to end counts as a build index: "2" loads index 2,
    // "2b" is looked up as a name, and so is a number too large for an int.
    auto [end, ec] = std::from_chars(scene.data(), scene.data() + scene.size(), index);
    if (scene.empty()) {
        loaded = world.LoadSceneNow(0);
    } else if (ec == std::errc{} && end == scene.data() + scene.size()) {
        loaded = world.LoadSceneNow(index);
    } else {
        loaded = world.LoadSceneNow(scene);
    }
    if (!loaded) {
        error = world.LastFailure();
        return 3;
    }
    return 0;
}

// m_quiet is a copy because Begin may switch it on; it reads m_run, which is declared before it
// and so already filled.
RunLoop::RunLoop(GameOptions options, RunOptions run, engine::Platform& platform)
    : m_options(std::move(options)), m_run(std::move(run)), m_platform(platform), m_quiet(m_run.quiet) {}

// Covers a loop dropped without Finish; after Finish both resets do nothing. The trace closes
// last, because the game's shutdown still writes to it, and stdout is left open.
RunLoop::~RunLoop() {
    m_report.reset();
    m_game.reset();
    if (m_trace && m_trace != stdout) std::fclose(m_trace);
}

bool RunLoop::Begin() {
    const char* program = m_run.program.c_str();
    // Outlives the game: its shutdown still writes events.
    if (m_run.traceFile == "-") {
        m_trace = stdout;
        m_quiet = true; // the trace itself goes to stdout
    } else if (!m_run.traceFile.empty()) {
        m_trace = std::fopen(m_run.traceFile.c_str(), "wb");
        if (!m_trace) {
            std::fprintf(stderr, "%s: cannot write the trace to \"%s\": %s\n", program,
                         m_run.traceFile.c_str(), std::strerror(errno));
            m_code = kExitData;
            return false;
        }
    }
    // The options are moved away here, so Begin can run only once per loop.
    m_game = std::make_unique<Game>(std::move(m_options), &m_platform);
    engine::World& world = m_game->World();
    world.Log().SetEcho(false);
    world.Trace().SetFile(m_trace);
    AddTimelinePrinter(world.Trace(), m_quiet);

    // The trace file, the printer and the report are all hooked up before Start, so they also
    // receive the events of loading.
    if (!m_run.adsReportFile.empty()) m_report = std::make_unique<engine::AdsReport>(world.Trace());

    std::string error;
    if (int code = m_game->Start(error); code != kExitOk) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        m_code = code;
        // Keeps Finish from calling Outcome on a half-started game; the code set above is then the
        // result.
        m_started = false;
        return false;
    }
    m_started = true;
    return true;
}

bool RunLoop::Frame() {
    // Checked before counting: with frames = 3 the calls at m_frame 0, 1 and 2 play and the fourth
    // returns false. Zero plays nothing, and a negative value sets no limit.
    if (!m_game || !m_started || (m_run.frames >= 0 && m_frame >= m_run.frames)) return false;
    ++m_frame;
    engine::World& world = m_game->World();
    engine::ScriptRunner* script = m_game->Script();
    if (!m_platform.PumpEvents(world)) return false;
    world.Step(m_platform.NextFrameDelta());
    // Presented before the stop checks, so the frame that quits or fails is still shown.
    m_platform.Present(world);
    if (world.FatalError() || world.QuitRequested()) return false;
    if (script && script->Failure()) return false;
    // A trace that cannot be written makes the rest of the run pointless.
    return !world.Trace().WriteError();
}

int RunLoop::Finish() {
    const char* program = m_run.program.c_str();
    // Has to come before the resets, since Outcome reads the world, the script and the report.
    if (m_game && m_started) m_code = Outcome();
    // The report listens to the game's trace, so it goes first; the game is gone before the trace is checked,
    // so every event its shutdown writes is in the file's buffer.
    m_report.reset();
    m_game.reset();
    // ferror is sticky: it also reports a write that failed during the run or the shutdown.
    if (m_trace && (std::fflush(m_trace) != 0 || std::ferror(m_trace))) {
        std::fprintf(stderr, "%s: cannot write the trace to \"%s\": %s\n", program,
                     m_run.traceFile == "-" ? "stdout" : m_run.traceFile.c_str(),
                     errno ? std::strerror(errno) : "write error");
        // A broken trace turns success or a failed expectation (4) into a data error (3); other
        // codes keep their first cause.
        if (m_code == kExitOk || m_code == kExitExpectation) m_code = kExitData;
    }
    return m_code;
}

// The first matching cause decides the code, so an unwritable report or trace outranks a fatal
// error, and that outranks a script failure.
int RunLoop::Outcome() {
    const char* program = m_run.program.c_str();
    engine::World& world = m_game->World();
    engine::ScriptRunner* script = m_game->Script();
    if (m_report) {
        m_report->SetPlaySeconds(world.Time().unscaledTime);
        // With the trace on stdout the table goes to stderr, so the trace stays clean JSON Lines.
        std::fprintf(m_run.traceFile == "-" ? stderr : stdout, "%s", m_report->Text().c_str());
        std::FILE* out = std::fopen(m_run.adsReportFile.c_str(), "wb");
        const std::string json = m_report->Json() + "\n";
        if (!out || std::fwrite(json.data(), 1, json.size(), out) != json.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "%s: cannot write the ads report to \"%s\"\n", program,
                         m_run.adsReportFile.c_str());
            return kExitData;
        }
    }
    // No message here, because Finish prints the one about the trace.
    if (world.Trace().WriteError()) return kExitData;
    if (world.FatalError()) {
        std::fprintf(stderr, "%s: %s\n", program, world.FatalError()->c_str());
        return kExitData;
    }
    if (script && script->Failure()) {
        std::fprintf(stderr, "%s: %s\n", program, script->Failure()->c_str());
        return kExitExpectation;
    }
    // A run cut short, say by a small frame count, counts as a failed expectation even though no
    // step failed.
    if (script && !script->Done()) {
        std::fprintf(stderr, "%s: the run ended before the script's remaining steps were due\n", program);
        return kExitExpectation;
    }
    return kExitOk;
}

int Game::Run(GameOptions options, const RunOptions& run, engine::Platform& platform) {
    RunLoop loop(std::move(options), run, platform);
    if (loop.Begin())
        while (loop.Frame()) {
        }
    // Called even when Begin returned false, as it holds the exit code and checks the trace.
    return loop.Finish();
}

int AddTimelinePrinter(engine::Trace& trace, bool quiet) {
    return trace.AddListener([quiet](const engine::TraceEvent& event, std::string_view line) {
        // The level is taken from the event's first field, so log events must keep it in first
        // place. TimelineRow, by contrast, looks it up by name.
        bool isError = event.kind == "log" && !event.fields.begin()->value.s.empty() &&
                       event.fields.begin()->value.s == "error";
        if (quiet) {
            if (isError) std::fprintf(stderr, "%s\n", TimelineRow(line).c_str());
            return;
        }
        std::printf("%s\n", TimelineRow(line).c_str());
    });
}

// A line that is not valid JSON is returned as it came. Otherwise time 1.5, frame 12 and kind
// "prefs" give "1.500s f12 prefs" padded into columns, followed by the other fields as key=value.
std::string TimelineRow(std::string_view jsonLine) {
    // Ordered, so fields show in the order the event gave them.
    nlohmann::ordered_json event = nlohmann::ordered_json::parse(jsonLine, nullptr, false);
    if (event.is_discarded()) return std::string(jsonLine);
    char head[64];
    std::snprintf(head, sizeof head, "%9.3fs f%-6lld ", event.value("t", 0.0),
                  static_cast<long long>(event.value("frame", std::int64_t{0})));
    std::string row = head;
    std::string kind = event.value("kind", "");
    row += kind;
    // Pads the kind to ten columns: "prefs" gets five spaces, and a kind of ten or more characters
    // still gets one.
    row.append(kind.size() < 10 ? 10 - kind.size() : 1, ' ');
    if (kind == "log") {
        row += event.value("level", "") == "error" ? "ERROR " : "";
        AppendPrintable(row, event.value("msg", ""));
        return row;
    }
    bool first = true;
    for (const auto& [key, value] : event.items()) {
        // Time, frame and kind already stand at the head of the row; "rt" is left out altogether.
        if (key == "frame" || key == "t" || key == "rt" || key == "kind") continue;
        if (!first) row += ' ';
        first = false;
        row += key;
        row += '=';
        if (value.is_string()) {
            AppendPrintable(row, value.get_ref<const std::string&>());
        } else {
            // Numbers, booleans and nested values print as compact JSON, where dump escapes line
            // breaks inside strings itself. Plain strings go without quotes and so need
            // AppendPrintable.
            row += value.dump();
        }
    }
    return row;
}

} // namespace app
