#include "app/sim/Commands.h"
#include "engine/core/Files.h"
#include "engine/core/JsonDepth.h"
#include "engine/platform/NullPlatform.h"
#include "engine/store/Store.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sim {
namespace {

/// The headless platform with the frame lengths of a recorded session; past their end, its own.
class RecordedFrames final : public engine::Platform {
public:
    RecordedFrames(engine::Platform& base, std::vector<double> times)
        : m_base(base), m_times(std::move(times)) {}
    std::size_t Count() const { return m_times.size(); }

    bool PumpEvents(engine::World& world) override { return m_base.PumpEvents(world); }
    void Present(engine::World& world) override { m_base.Present(world); }
    double NextFrameDelta() override {
        return m_next < m_times.size() ? m_times[m_next++] : m_base.NextFrameDelta();
    }
    engine::AudioOutput& Audio() override { return m_base.Audio(); }
    engine::LinkOpener& Links() override { return m_base.Links(); }
    engine::DeviceSettings Device() const override { return m_base.Device(); }
    std::filesystem::path StoreLocation() const override { return m_base.StoreLocation(); }

private:
    engine::Platform& m_base;
    std::vector<double> m_times;
    std::size_t m_next = 0;
};

/// A session recorded in the window carries each frame's real time step ("frame_times"). False (after
/// saying why) when the script has them but they are not seconds.
bool ReadFrameTimes(const std::string& scriptFile, const std::string& text, std::vector<double>& out) {
    const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("frame_times")) return true;
    const auto& times = doc["frame_times"];
    bool ok = times.is_array();
    for (std::size_t i = 0; ok && i < times.size(); ++i) {
        ok = times[i].is_number() && times[i].get<double>() >= 0 && std::isfinite(times[i].get<double>());
        if (ok) out.push_back(times[i].get<double>());
    }
    if (!ok)
        std::fprintf(stderr, "busline-sim: %s: \"frame_times\" must be an array of seconds >= 0\n",
                     scriptFile.c_str());
    return ok;
}

} // namespace

int RunCommand(SimFlags& flags) {
    engine::NullPlatform::Settings platform;
    platform.frameSeconds = 1.0 / flags.fps;
    platform.storeLocation = engine::Store::DefaultPath();
    engine::NullPlatform nullPlatform(std::move(platform));
    // A recorded session is replayed frame for frame.
    std::vector<double> frameTimes;
    app::GameOptions& game = flags.common.game;
    if (!game.scriptFile.empty()) {
        // Read once for its frame times and its steps, so a pipe or /dev/stdin works.
        std::string text, error;
        if (!engine::ReadWholeFile(game.scriptFile, text, error, "script")) {
            std::fprintf(stderr, "busline-sim: %s\n", error.c_str());
            return app::kExitData;
        }
        if (!engine::JsonDepthWithin(text, error)) {
            std::fprintf(stderr, "busline-sim: %s: %s\n", game.scriptFile.c_str(), error.c_str());
            return app::kExitData;
        }
        if (!ReadFrameTimes(game.scriptFile, text, frameTimes)) return app::kExitData;
        game.scriptText = std::move(text);
    }
    RecordedFrames recorded(nullPlatform, std::move(frameTimes));
    app::RunOptions run;
    run.frames = flags.frames >= 0 ? flags.frames : std::llround(flags.seconds * flags.fps);
    if (flags.frames < 0 && recorded.Count() > 0) run.frames = static_cast<long long>(recorded.Count());
    run.traceFile = flags.common.traceFile;
    run.quiet = flags.quiet;
    run.program = "busline-sim";
    run.adsReportFile = flags.adsReport;
    return app::Game::Run(std::move(flags.common.game), run, recorded);
}

} // namespace sim
