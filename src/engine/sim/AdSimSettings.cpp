#include "engine/sim/AdSimSettings.h"

#include "engine/core/JsonDepth.h"
#include "engine/core/JsonError.h"

#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <sstream>

namespace engine {

namespace {

using nlohmann::json;

std::string_view DefaultLoadErrorMessage(int code) {
    switch (code) {
    case kLoadErrorInternal:
        return "Internal error.";
    case kLoadErrorInvalidRequest:
        return "Invalid request.";
    case kLoadErrorNetwork:
        return "Network error.";
    default:
        return "No fill.";
    }
}

template <class E> struct Names { std::initializer_list<std::pair<std::string_view, E>> entries; };

// Walks the document, stops at the first bad field and keeps its description.
class Reader {
public:
    explicit Reader(std::string_view source) : m_source(source) {}

    const std::string& Error() const { return m_error; }

    bool Fail(const std::string& path, std::string_view what) {
        if (m_error.empty()) m_error = fmt::format("{}: field '{}': {}", m_source, path, what);
        return false;
    }

    // Rejects unknown keys so a misspelt field is an error rather than a silent default.
    bool Object(const json& j, const std::string& path, std::initializer_list<std::string_view> allowed) {
        if (!j.is_object()) return Fail(path.empty() ? "(top level)" : path, "must be an object");
        for (const auto& [key, value] : j.items()) {
            bool known = false;
            for (std::string_view name : allowed)
                known = known || key == name;
            if (!known) return Fail(Join(path, key), "unknown field");
        }
        return true;
    }

    static std::string Join(const std::string& path, std::string_view key) {
        return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
    }

    bool Number(const json& obj, const std::string& path, std::string_view key, double& out, double lo,
                double hi) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        if (!it->is_number() || it->get<double>() < lo || it->get<double>() > hi) {
            return Fail(Join(path, key), hi > 1e300 ? fmt::format("must be a number of at least {}", lo)
                                                    : fmt::format("must be a number from {} to {}", lo, hi));
        }
        out = it->get<double>();
        return true;
    }

    bool Int(const json& obj, const std::string& path, std::string_view key, int& out, int lo, int hi) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        if (!it->is_number_integer() || it->get<std::int64_t>() < lo || it->get<std::int64_t>() > hi) {
            return Fail(Join(path, key), fmt::format("must be a whole number from {} to {}", lo, hi));
        }
        out = static_cast<int>(it->get<std::int64_t>());
        return true;
    }

    bool Bool(const json& obj, const std::string& path, std::string_view key, bool& out) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        if (!it->is_boolean()) return Fail(Join(path, key), "must be true or false");
        out = it->get<bool>();
        return true;
    }

    bool Text(const json& obj, const std::string& path, std::string_view key, std::string& out) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        if (!it->is_string()) return Fail(Join(path, key), "must be a text");
        out = it->get<std::string>();
        return true;
    }

    template <class E>
    bool Choice(const json& obj, const std::string& path, std::string_view key, E& out, Names<E> names) {
        auto it = obj.find(key);
        if (it == obj.end()) return true;
        if (it->is_string()) {
            const auto& text = it->get_ref<const std::string&>();
            for (const auto& [name, value] : names.entries) {
                if (text == name) {
                    out = value;
                    return true;
                }
            }
        }
        std::string list;
        for (const auto& entry : names.entries)
            list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", entry.first);
        return Fail(Join(path, key), fmt::format("must be one of {}", list));
    }

private:
    std::string_view m_source;
    std::string m_error;
};

bool ReadLoadError(Reader& r, const json& j, const std::string& path, LoadError& out) {
    if (j.is_number_integer()) {
        auto code = j.get<std::int64_t>();
        if (code < 0 || code > 3) return r.Fail(path, "load error code must be 0, 1, 2 or 3");
        out = {static_cast<int>(code), std::string(DefaultLoadErrorMessage(static_cast<int>(code)))};
        return true;
    }
    if (!j.is_object()) return r.Fail(path, "must be a load error code or an object {code, message}");
    if (!r.Object(j, path, {"code", "message"})) return false;
    if (!j.contains("code")) return r.Fail(Reader::Join(path, "code"), "missing");
    if (!r.Int(j, path, "code", out.code, 0, 3)) return false;
    out.message = DefaultLoadErrorMessage(out.code);
    return r.Text(j, path, "message", out.message);
}

bool ReadKind(Reader& r, const json& j, const std::string& path, AdKindSimSettings& out) {
    if (!r.Object(j, path, {"fillRate", "latency", "errors"})) return false;
    if (!r.Number(j, path, "fillRate", out.fillRate, 0, 1)) return false;
    if (!r.Number(j, path, "latency", out.latency, 0, 1e308)) return false;
    if (auto it = j.find("errors"); it != j.end()) {
        const std::string errorsPath = Reader::Join(path, "errors");
        if (!it->is_array() || it->empty()) return r.Fail(errorsPath, "must be a non-empty array");
        out.errors.clear();
        for (std::size_t i = 0; i < it->size(); ++i) {
            LoadError error;
            if (!ReadLoadError(r, (*it)[i], fmt::format("{}[{}]", errorsPath, i), error)) return false;
            out.errors.push_back(std::move(error));
        }
    }
    return true;
}

bool ReadFormError(Reader& r, const json& obj, const std::string& path, std::string_view key,
                   FormError& out) {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    const std::string sub = Reader::Join(path, key);
    if (!r.Object(*it, sub, {"code", "message"})) return false;
    return r.Int(*it, sub, "code", out.code, 0, 1000) && r.Text(*it, sub, "message", out.message);
}

bool ReadFullScreen(Reader& r, const json& j, FullScreenSimSettings& out) {
    const std::string path = "fullScreen";
    if (!r.Object(
            j, path,
            {"displaySeconds", "earnReward", "rewardOrder", "reward", "clickRate", "paidEvent", "paidValue"}))
        return false;
    if (auto it = j.find("displaySeconds"); it != j.end()) {
        if (it->is_null()) {
            out.displaySeconds.reset();
        } else {
            double seconds = 0;
            if (!r.Number(j, path, "displaySeconds", seconds, 0, 1e308)) return false;
            out.displaySeconds = seconds;
        }
    }
    if (!r.Bool(j, path, "earnReward", out.earnReward)) return false;
    if (!r.Choice(j, path, "rewardOrder", out.rewardOrder,
                  Names<RewardOrder>{{{"reward-then-close", RewardOrder::RewardThenClose},
                                      {"close-then-reward", RewardOrder::CloseThenReward}}}))
        return false;
    if (auto it = j.find("reward"); it != j.end()) {
        const std::string sub = "fullScreen.reward";
        if (!r.Object(*it, sub, {"type", "amount"})) return false;
        if (!r.Text(*it, sub, "type", out.reward.type)) return false;
        if (!r.Number(*it, sub, "amount", out.reward.amount, 0, 1e308)) return false;
    }
    if (!r.Number(j, path, "clickRate", out.clickRate, 0, 1)) return false;
    if (!r.Choice(j, path, "paidEvent", out.paidEvent,
                  Names<PaidEventMode>{{{"off", PaidEventMode::Off},
                                        {"with-value", PaidEventMode::WithValue},
                                        {"without-value", PaidEventMode::WithoutValue}}}))
        return false;
    if (auto it = j.find("paidValue"); it != j.end()) {
        const std::string sub = "fullScreen.paidValue";
        if (!r.Object(*it, sub, {"valueMicros", "currencyCode", "precision"})) return false;
        if (auto v = it->find("valueMicros"); v != it->end()) {
            if (!v->is_number_integer()) return r.Fail(sub + ".valueMicros", "must be a whole number");
            out.paidValue.valueMicros = v->get<std::int64_t>();
        }
        if (!r.Text(*it, sub, "currencyCode", out.paidValue.currencyCode)) return false;
        using P = AdValue::Precision;
        if (!r.Choice(*it, sub, "precision", out.paidValue.precision,
                      Names<P>{{{"unknown", P::Unknown},
                                {"estimated", P::Estimated},
                                {"publisher-provided", P::PublisherProvided},
                                {"precise", P::Precise}}}))
            return false;
    }
    return true;
}

bool ReadInit(Reader& r, const json& j, InitSimSettings& out) {
    const std::string path = "init";
    if (!r.Object(j, path, {"latency", "succeeds", "adapters"})) return false;
    if (!r.Number(j, path, "latency", out.latency, 0, 1e308)) return false;
    if (!r.Bool(j, path, "succeeds", out.succeeds)) return false;
    if (auto it = j.find("adapters"); it != j.end()) {
        if (!it->is_object()) return r.Fail("init.adapters", "must be an object of adapter name to status");
        out.adapters.clear();
        for (const auto& [name, value] : it->items()) {
            const std::string sub = fmt::format("init.adapters.{}", name);
            AdapterStatus status;
            if (!r.Object(value, sub, {"state", "description", "latencyMs"})) return false;
            using S = AdapterStatus::State;
            if (!r.Choice(value, sub, "state", status.state,
                          Names<S>{{{"ready", S::Ready}, {"not-ready", S::NotReady}}}))
                return false;
            if (!r.Text(value, sub, "description", status.description)) return false;
            if (!r.Int(value, sub, "latencyMs", status.latencyMs, 0, 1 << 30)) return false;
            out.adapters.emplace(name, std::move(status));
        }
    }
    return true;
}

bool ReadConsent(Reader& r, const json& j, ConsentSimSettings& out) {
    const std::string path = "consent";
    if (!r.Object(j, path,
                  {"formRequired", "outcome", "storagePath", "updateLatency", "formSeconds", "updateError",
                   "formError"}))
        return false;
    using O = ConsentOutcome;
    return r.Bool(j, path, "formRequired", out.formRequired) &&
           r.Choice(j, path, "outcome", out.outcome,
                    Names<O>{{{"consent-given", O::ConsentGiven},
                              {"refused", O::Refused},
                              {"form-error", O::FormError},
                              {"update-error", O::UpdateError}}}) &&
           r.Text(j, path, "storagePath", out.storagePath) &&
           r.Number(j, path, "updateLatency", out.updateLatency, 0, 1e308) &&
           r.Number(j, path, "formSeconds", out.formSeconds, 0, 1e308) &&
           ReadFormError(r, j, path, "updateError", out.updateError) &&
           ReadFormError(r, j, path, "formError", out.formError);
}

bool ReadAnalytics(Reader& r, const json& j, AnalyticsSimSettings& out) {
    const std::string path = "analytics";
    if (!r.Object(j, path, {"dependencyStatus", "checkLatency", "eventsPath", "collectionEnabled"}))
        return false;
    if (auto it = j.find("dependencyStatus"); it != j.end()) {
        std::optional<DependencyStatus> status;
        if (it->is_string()) status = DependencyStatusFromName(it->get_ref<const std::string&>());
        if (!status)
            return r.Fail("analytics.dependencyStatus",
                          "must be a dependency status name such as \"Available\"");
        out.dependencyStatus = *status;
    }
    return r.Number(j, path, "checkLatency", out.checkLatency, 0, 1e308) &&
           r.Text(j, path, "eventsPath", out.eventsPath) &&
           r.Bool(j, path, "collectionEnabled", out.collectionEnabled);
}

// "YYYY-MM-DDTHH:MM:SS", a local date and time.
bool ReadClock(Reader& r, const json& j, ClockSimSettings& out) {
    if (!r.Object(j, "clock", {"start"})) return false;
    auto it = j.find("start");
    if (it == j.end()) return true;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    char tail = 0;
    const bool parsed =
        it->is_string() && std::sscanf(it->get_ref<const std::string&>().c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c",
                                       &y, &mo, &d, &h, &mi, &sec, &tail) == 6;
    using namespace std::chrono;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    if (!parsed || !date.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59)
        return r.Fail("clock.start", "must be a local date and time \"YYYY-MM-DDTHH:MM:SS\"");
    out.start = LocalTime{local_days{date}} + hours{h} + minutes{mi} + seconds{sec};
    return true;
}

bool ReadSettings(Reader& r, const json& j, AdSimSettings& out) {
    if (!r.Object(j, "", {"seed", "kinds", "fullScreen", "init", "consent", "analytics", "screen", "clock"}))
        return false;
    if (auto it = j.find("seed"); it != j.end()) {
        if (!it->is_number_unsigned()) return r.Fail("seed", "must be a whole number of at least 0");
        out.seed = it->get<std::uint64_t>();
    }
    if (auto it = j.find("kinds"); it != j.end()) {
        if (!r.Object(*it, "kinds",
                      {"banner", "interstitial", "rewarded", "rewardedInterstitial", "appOpen"}))
            return false;
        for (int k = 0; k < kAdKindCount; ++k) {
            const auto name = AdKindName(static_cast<AdKind>(k));
            if (auto kind = it->find(name); kind != it->end()) {
                if (!ReadKind(r, *kind, fmt::format("kinds.{}", name), out.kinds[k])) return false;
            }
        }
    }
    if (auto it = j.find("fullScreen"); it != j.end() && !ReadFullScreen(r, *it, out.fullScreen))
        return false;
    if (auto it = j.find("init"); it != j.end() && !ReadInit(r, *it, out.init)) return false;
    if (auto it = j.find("consent"); it != j.end() && !ReadConsent(r, *it, out.consent)) return false;
    if (auto it = j.find("analytics"); it != j.end() && !ReadAnalytics(r, *it, out.analytics)) return false;
    if (auto it = j.find("screen"); it != j.end()) {
        if (!r.Object(*it, "screen", {"width", "height"})) return false;
        if (!r.Int(*it, "screen", "width", out.screen.width, 1, 100000)) return false;
        if (!r.Int(*it, "screen", "height", out.screen.height, 1, 100000)) return false;
    }
    if (auto it = j.find("clock"); it != j.end() && !ReadClock(r, *it, out.clock)) return false;
    return true;
}

} // namespace

std::array<AdKindSimSettings, kAdKindCount> AdSimSettings::DefaultKinds() {
    std::array<AdKindSimSettings, kAdKindCount> kinds;
    kinds[static_cast<int>(AdKind::Banner)].latency = 0.5;
    kinds[static_cast<int>(AdKind::Interstitial)].latency = 1.0;
    kinds[static_cast<int>(AdKind::Rewarded)].latency = 1.5;
    kinds[static_cast<int>(AdKind::RewardedInterstitial)].latency = 1.5;
    kinds[static_cast<int>(AdKind::AppOpen)].latency = 0.8;
    return kinds;
}

AdSimSettingsResult ParseAdSimSettings(std::string_view text, std::string_view source) {
    // Parse errors come out as exceptions of the JSON library; they stay inside this call.
    if (std::string why; !JsonDepthWithin(text, why))
        return {std::nullopt, fmt::format("{}: not valid JSON: {}", source, why)};
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        const JsonErrorPlace place = FindJsonError(text);
        const std::string path = DottedPath(place);
        if (path.empty()) return {std::nullopt, fmt::format("{}: not valid JSON: {}", source, place.message)};
        return {std::nullopt, fmt::format("{}: not valid JSON: field '{}': {}", source, path, place.message)};
    }
    Reader reader(source);
    AdSimSettings settings;
    if (!ReadSettings(reader, j, settings)) return {std::nullopt, reader.Error()};
    return {std::move(settings), {}};
}

AdSimSettingsResult LoadAdSimSettings(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {std::nullopt, fmt::format("{}: cannot open the file", path)};
    std::ostringstream text;
    text << in.rdbuf();
    auto result = ParseAdSimSettings(text.str(), path);
    if (!result.settings) return result;
    // Storage paths in the file are relative to the file's folder, so a settings file can travel.
    const auto base = std::filesystem::path(path).parent_path();
    for (std::string* p : {&result.settings->consent.storagePath, &result.settings->analytics.eventsPath}) {
        if (!p->empty() && *p != ":memory:" && std::filesystem::path(*p).is_relative()) {
            *p = (base / *p).string();
        }
    }
    return result;
}

} // namespace engine
