#include "engine/script/Script.h"

#include "engine/store/Store.h"
#include "engine/core/World.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace engine {

using Json = nlohmann::json;

struct ScriptRunner::Step {
    enum class Trigger { Now, GameTime, RealTime, Frame, When };
    Trigger trigger = Trigger::Now;
    double at = 0;
    std::int64_t frame = 0;
    Json match;
    std::string verb;
    Json body;
    std::string label;
};

namespace {

bool Matches(const Json& event, const Json& pattern) {
    for (const auto& [key, value] : pattern.items()) {
        auto it = event.find(key);
        if (it == event.end()) return false;
        if (value.is_object() && it->is_object()) {
            if (!Matches(*it, value)) return false;
        } else if (value.is_number() && it->is_number()) {
            if (value.get<double>() != it->get<double>()) return false;
        } else if (*it != value) {
            return false;
        }
    }
    return true;
}

OpArg ToArg(const Json& j) {
    if (j.is_boolean()) return j.get<bool>();
    if (j.is_number_integer()) return j.get<int>();
    if (j.is_number()) return j.get<float>();
    if (j.is_string()) return j.get<std::string>();
    return std::monostate{};
}

bool CallStep(World& world, const Json& step, std::string& error) {
    GameObject* object = ScriptObject(world, step, error);
    if (!object) return false;
    std::string className = step.value("component", "");
    std::string opName = step.value("op", "");
    for (const auto& c : object->Components()) {
        if (!className.empty() && c->Class().name != className) continue;
        const OpDesc* op = c->Class().FindOp(opName);
        if (!op) continue;
        OpArg arg = step.contains("arg") ? ToArg(step["arg"]) : OpArg{};
        world.Trace().Emit("script", {{"do", "call"}, {"object", object->Path()}, {"op", opName}});
        world.CallOp(*c, *op, arg);
        return true;
    }
    error = "\"" + object->Path() + "\" has no " + (className.empty() ? "component" : className) +
            " with operation \"" + opName + "\"";
    return false;
}

bool SetActive(World& world, const Json& step, std::string& error, bool active) {
    GameObject* object = ScriptObject(world, step, error);
    if (!object) return false;
    object->SetActive(active);
    return true;
}

bool ExpectPref(World& world, const Json& step, std::string& error) {
    std::string key = step.value("key", "");
    Store& store = world.Prefs();
    if (auto it = step.find("int"); it != step.end()) {
        int actual = store.GetInt(key);
        if (!store.HasKey(key) || actual != it->get<int>()) {
            error = "expected \"" + key + "\" = " + std::to_string(it->get<int>()) + ", found " +
                    (store.HasKey(key) ? std::to_string(actual) : std::string("no value"));
            return false;
        }
        return true;
    }
    if (auto it = step.find("string"); it != step.end()) {
        std::string actual = store.GetString(key);
        if (!store.HasKey(key) || actual != it->get<std::string>()) {
            error = "expected \"" + key + "\" = \"" + it->get<std::string>() + "\", found " +
                    (store.HasKey(key) ? "\"" + actual + "\"" : std::string("no value"));
            return false;
        }
        return true;
    }
    if (step.value("missing", false)) {
        if (store.HasKey(key)) {
            error = "expected \"" + key + "\" to be missing";
            return false;
        }
        return true;
    }
    error = "expect_pref needs \"int\", \"string\" or \"missing\"";
    return false;
}

} // namespace

GameObject* ScriptObject(World& world, const Json& step, std::string& error) {
    auto it = step.find("object");
    if (it == step.end() || !it->is_string()) {
        error = "needs an \"object\" path";
        return nullptr;
    }
    GameObject* object = world.Find(it->get<std::string>());
    if (!object) error = "no object \"" + it->get<std::string>() + "\"";
    return object;
}

ScriptRunner::ScriptRunner() {
    AddVerb("call", CallStep);
    AddVerb("activate", [](World& w, const Json& s, std::string& e) { return SetActive(w, s, e, true); });
    AddVerb("deactivate", [](World& w, const Json& s, std::string& e) { return SetActive(w, s, e, false); });
    AddVerb("timescale", [](World& w, const Json& s, std::string& e) {
        if (!s.contains("value") || !s["value"].is_number()) {
            e = "timescale needs a number \"value\"";
            return false;
        }
        w.SetTimeScale(s["value"].get<double>());
        return true;
    });
    AddVerb("load_scene", [](World& w, const Json& s, std::string& e) {
        auto scene = s.find("scene");
        if (scene == s.end()) {
            e = "load_scene needs \"scene\" (name or build index)";
            return false;
        }
        if (scene->is_number_integer()) {
            w.LoadScene(scene->get<int>());
        } else {
            w.LoadScene(scene->get<std::string>());
        }
        return true;
    });
    AddVerb("quit", [](World& w, const Json&, std::string&) {
        w.Quit();
        return true;
    });
    AddVerb("expect_pref", ExpectPref);
    // expect_event is handled by the runner itself: it needs the events seen so far.
    AddVerb("expect_event", [](World&, const Json&, std::string&) { return true; });
    AddVerb("expect_no_event", [](World&, const Json&, std::string&) { return true; });
}

ScriptRunner::~ScriptRunner() {
    if (m_world && m_listener) m_world->Trace().RemoveListener(m_listener);
}

void ScriptRunner::AddVerb(const std::string& name, ScriptVerb verb) {
    m_verbs[name] = std::move(verb);
}

bool ScriptRunner::LoadFile(const std::string& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file + ": cannot open the script";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return LoadText(text.str(), file, error);
}

bool ScriptRunner::LoadText(const std::string& text, const std::string& name, std::string& error) {
    m_name = name;
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        error = name + ": malformed JSON";
        return false;
    }
    const Json* steps = &doc;
    if (doc.is_object()) {
        auto it = doc.find("steps");
        if (it == doc.end()) {
            error = name + ": a script is an array of steps or an object with \"steps\"";
            return false;
        }
        steps = &*it;
    }
    if (!steps->is_array()) {
        error = name + ": \"steps\" must be an array";
        return false;
    }
    m_steps.clear();
    for (std::size_t i = 0; i < steps->size(); ++i) {
        const Json& j = (*steps)[i];
        std::string label = name + ": step " + std::to_string(i + 1);
        if (!j.is_object()) {
            error = label + ": must be an object";
            return false;
        }
        auto step = std::make_unique<Step>();
        step->label = label;
        int triggers = 0;
        if (auto it = j.find("at"); it != j.end()) {
            if (!it->is_number()) return error = label + ": \"at\" must be game seconds", false;
            step->trigger = Step::Trigger::GameTime, step->at = it->get<double>(), ++triggers;
        }
        if (auto it = j.find("at_real"); it != j.end()) {
            if (!it->is_number()) return error = label + ": \"at_real\" must be real seconds", false;
            step->trigger = Step::Trigger::RealTime, step->at = it->get<double>(), ++triggers;
        }
        if (auto it = j.find("frame"); it != j.end()) {
            if (!it->is_number_integer()) return error = label + ": \"frame\" must be a whole number", false;
            step->trigger = Step::Trigger::Frame, step->frame = it->get<std::int64_t>(), ++triggers;
        }
        if (auto it = j.find("when"); it != j.end()) {
            if (!it->is_object())
                return error = label + ": \"when\" must be an object of event fields", false;
            step->trigger = Step::Trigger::When, step->match = *it, ++triggers;
        }
        if (triggers > 1)
            return error = label + ": use one of \"at\", \"at_real\", \"frame\", \"when\"", false;
        auto verb = j.find("do");
        if (verb == j.end() || !verb->is_string()) return error = label + ": needs \"do\"", false;
        step->verb = verb->get<std::string>();
        if (!HasVerb(step->verb)) return error = label + ": unknown step \"" + step->verb + "\"", false;
        if ((step->verb == "expect_event" || step->verb == "expect_no_event") &&
            (!j.contains("match") || !j["match"].is_object())) {
            return error = label + ": " + step->verb + " needs \"match\": {event fields}", false;
        }
        step->body = j;
        m_steps.push_back(std::move(step));
    }
    m_next = 0;
    m_triggered = false;
    m_keepEvents = false;
    for (const auto& step : m_steps) {
        m_keepEvents = m_keepEvents || step->verb == "expect_event" || step->verb == "expect_no_event";
    }
    return true;
}

void ScriptRunner::Attach(World& world) {
    m_world = &world;
    m_seen.clear();
    m_listener = world.Trace().AddListener([this](const TraceEvent&, std::string_view line) {
        bool waiting = m_next < m_steps.size() && m_steps[m_next]->trigger == Step::Trigger::When;
        if (!waiting && !m_keepEvents) return;
        Json event = Json::parse(line, nullptr, false);
        if (event.is_discarded()) return;
        if (!m_triggered && m_next < m_steps.size() && m_steps[m_next]->trigger == Step::Trigger::When &&
            Matches(event, m_steps[m_next]->match)) {
            m_triggered = true;
        }
        if (m_keepEvents) m_seen.push_back(std::move(event));
    });
}

bool ScriptRunner::Done() const {
    return m_next >= m_steps.size() || m_failure.has_value();
}

void ScriptRunner::BeginFrame(World& world) {
    Advance(world);
    // Nothing is left to wait for or check: stop listening, so an unread trace costs nothing.
    if (Done() && m_listener) {
        world.Trace().RemoveListener(m_listener);
        m_listener = 0;
        m_seen.clear();
    }
}

void ScriptRunner::Advance(World& world) {
    while (!Done()) {
        const Step& step = *m_steps[m_next];
        const Time& time = world.Time();
        bool due = false;
        switch (step.trigger) {
        case Step::Trigger::Now:
            due = true;
            break;
        case Step::Trigger::GameTime:
            due = time.time + 1e-9 >= step.at;
            break;
        case Step::Trigger::RealTime:
            due = time.unscaledTime + 1e-9 >= step.at;
            break;
        case Step::Trigger::Frame:
            due = time.frameCount >= step.frame;
            break;
        case Step::Trigger::When:
            due = m_triggered;
            break;
        }
        if (!due) return;
        m_triggered = false;
        ++m_next;
        if (!Run(world, step)) return;
    }
}

bool ScriptRunner::Run(World& world, const Step& step) {
    std::string error;
    bool ok;
    if (step.verb == "expect_event" || step.verb == "expect_no_event") {
        const Json& match = step.body["match"];
        bool found = false;
        for (const Json& event : m_seen)
            found = found || Matches(event, match);
        ok = step.verb == "expect_event" ? found : !found;
        if (!ok) error = (found ? "unexpected event " : "no event matched ") + match.dump();
    } else {
        ok = m_verbs[step.verb](world, step.body, error);
    }
    if (!ok) {
        m_failure = step.label + " (" + step.verb + "): " + error;
        world.Log().Error("script failed: " + *m_failure);
    }
    return ok;
}

} // namespace engine
