#include "app/common/LevelData.h"

#include "engine/core/Files.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace app {

using Json = nlohmann::json;

namespace {

class Reader {
public:
    Reader(const std::string& file, int index, std::vector<std::string>& problems)
        : m_file(file), m_offset(static_cast<float>(index) * kLevelSpacing), m_problems(problems) {}

    void Problem(const std::string& where, const std::string& what) {
        m_problems.push_back(m_file + ": " + where + ": " + what);
    }

    bool Point(const Json& j, const std::string& where, GroundPoint& out) {
        if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) {
            Problem(where, "expected [x, z]");
            return false;
        }
        out = {j[0].get<float>() + m_offset, j[1].get<float>()};
        return true;
    }

    float Number(const Json& j, const char* key, float fallback, const std::string& where) {
        if (!j.contains(key)) return fallback;
        if (!j[key].is_number()) {
            Problem(where + ": " + key, "expected a number");
            return fallback;
        }
        return j[key].get<float>();
    }

    std::string Text(const Json& j, const char* key, const std::string& where) {
        if (!j.is_object() || !j.contains(key) || !j[key].is_string()) {
            Problem(where + ": " + key, "expected a string");
            return {};
        }
        return j[key].get<std::string>();
    }

    std::vector<GroundPoint> Points(const Json& j, const std::string& where) {
        std::vector<GroundPoint> points;
        if (!j.is_array()) {
            Problem(where, "expected a list of [x, z]");
            return points;
        }
        for (std::size_t i = 0; i < j.size(); ++i) {
            GroundPoint p;
            if (Point(j[i], where + "[" + std::to_string(i) + "]", p)) points.push_back(p);
        }
        return points;
    }

    /// A box item: `at`, optional `heading` and `size` [w, h, d].
    GroundBox Box(const Json& j, const std::string& where, float w, float l) {
        GroundBox box;
        box.width = w;
        box.length = l;
        if (!j.is_object()) {
            Problem(where, "expected an object");
            return box;
        }
        if (j.contains("id") && j["id"].is_string()) box.id = j["id"].get<std::string>();
        if (j.contains("tag") && j["tag"].is_string()) box.tag = j["tag"].get<std::string>();
        if (!j.contains("at")) {
            Problem(where, "needs \"at\"");
        } else {
            Point(j["at"], where + ": at", box.at);
        }
        box.heading = Number(j, "heading", 0, where);
        if (j.contains("size")) {
            const Json& s = j["size"];
            if (s.is_array() && s.size() == 3 && s[0].is_number() && s[2].is_number()) {
                box.width = s[0].get<float>();
                box.length = s[2].get<float>();
            } else {
                Problem(where + ": size", "expected [w, h, d]");
            }
        }
        return box;
    }

    template <class Fn> void Each(const Json& doc, const char* key, Fn fn) {
        if (!doc.contains(key)) return;
        const Json& list = doc[key];
        if (!list.is_array()) {
            Problem(key, "expected a list");
            return;
        }
        for (std::size_t i = 0; i < list.size(); ++i)
            fn(list[i], std::string(key) + "[" + std::to_string(i) + "]");
    }

    std::vector<std::string> Ids(const Json& doc, const char* key) {
        std::vector<std::string> ids;
        Each(doc, key, [&](const Json& j, const std::string& where) {
            if (j.is_string()) {
                ids.push_back(j.get<std::string>());
            } else {
                Problem(where, "expected an id");
            }
        });
        return ids;
    }

private:
    std::string m_file;
    float m_offset;
    std::vector<std::string>& m_problems;
};

} // namespace

const GroundBox* LevelData::Volume(const std::string& id) const {
    for (const GroundBox& box : volumes) {
        if (box.id == id) return &box;
    }
    return nullptr;
}

std::string LevelFile(const std::string& assetsDir, int index) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.json", index);
    return assetsDir + "/levels/" + name;
}

std::optional<LevelData> LoadLevel(const std::string& file, int index, std::vector<std::string>& problems) {
    std::string text, error;
    if (!engine::ReadWholeFile(file, text, error, "level file")) {
        problems.push_back(error);
        return std::nullopt;
    }
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        problems.push_back(file + ": not a JSON object");
        return std::nullopt;
    }
    Reader r(file, index, problems);
    LevelData level;
    level.index = index;
    level.file = file;

    static const char* const kKeys[] = {"start",    "roads",    "markers", "checkpoints", "gifts",
                                        "stations", "fuel",     "barrier", "traffic",     "obstacles",
                                        "route",    "cutscene", "intro"};
    for (const auto& [key, value] : doc.items()) {
        bool known = false;
        for (const char* k : kKeys)
            known = known || key == k;
        if (!known) r.Problem(key, "unknown key");
    }

    if (!doc.contains("start") || !doc["start"].is_object()) {
        r.Problem("start", "needs {\"at\": [x, z], \"heading\": degrees}");
    } else {
        GroundBox start = r.Box(doc["start"], "start", 0, 0);
        level.start = start.at;
        level.startHeading = start.heading;
    }
    r.Each(doc, "roads", [&](const Json& j, const std::string& where) {
        LevelRoad road;
        road.id = r.Text(j, "id", where);
        road.width = r.Number(j, "width", 0, where);
        if (road.width <= 0) r.Problem(where + ": width", "must be above 0");
        if (j.is_object() && j.contains("points")) road.points = r.Points(j["points"], where + ": points");
        if (road.points.size() < 2) r.Problem(where + ": points", "a road needs two points or more");
        level.roads.push_back(std::move(road));
    });
    r.Each(doc, "markers", [&](const Json& j, const std::string& where) {
        GroundBox box = r.Box(j, where, 4, 4);
        if (box.id.empty()) r.Problem(where, "needs an \"id\"");
        if (box.tag.empty()) r.Problem(where, "needs a \"tag\"");
        level.volumes.push_back(std::move(box));
    });
    r.Each(doc, "obstacles", [&](const Json& j, const std::string& where) {
        GroundBox box = r.Box(j, where, 2, 2);
        box.solid = true;
        if (box.id.empty()) r.Problem(where, "needs an \"id\"");
        level.solids.push_back(std::move(box));
    });
    level.checkpoints = r.Ids(doc, "checkpoints");
    level.gifts = r.Ids(doc, "gifts");
    r.Each(doc, "stations", [&](const Json& j, const std::string& where) {
        LevelStation station;
        station.marker = r.Box(j, where, 3, 3);
        station.id = station.marker.id;
        if (station.id.empty()) r.Problem(where, "needs an \"id\"");
        const std::string kind = r.Text(j, "kind", where);
        if (kind != "pickup" && kind != "drop") r.Problem(where + ": kind", "must be \"pickup\" or \"drop\"");
        station.pickup = kind == "pickup";
        station.marker.tag = station.pickup ? "Pickup1" : "Drop1";
        level.volumes.push_back(station.marker);
        level.stations.push_back(std::move(station));
    });
    if (doc.contains("fuel")) {
        GroundBox fuel = r.Box(doc["fuel"], "fuel", 4, 4);
        if (fuel.id.empty()) fuel.id = "fuel";
        fuel.tag = "FuelPoint";
        level.volumes.push_back(fuel);
        level.fuel = fuel;
    }
    if (doc.contains("barrier")) {
        GroundBox barrier = r.Box(doc["barrier"], "barrier", 8, 2);
        if (barrier.id.empty()) barrier.id = "barrier";
        barrier.tag = "Barrior";
        level.volumes.push_back(barrier);
    }
    r.Each(doc, "traffic", [&](const Json& j, const std::string& where) {
        LevelTraffic path;
        path.id = r.Text(j, "id", where);
        if (j.is_object() && j.contains("points")) path.points = r.Points(j["points"], where + ": points");
        if (path.points.size() < 2) r.Problem(where + ": points", "a traffic path needs two points or more");
        if (j.is_object() && j.contains("cars") && j["cars"].is_array()) {
            for (std::size_t i = 0; i < j["cars"].size(); ++i)
                path.cars.push_back(r.Text(j["cars"][i], "id", where + ": cars[" + std::to_string(i) + "]"));
        }
        level.traffic.push_back(std::move(path));
    });
    r.Each(doc, "route", [&](const Json& j, const std::string& where) {
        RouteStep step;
        if (j.is_object()) {
            step.stop = r.Text(j, "stop", where);
        } else {
            r.Point(j, where, step.at);
        }
        level.route.push_back(std::move(step));
    });
    if (doc.contains("cutscene")) {
        const Json& cut = doc["cutscene"];
        r.Each(cut, "actors", [&](const Json& j, const std::string& where) {
            level.actors.push_back(r.Text(j, "id", "cutscene: " + where));
        });
        r.Each(cut, "timeline", [&](const Json& j, const std::string& where) {
            TimelineEntry entry;
            entry.at = r.Number(j, "at", -1, "cutscene: " + where);
            entry.target = r.Text(j, "target", "cutscene: " + where);
            level.timeline.push_back(std::move(entry));
        });
    }
    if (doc.contains("intro")) {
        const Json& intro = doc["intro"];
        r.Each(intro, "characters", [&](const Json& j, const std::string& where) {
            level.actors.push_back(r.Text(j, "id", "intro: " + where));
        });
        r.Each(intro, "cues", [&](const Json& j, const std::string& where) {
            TimelineEntry entry;
            entry.at = r.Number(j, "time", -1, "intro: " + where);
            level.timeline.push_back(std::move(entry));
        });
    }
    // Stops take the place of what they name.
    for (RouteStep& step : level.route) {
        if (step.stop.empty()) continue;
        if (const GroundBox* box = level.Volume(step.stop)) step.at = box->at;
    }
    return level;
}

} // namespace app
