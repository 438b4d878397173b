#include "app/common/Game.h"

#include "engine/core/Assets.h"
#include "engine/core/JsonDepth.h"
#include "app/common/LevelScene.h"
#include "engine/platform/NullPlatform.h"
#include "engine/sim/AdsReport.h"
#include "engine/store/Store.h"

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
    std::ifstream in(file);
    if (!in) {
        error = file + ": cannot open the build list";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (std::string why; !engine::JsonDepthWithin(text.str(), why)) {
        error = file + ": " + why;
        return false;
    }
    Json doc = Json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("scenes") || !doc["scenes"].is_array()) {
        error = file + ": expected {\"scenes\": [{\"name\": ..., \"file\": ...}, ...]}";
        return false;
    }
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
    m_platform = platform ? platform : m_ownPlatform.get();
    if (m_options.assetsDir.empty()) m_options.assetsDir = engine::AssetsDir().string();
    RegisterAllComponents(m_registry);
    m_world = std::make_unique<engine::World>(m_registry, m_platform);
    m_world->SetBuildsLooks(m_platform->DrawsLooks());
}

Game::~Game() {
    // Objects may still write to the store as they go; the store saves (and traces) through the world's
    // log, so it goes before the world does.
    m_world->Shutdown();
    m_store.reset();
    m_world.reset();
}

int Game::Start(std::string& error) {
    engine::World& world = *m_world;
    const std::filesystem::path location = m_options.prefsFile == ":memory:" ? std::filesystem::path()
                                           : m_options.prefsFile.empty()
                                               ? m_platform->StoreLocation()
                                               : std::filesystem::path(m_options.prefsFile);
    const std::filesystem::path dataFolder = location.empty() ? location : location.parent_path();
    if (m_options.freshInstall && !location.empty()) {
        // A first run: nothing stored by an earlier one, neither progress nor the consent decision.
        std::error_code ec;
        for (const auto& file :
             {location, std::filesystem::path(location.string() + "-wal"),
              std::filesystem::path(location.string() + "-shm"), dataFolder / kConsentFileName})
            std::filesystem::remove(file, ec);
        world.Trace().Emit("prefs", {{"op", "freshInstall"}, {"key", location.string()}});
    }
    m_store = location.empty() ? engine::Store::InMemory(world.Log(), &world.Trace())
                               : engine::Store::OpenFile(location, world.Log(), &world.Trace());
    world.SetStore(m_store.get());
    for (const auto& [key, value] : m_options.prefs)
        StorePref(*m_store, key, value);

    InstallServices(world, m_options, dataFolder);
    InstallLevelContent(world, m_options.assetsDir);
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
        if (!script.LoadFile(m_options.scriptFile, error)) return 3;
        script.Attach(world);
        m_script = &script;
    }

    bool loaded;
    const std::string& scene = m_options.scene;
    int index = 0;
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

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f && f != stdout) std::fclose(f);
    }
};

} // namespace

namespace {

// Plays one run whose trace goes to `trace` (may be null); the game is gone when it returns, so every event
// its shutdown writes is in the file's buffer by then.
int PlayRun(GameOptions options, const RunOptions& run, engine::Platform& platform, std::FILE* trace,
            bool quiet) {
    const char* program = run.program.c_str();
    Game game(std::move(options), &platform);
    engine::World& world = game.World();
    world.Log().SetEcho(false);
    world.Trace().SetFile(trace);
    world.Trace().AddListener([quiet](const engine::TraceEvent& event, std::string_view line) {
        bool isError = event.kind == "log" && !event.fields.begin()->value.s.empty() &&
                       event.fields.begin()->value.s == "error";
        if (quiet) {
            if (isError) std::fprintf(stderr, "%s\n", TimelineRow(line).c_str());
            return;
        }
        std::printf("%s\n", TimelineRow(line).c_str());
    });

    std::optional<engine::AdsReport> report;
    if (!run.adsReportFile.empty()) report.emplace(world.Trace());

    std::string error;
    if (int code = game.Start(error); code != kExitOk) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return code;
    }

    engine::ScriptRunner* script = game.Script();
    for (long long i = 0; run.frames < 0 || i < run.frames; ++i) {
        if (!platform.PumpEvents(world)) break;
        world.Step(platform.NextFrameDelta());
        platform.Present(world);
        if (world.FatalError() || world.QuitRequested()) break;
        if (script && script->Failure()) break;
        // A trace that cannot be written makes the rest of the run pointless.
        if (world.Trace().WriteError()) break;
    }

    if (report) {
        // With the trace on stdout the table goes to stderr, so the trace stays clean JSON Lines.
        std::fprintf(run.traceFile == "-" ? stderr : stdout, "%s", report->Text().c_str());
        std::FILE* out = std::fopen(run.adsReportFile.c_str(), "wb");
        const std::string json = report->Json() + "\n";
        if (!out || std::fwrite(json.data(), 1, json.size(), out) != json.size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "%s: cannot write the ads report to \"%s\"\n", program,
                         run.adsReportFile.c_str());
            return kExitData;
        }
    }
    if (world.Trace().WriteError()) return kExitData;
    if (world.FatalError()) {
        std::fprintf(stderr, "%s: %s\n", program, world.FatalError()->c_str());
        return kExitData;
    }
    if (script && script->Failure()) {
        std::fprintf(stderr, "%s: %s\n", program, script->Failure()->c_str());
        return kExitExpectation;
    }
    if (script && !script->Done()) {
        std::fprintf(stderr, "%s: the run ended before the script's remaining steps were due\n", program);
        return kExitExpectation;
    }
    return kExitOk;
}

} // namespace

int Game::Run(GameOptions options, const RunOptions& run, engine::Platform& platform) {
    const char* program = run.program.c_str();
    bool quiet = run.quiet;
    // Outlives the game: its shutdown still writes events.
    std::unique_ptr<std::FILE, FileCloser> trace;
    if (run.traceFile == "-") {
        trace.reset(stdout);
        quiet = true; // the trace itself goes to stdout
    } else if (!run.traceFile.empty()) {
        trace.reset(std::fopen(run.traceFile.c_str(), "wb"));
        if (!trace) {
            std::fprintf(stderr, "%s: cannot write the trace to \"%s\": %s\n", program, run.traceFile.c_str(),
                         std::strerror(errno));
            return kExitData;
        }
    }
    const int code = PlayRun(std::move(options), run, platform, trace.get(), quiet);
    // ferror is sticky: it also reports a write that failed during the run or the shutdown.
    if (trace && (std::fflush(trace.get()) != 0 || std::ferror(trace.get()))) {
        std::fprintf(stderr, "%s: cannot write the trace to \"%s\": %s\n", program,
                     run.traceFile == "-" ? "stdout" : run.traceFile.c_str(),
                     errno ? std::strerror(errno) : "write error");
        return code == kExitOk || code == kExitExpectation ? kExitData : code;
    }
    return code;
}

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
    row.append(kind.size() < 10 ? 10 - kind.size() : 1, ' ');
    if (kind == "log") {
        row += event.value("level", "") == "error" ? "ERROR " : "";
        AppendPrintable(row, event.value("msg", ""));
        return row;
    }
    bool first = true;
    for (const auto& [key, value] : event.items()) {
        if (key == "frame" || key == "t" || key == "rt" || key == "kind") continue;
        if (!first) row += ' ';
        first = false;
        row += key;
        row += '=';
        if (value.is_string()) {
            AppendPrintable(row, value.get_ref<const std::string&>());
        } else {
            row += value.dump();
        }
    }
    return row;
}

} // namespace app
