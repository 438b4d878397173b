// Loading a 10,000-step scenario script, beside parsing the same text alone (the anchor).

#include "engine/script/Script.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// A mix of the runner's own steps, each with several fields to check.
std::string TenThousandSteps() {
    std::string text = "[";
    for (int i = 0; i < 10000; ++i) {
        if (i) text += ",\n";
        // The five shapes take turns, so 10,000 steps hold 2,000 of each. Only the first two carry
        // the index: step 5 gets "at" 5 and step 6 gets "frame" 6. The other three repeat the same
        // text each time.
        switch (i % 5) {
        case 0:
            text += R"({"at": )" + std::to_string(i) + R"(, "do": "call", "object": "Canvas/Panel/Button", "component": "Button", "op": "Click", "arg": 3})";
            break;
        case 1:
            text += R"({"frame": )" + std::to_string(i) + R"(, "do": "expect_pref", "key": "Level1", "int": 4})";
            break;
        case 2:
            text += R"({"when": {"kind": "scene", "name": "MainMenu"}, "do": "load_scene", "scene": "GamePlay"})";
            break;
        case 3:
            text += R"({"do": "expect_event", "match": {"kind": "ui", "path": "Canvas/Panel", "op": "click"}})";
            break;
        default:
            text += R"({"at_real": 1.5, "do": "timescale", "value": 0.5})";
            break;
        }
    }
    return text + "]";
}

void BM_ParseScriptTextOnly(benchmark::State& state) {
    const std::string text = TenThousandSteps();
    for (auto _ : state) {
        // The document is built inside the loop, so each pass pays for both creating and freeing
        // the whole tree. Subtracting this time from the load below gives a rough cost for what
        // the runner does beyond parsing.
        nlohmann::json doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_ParseScriptTextOnly)->Unit(benchmark::kMillisecond);

void BM_LoadScript10kSteps(benchmark::State& state) {
    const std::string text = TenThousandSteps();
    // One runner serves all passes, so every load after the first goes into a runner that has
    // already loaded this script.
    engine::ScriptRunner runner;
    std::string error;
    for (auto _ : state) {
        if (!runner.LoadText(text, "bench.json", error)) state.SkipWithError(error.c_str());
    }
}
BENCHMARK(BM_LoadScript10kSteps)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
