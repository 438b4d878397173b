/*
 * Checks the game's content and collects every fault as a line of text instead of stopping at the
 * first. CheckContent runs the scenes of the build list, then the prefabs, then the levels, all
 * adding to one list of problems. Scenes and prefabs are checked as JSON, and scenes are then also
 * started in a Game for what only the loader can tell. Levels get geometric and cross-reference
 * checks in CheckLevel, and a level that added no problem is driven by the autopilot to prove that
 * it can be finished in time.
 */
#include "app/common/Check.h"

#include "app/common/Game.h"
#include "app/common/LevelPilot.h"
#include "app/common/SpriteNames.h"
#include "engine/core/Files.h"
#include "engine/core/PortableMath.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>

namespace app {

using Json = nlohmann::json;

namespace {

// Tags the game's contact handlers and stations react to, and the engine's own.
const std::set<std::string> kSceneTags = {
    "Untagged", "Player", "Finish", "Fail",        "AttentionSound", "LetsGo",  "Mine",  "Left",     "Right",
    "Straight", "dollar", "Gift",   "RewardCheck", "Barrior",        "Pickup1", "Drop1", "FuelPoint"};
// Tags allowed on level volumes, besides the station, fuel and barrier tags that CheckLevel adds.
// "Finish" is absent since it belongs to solids, while "Fail" may be on either kind.
const std::set<std::string> kMarkerTags = {"AttentionSound", "LetsGo", "Left",        "Right", "Straight",
                                           "dollar",         "Gift",   "RewardCheck", "Mine",  "Fail"};
const std::set<std::string> kObstacleTags = {"Finish", "Fail"};
// How far a station's marker must be drivable straight behind it: a bus length and a run-in.
constexpr float kApproachRun = 20;
// Designer arrays the level manager reads by level, bus and intro index.
struct ArrayRule {
    // Both names are compared exactly with the JSON, so renaming a component or field without
    // changing its rule silently turns the rule off.
    const char* component;
    const char* field;
    std::size_t length;
};
// Lengths are exact, not minimums: a "Levels" list of 9 or of 11 entries is reported.
constexpr ArrayRule kArrays[] = {
    {"GameManager", "Levels", 10},      {"GameManager", "StartingPoint", 10},
    {"GameManager", "information", 10}, {"GameManager", "Buses", 4},
    {"GameManager", "Bus_Fires", 4},    {"GameManager", "CutSceneslevels", 5},
    {"GameManager", "LevelProbs", 5},
};
// A walker sent to the end point of the bus being driven reads its list at the bus index.
constexpr std::size_t kBusCount = 4;

// Heading 0 points along +z and 90 along +x, so sine gives x and cosine gives z. The callers here
// use only `forward` and ignore the returned radians.
float Heading(float degrees, GroundPoint& forward) {
    const float r = degrees * 3.14159265f / 180.0f;
    forward = {engine::Sin(r), engine::Cos(r)};
    return r;
}

/// The four corners of a box on the ground.
std::vector<GroundPoint> Corners(const GroundBox& b) {
    GroundPoint f;
    Heading(b.heading, f);
    // The forward direction turned a quarter clockwise as seen from above: forward (0, 1) gives
    // right (1, 0).
    const GroundPoint right{f.z, -f.x};
    const float hw = b.width / 2, hl = b.length / 2;
    std::vector<GroundPoint> out;
    // Neighbouring entries must share an edge, since Overlap takes corners i and i + 1 as one. A
    // box at the origin with heading 0, width 2 and length 4 gives (-1, -2), (1, -2), (1, 2), (-1,
    // 2).
    const float signs[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}; // (along, across), round the box
    for (const auto& [sl, sw] : signs)
        out.push_back(
            {b.at.x + f.x * hl * sl + right.x * hw * sw, b.at.z + f.z * hl * sl + right.z * hw * sw});
    return out;
}

/// Separating axes of two boxes on the ground; touching edges do not count as overlap.
bool Overlap(const GroundBox& a, const GroundBox& b) {
    const auto ca = Corners(a), cb = Corners(b);
    // Two rectangles are apart exactly when some edge normal of either one separates them, so the
    // edges of both boxes are tried. Testing one box alone would miss gaps that only the other's
    // axes show.
    for (const auto* corners : {&ca, &cb}) {
        for (std::size_t i = 0; i < 4; ++i) {
            const GroundPoint p = (*corners)[i], q = (*corners)[(i + 1) % 4];
            // The edge turned by 90 degrees. It is not scaled to length 1, which does not matter
            // for comparing the two ranges but makes the tolerance below relative to the edge
            // length.
            const GroundPoint axis{q.z - p.z, p.x - q.x};
            float minA = 1e30f, maxA = -1e30f, minB = 1e30f, maxB = -1e30f;
            for (const GroundPoint& c : ca) {
                const float d = c.x * axis.x + c.z * axis.z;
                minA = std::min(minA, d), maxA = std::max(maxA, d);
            }
            for (const GroundPoint& c : cb) {
                const float d = c.x * axis.x + c.z * axis.z;
                minB = std::min(minB, d), maxB = std::max(maxB, d);
            }
            // One axis with a gap settles it. Two 2 by 2 boxes with centres 2 m apart project to
            // -2..2 and 2..6 on the shared axis: 2 <= 2.0001, so touching counts as apart. The
            // small margin absorbs rounding in the corner positions.
            if (maxA <= minB + 1e-4f || maxB <= minA + 1e-4f) return false;
        }
    }
    return true;
}

std::string Fmt(float v) {
    char text[32];
    // One decimal, so 12.34 becomes "12.3"; snprintf never writes past the buffer.
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
    return text;
}

struct RoadHit {
    // Stays null when the level has no roads; callers test it before they use `off`. Otherwise it
    // points into the level's own road list and is valid only as long as that list.
    const LevelRoad* road = nullptr;
    float off = 1e30f; // metres beyond the road's edge; <= 0 on the road
};

RoadHit NearestRoad(const LevelData& level, GroundPoint p) {
    RoadHit best;
    for (const LevelRoad& road : level.roads) {
        // Measured from the road's edge, not its centre line, so a wide road can win over one
        // whose centre is closer. With centres 6 m and 4 m away and widths 10 and 4, the results
        // are 1 and 2, and the wide road is chosen.
        const float off = DistanceToPolyline(p, road.points).distance - road.width / 2;
        if (off < best.off) best = {&road, off};
    }
    return best;
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// The fields that name a picture in assets/sprites.
const std::pair<const char*, const char*> kSpriteFields[] = {{"Image", "sprite"},
                                                             {"Button", "disabledSprite"},
                                                             {"ButtonController", "pressedSprite"},
                                                             {"ButtonController", "normalSprite"}};

/// A scene of the build list, or (`prefab`) a prefab file: one object, checked by the same rules, not loaded
/// on its own.
void CheckScene(const std::string& assetsDir, const engine::SceneEntry& entry,
                std::vector<std::string>& problems, bool prefab = false) {
    std::string text;
    if (std::string why; !engine::ReadWholeFile(entry.file, text, why, "scene file")) {
        problems.push_back(why);
        return;
    }
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // test turns into a problem line.
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        problems.push_back(entry.file + ": not a JSON object");
        return;
    }
    // An asset tree without a sprites folder is headless-only content: its widgets are never drawn.
    std::error_code spritesError;
    // The error_code overload does not throw; a missing folder simply gives false, and the sprite
    // checks are then skipped.
    const bool haveSprites =
        std::filesystem::is_directory(std::filesystem::path(assetsDir) / "sprites", spritesError);
    // Walkers that scene content sends to the bus's end point, by path.
    std::set<std::string> toBusEnd;
    // Runs over the whole document before the walk, because an operation may name a walker that
    // comes earlier in the file. The lambda receives itself as `self` since it cannot refer to its
    // own name while its type is being deduced.
    auto collect = [&](auto&& self, const Json& j) -> void {
        if (j.is_object()) {
            if (j.contains("op") && j["op"] == "MoveTowardEnd" && j.contains("target") &&
                j["target"].is_string())
                toBusEnd.insert(j["target"].get<std::string>());
            for (const auto& [key, value] : j.items())
                self(self, value);
        } else if (j.is_array()) {
            for (const Json& e : j)
                self(self, e);
        }
    };
    collect(collect, doc);
    // Builds the path from the root's name down, joined with "/", which is the form a
    // MoveTowardEnd target must have to match. An object without a string name is skipped together
    // with its children.
    auto walk = [&](auto&& self, const Json& o, const std::string& parent) -> void {
        if (!o.is_object() || !o.contains("name") || !o["name"].is_string()) return;
        const std::string path =
            parent.empty() ? o["name"].get<std::string>() : parent + "/" + o["name"].get<std::string>();
        const std::string where = entry.file + ": object " + Quoted(path);
        if (o.contains("tag") && o["tag"].is_string() && !kSceneTags.count(o["tag"].get<std::string>()))
            problems.push_back(where + ": tag: unknown tag " + Quoted(o["tag"].get<std::string>()));
        if (o.contains("components") && o["components"].is_array()) {
            for (const Json& c : o["components"]) {
                if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) continue;
                const std::string type = c["type"].get<std::string>();
                for (const auto& [field, value] : c.items()) {
                    if (!value.is_array()) continue;
                    for (std::size_t i = 0; i < value.size(); ++i) {
                        // Applies to array fields of any component, so a list entry left null is
                        // reported with its index even where no length rule exists.
                        if (value[i].is_null())
                            problems.push_back(where + ": component " + Quoted(type) + ": field " +
                                               Quoted(field) + ": entry " + std::to_string(i) + " is empty");
                    }
                }
                if (type == "PassengerAI" && toBusEnd.count(path)) {
                    // A missing field, or one that is not an array, counts as 0 entries and is
                    // reported too. More than four entries pass, because only the indexes 0 to 3
                    // are needed.
                    const std::size_t n = c.contains("MoveToPoint_End") && c["MoveToPoint_End"].is_array()
                                              ? c["MoveToPoint_End"].size()
                                              : 0;
                    if (n < kBusCount)
                        problems.push_back(where +
                                           ": component \"PassengerAI\": field \"MoveToPoint_End\": has " +
                                           std::to_string(n) + " entries, one per bus (" +
                                           std::to_string(kBusCount) + ") needed for MoveTowardEnd");
                }
                // A picture a widget names must be there, or the player sees a plain square.
                for (const std::pair<const char*, const char*>& rule : kSpriteFields) {
                    const std::string field = rule.second;
                    if (type != rule.first || !c.contains(field) || !c[field].is_string()) continue;
                    const Json& value = c[field];
                    const std::string sprite = value.get<std::string>();
                    // An empty name means that no picture was chosen, which is allowed.
                    if (sprite.empty()) continue;
                    const std::string at = where + ": component " + Quoted(type) + ": field " + Quoted(field);
                    std::error_code ec;
                    if (!haveSprites) continue;
                    // The name is tested before it is joined to a path, so one that is not plain
                    // gets its own message and is never looked up on disk.
                    if (!PlainSpriteName(sprite))
                        problems.push_back(at + ": sprite name " + Quoted(sprite) +
                                           " is not a plain name (letters, digits, '_', '-'; at most 64)");
                    else if (!std::filesystem::is_regular_file(
                                 std::filesystem::path(assetsDir) / "sprites" / (sprite + ".png"), ec))
                        problems.push_back(at + ": no sprite " + Quoted(sprite) + " in sprites/");
                }
                for (const ArrayRule& rule : kArrays) {
                    // An absent field passes; only a list that is present with another length is a
                    // problem.
                    if (type != rule.component || !c.contains(rule.field)) continue;
                    const Json& list = c[rule.field];
                    if (list.is_array() && list.size() != rule.length)
                        problems.push_back(where + ": component " + Quoted(type) + ": field " +
                                           Quoted(rule.field) + ": has " + std::to_string(list.size()) +
                                           " entries, " + std::to_string(rule.length) + " expected");
                }
            }
        }
        if (o.contains("children") && o["children"].is_array()) {
            for (const Json& child : o["children"])
                self(self, child, path);
        }
    };
    // In a prefab file the document itself is the root object, without an "objects" list. The
    // return also keeps it from being started as a scene below.
    if (prefab) {
        walk(walk, doc, "");
        return;
    }
    if (doc.contains("objects") && doc["objects"].is_array()) {
        for (const Json& o : doc["objects"])
            walk(walk, o, "");
    }
    // The loader sees what the JSON alone cannot: classes, fields, references, components' own checks.
    GameOptions options;
    options.assetsDir = assetsDir;
    options.scene = entry.name;
    options.prefsFile = ":memory:";
    Game game(options);
    game.World().Log().SetEcho(false);
    std::string error;
    if (game.Start(error) != kExitOk) problems.push_back(error);
}

/// Plays the level by autopilot: it must complete inside the countdown.
void CheckDrive(const std::string& assetsDir, int index, std::vector<std::string>& problems) {
    GameOptions options;
    options.assetsDir = assetsDir;
    options.scene = "GamePlay";
    options.prefsFile = ":memory:";
    options.autopilot = true;
    // Bus 0 is the only one driven, so a pass says nothing about the other buses.
    options.prefs = {{"Levels", std::to_string(index)}, {"Bus", "0"}};
    // Still empty after the run if the 72000 steps (20 * 60 * 60 at 1/60 s each) passed without an
    // outcome.
    std::optional<LevelResult> result;
    const std::string file = LevelFile(assetsDir, index) + ": level: route: ";
    // Intro and countdown fit in well under twenty game minutes.
    if (PlayLevel(options, 1.0 / 60, 20LL * 60 * 60, result) != kExitOk) {
        problems.push_back(file + "the gameplay scene does not start");
    } else if (!result) {
        // This case has to come before the next two, which read through `result`.
        problems.push_back(file + "the autopilot reached no outcome");
    } else if (!result->completed && result->gameTime >= result->countdown - 0.5) {
        // Half a second of tolerance separates running out of time from other failures. With a
        // countdown of 90 s, a failure at 89.6 s is put down to the countdown, one at 60 s to the
        // drive.
        problems.push_back(file + "the countdown of " + Fmt(static_cast<float>(result->countdown)) +
                           " s is shorter than the autopilot's drive");
    } else if (!result->completed) {
        problems.push_back(file + "the autopilot failed the level after " +
                           Fmt(static_cast<float>(result->gameTime)) + " s");
    }
}

} // namespace

PolylineDistance DistanceToPolyline(GroundPoint p, const std::vector<GroundPoint>& line) {
    // The result for a line with fewer than two points: no segment is tried, so a road with a
    // single point is never near anything.
    PolylineDistance best{1e30f, 0};
    float walked = 0;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const GroundPoint a = line[i], b = line[i + 1];
        const float dx = b.x - a.x, dz = b.z - a.z;
        const float len2 = dx * dx + dz * dz;
        const float len = std::sqrt(len2);
        // Position of the closest point along the segment, 0 at `a` and 1 at `b`. Two equal points
        // would divide by zero, so such a segment is treated as the point `a`.
        float t = len2 > 0 ? ((p.x - a.x) * dx + (p.z - a.z) * dz) / len2 : 0;
        t = std::clamp(t, 0.0f, 1.0f);
        const float ex = a.x + dx * t - p.x, ez = a.z + dz * t - p.z;
        const float d = std::sqrt(ex * ex + ez * ez);
        // For the line (0, 0), (10, 0), (10, 10) and p = (12, 4), the second segment gives t =
        // 0.4, so distance is 2 and along is 10 + 4 = 14. The strict comparison keeps the earlier
        // spot on a tie, such as where a route crosses itself.
        if (d < best.distance) best = {d, walked + len * t};
        walked += len;
    }
    return best;
}

void CheckLevel(const LevelData& level, std::vector<std::string>& problems) {
    const std::string& file = level.file;
    auto problem = [&](const std::string& object, const std::string& field, const std::string& what) {
        problems.push_back(file + ": " + object + ": " + field + ": " + what);
    };

    // One set for volumes, obstacles, actors and cars, so an id must be unique across all four
    // kinds. The timeline check further down looks its targets up here, so the claims have to come
    // first.
    std::set<std::string> ids;
    auto claim = [&](const std::string& id, const char* what) {
        // Empty ids are let through, since several objects may have none; insert reports a
        // duplicate through `second`.
        if (!id.empty() && !ids.insert(id).second)
            problem(std::string(what) + " " + Quoted(id), "id", "used twice");
    };
    for (const GroundBox& b : level.volumes)
        claim(b.id, "volume");
    for (const GroundBox& b : level.solids)
        claim(b.id, "obstacle");
    for (const std::string& id : level.actors)
        claim(id, "actor");
    for (const LevelTraffic& t : level.traffic) {
        for (const std::string& car : t.cars)
            claim(car, "car");
    }

    for (const GroundBox& b : level.volumes) {
        // Tags that are valid on a volume although kMarkerTags does not list them.
        const bool own = b.tag == "Pickup1" || b.tag == "Drop1" || b.tag == "FuelPoint" || b.tag == "Barrior";
        if (!own && !kMarkerTags.count(b.tag))
            problem("marker " + Quoted(b.id), "tag", "unknown tag " + Quoted(b.tag));
    }
    for (const GroundBox& b : level.solids) {
        if (!kObstacleTags.count(b.tag))
            problem("obstacle " + Quoted(b.id), "tag",
                    "unknown tag " + Quoted(b.tag) + " (solid: \"Finish\" or \"Fail\")");
    }

    // Everything placed on the route lies on a road.
    if (level.roads.empty()) problem("level", "roads", "no road");
    // Tests the centre point only, and a point exactly on the edge counts as on the road. Without
    // roads it stays silent, so the "no road" line is not followed by one for every object.
    auto onRoad = [&](GroundPoint p, const std::string& object, const std::string& field) {
        const RoadHit hit = NearestRoad(level, p);
        if (hit.road && hit.off > 0)
            problem(object, field, Fmt(hit.off) + " m off the road (nearest " + Quoted(hit.road->id) + ")");
    };
    onRoad(level.start, "start", "at");
    for (const GroundBox& b : level.volumes)
        onRoad(b.at, (b.tag == "Pickup1" || b.tag == "Drop1" ? "station " : "marker ") + Quoted(b.id), "at");
    for (std::size_t i = 0; i < level.route.size(); ++i) {
        // A step with a stop is skipped here: its stop has to name a volume, and the volumes were
        // just tested.
        if (level.route[i].stop.empty()) onRoad(level.route[i].at, "route[" + std::to_string(i) + "]", "at");
    }

    // A station is driven onto along its axis, so the road behind its marker must be there.
    for (const LevelStation& s : level.stations) {
        GroundPoint f;
        Heading(s.marker.heading, f);
        // Samples ten points, at 2, 4 and so on up to 20 m behind the marker. Stepping against the
        // forward direction follows the line along which the bus arrives.
        for (float back = 2; back <= kApproachRun; back += 2) {
            const GroundPoint p{s.marker.at.x - f.x * back, s.marker.at.z - f.z * back};
            const RoadHit hit = NearestRoad(level, p);
            if (hit.road && hit.off <= 0) continue;
            problem("station " + Quoted(s.id), "heading",
                    "marker unreachable: no road " + Fmt(back) + " m behind it along its heading");
            // The first gap is enough: one line for each station, not one for each sample beyond
            // it.
            break;
        }
        bool visited = false;
        for (const RouteStep& step : level.route)
            visited = visited || step.stop == s.id;
        if (!visited) problem("station " + Quoted(s.id), "route", "no route step stops here");
    }
    for (std::size_t i = 0; i < level.route.size(); ++i) {
        const std::string& stop = level.route[i].stop;
        if (stop.empty()) continue;
        // Null when the id names no volume, so the tag is read only after that test.
        const GroundBox* box = level.Volume(stop);
        if (!box || (box->tag != "Pickup1" && box->tag != "Drop1" && box->tag != "FuelPoint"))
            problem("route[" + std::to_string(i) + "]", "stop", "no station or fuel point " + Quoted(stop));
    }
    if (level.route.empty()) problem("level", "route", "no route");

    // Chains: each id a marker of the chain's tags, in the order the route reaches them.
    std::vector<GroundPoint> line{level.start};
    // The route as one line from the start point through each step; the chain check measures how
    // far along it each marker lies. With an empty route only the start is left, every marker
    // measures 0 and no order fault is reported.
    for (const RouteStep& step : level.route)
        line.push_back(step.at);
    auto chain = [&](const std::vector<std::string>& list, const char* field, std::set<std::string> tags) {
        // Below any possible distance, so the first marker cannot be out of order. That is also
        // why list[i - 1] in the message below is never read at i = 0.
        float last = -1;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string where = std::string(field) + "[" + std::to_string(i) + "]";
            const GroundBox* box = level.Volume(list[i]);
            if (!box) {
                problem(where, "id", "no marker " + Quoted(list[i]));
                continue;
            }
            if (!tags.count(box->tag))
                problem(where, "id", "marker " + Quoted(list[i]) + " has tag " + Quoted(box->tag));
            const float along = DistanceToPolyline(box->at, line).along;
            if (along < last)
                problem(where, "id",
                        "out of order: the route reaches " + Quoted(list[i]) + " before " +
                            Quoted(list[i - 1]));
            // Keeps the farthest position so far, so a marker that comes too early does not lower
            // the bar for those after it.
            last = std::max(last, along);
        }
    };
    chain(level.checkpoints, "checkpoints", {"dollar", "RewardCheck"});
    chain(level.gifts, "gifts", {"Gift"});
    for (const GroundBox& b : level.volumes) {
        if (b.tag != "dollar" && b.tag != "RewardCheck" && b.tag != "Gift") continue;
        // A gift has to be in the gift chain; the other two tags share the checkpoint chain.
        const auto& list = b.tag == "Gift" ? level.gifts : level.checkpoints;
        if (std::find(list.begin(), list.end(), b.id) == list.end())
            problem("marker " + Quoted(b.id), "tag",
                    "a " + Quoted(b.tag) + " marker outside its chain is never shown");
    }

    for (std::size_t i = 0; i < level.timeline.size(); ++i) {
        const TimelineEntry& e = level.timeline[i];
        const std::string where = "cutscene: timeline[" + std::to_string(i) + "]";
        // An entry without a target is allowed; one with a target must name an id claimed above.
        if (!e.target.empty() && !ids.count(e.target))
            problem(where, "target", "no object " + Quoted(e.target) + " in this level");
        if (e.at < 0) problem(where, "at", "must be 0 or later");
    }

    // Two volumes that overlap fire in one touch.
    for (std::size_t i = 0; i < level.volumes.size(); ++i) {
        // Starting at i + 1 compares each pair once and never a volume with itself.
        for (std::size_t j = i + 1; j < level.volumes.size(); ++j) {
            if (Overlap(level.volumes[i], level.volumes[j]))
                problem("marker " + Quoted(level.volumes[i].id), "at",
                        "overlaps " + Quoted(level.volumes[j].id) + ": one touch would fire both");
        }
    }
}

std::vector<std::string> CheckContent(const std::string& assetsDir) {
    std::vector<std::string> problems;
    std::vector<engine::SceneEntry> scenes;
    std::string error;
    // An unreadable build list becomes one problem, and the prefabs and levels are still checked.
    if (!ReadBuildList(assetsDir, scenes, error)) {
        problems.push_back(error);
    } else {
        for (const engine::SceneEntry& entry : scenes)
            CheckScene(assetsDir, entry, problems);
    }
    // Prefabs in name order, so the lines come out the same on every machine.
    std::vector<std::string> prefabs;
    // Passed to the directory iterator so that a missing prefabs folder gives an empty range
    // instead of an exception.
    std::error_code ec;
    for (const auto& file :
         std::filesystem::directory_iterator(std::filesystem::path(assetsDir) / "prefabs", ec)) {
        if (file.path().extension() == ".json") prefabs.push_back(file.path().string());
    }
    std::sort(prefabs.begin(), prefabs.end());
    for (const std::string& file : prefabs)
        CheckScene(assetsDir, {"", file}, problems, true);
    for (int i = 0, n = CountLevelFiles(assetsDir); i < n; ++i) {
        // Growth of the list is tested, not whether it is empty, so faults found in scenes or
        // earlier levels do not keep a sound level from being driven.
        const std::size_t before = problems.size();
        if (auto level = LoadLevel(LevelFile(assetsDir, i), i, problems)) CheckLevel(*level, problems);
        // A level that cannot be driven inside its countdown is a content fault too; drive only sound ones.
        if (problems.size() == before) CheckDrive(assetsDir, i, problems);
    }
    return problems;
}

} // namespace app
