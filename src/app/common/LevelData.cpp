/*
 * Turns a level's JSON file into LevelData and gathers what is wrong with it as text, so one run
 * can report many problems. LoadLevel parses with simdjson and falls back to the nlohmann tree
 * parser; JsonView gives the first the interface of the second, so the same templates serve both.
 * ReadLevel goes over the document first, building geometry shifted along x by the level's index.
 * ReadSource then goes over it again for the LevelSource, in the level's own unshifted coordinates
 * and with stricter range checks. Both share one Reader, which words the problems and appends them
 * to the caller's list.
 */
#include "app/common/LevelData.h"

#include "engine/core/Files.h"
#include "engine/core/JsonDepth.h"
#include "engine/core/SceneLoader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <sstream>

namespace app {

using NJson = nlohmann::json;

// Null means that the group is unknown, which is how ReadSource tests a level's intro group. A
// group added here belongs in IntroGroupNames too, or the message will not offer it.
const char* IntroGroupList(const std::string& group) {
    if (group == "CutsceneBusAccident") return "MovingCharacters";
    if (group == "DriverHostressWalking") return "Hostess";
    if (group == "LevelMovedCharacters") return "LevelCharacters";
    if (group == "PoliceCheckCutScene") return "CharacterMoving";
    return nullptr;
}

const char* IntroGroupNames() {
    return "\"CutsceneBusAccident\", \"DriverHostressWalking\", \"LevelMovedCharacters\" or "
           "\"PoliceCheckCutScene\"";
}

namespace {

/// The level reader's questions asked of the fast parser's result, answered as the tree parser answers them:
/// keys in sorted order with the last of equal keys winning, non-negative integers unsigned.
class JsonView {
public:
    // A default view stands for an absent value: the type questions answer false, size is 0 and
    // type_name is "null". Lookups return it instead of failing, so they can be chained.
    JsonView() = default;
    // The view borrows from the parser that made the element, so it must not outlive that parser
    // or its next parse.
    explicit JsonView(simdjson::dom::element e) : m_e(e), m_present(true) {}

    bool is_object() const { return Is(Type::OBJECT); }
    bool is_array() const { return Is(Type::ARRAY); }
    bool is_string() const { return Is(Type::STRING); }
    bool is_boolean() const { return Is(Type::BOOL); }
    bool is_number() const { return Is(Type::INT64) || Is(Type::UINT64) || Is(Type::DOUBLE); }
    // simdjson reports an integer as INT64 whenever it fits and as UINT64 only above that range.
    // So 5 arrives as INT64 and passes by its sign, 9223372036854775808 arrives as UINT64, and -5
    // and 5.0 are refused.
    bool is_number_unsigned() const { return Is(Type::UINT64) || (Is(Type::INT64) && I64() >= 0); }
    // The words match those of nlohmann's type_name, so a problem reads the same whichever parser
    // supplied the value.
    const char* type_name() const {
        if (!m_present) return "null";
        switch (m_e.type()) {
        case Type::OBJECT:
            return "object";
        case Type::ARRAY:
            return "array";
        case Type::STRING:
            return "string";
        case Type::BOOL:
            return "boolean";
        case Type::NULL_VALUE:
            return "null";
        default:
            return "number";
        }
    }

    // A key whose value is null still counts as contained; only a missing key, or a view that is
    // not an object, gives false.
    bool contains(std::string_view key) const { return Find(key).m_present; }
    JsonView operator[](std::string_view key) const { return Find(key); }
    JsonView operator[](const char* key) const { return Find(key); }
    JsonView operator[](const std::string& key) const { return Find(key); }
    // An index past the end, or a view that is not an array, gives an absent view rather than an
    // error.
    JsonView operator[](std::size_t i) const {
        simdjson::dom::array a;
        simdjson::dom::element e;
        if (!is_array() || m_e.get_array().get(a) || a.at(i).get(e)) return {};
        return JsonView(e);
    }
    // Lets j[0] compile: a literal 0 converts equally well to std::size_t and to a null const
    // char*, so without this exact match the call would be ambiguous.
    JsonView operator[](int i) const { return (*this)[static_cast<std::size_t>(i)]; }
    std::size_t size() const {
        simdjson::dom::array a;
        if (is_array() && !m_e.get_array().get(a)) return a.size();
        // Counted after equal keys are merged: {"a":1,"a":2} has size 1, as it has in the tree
        // parser.
        if (is_object()) return Items().size();
        return m_present && !Is(Type::NULL_VALUE) ? 1 : 0;
    }
    std::vector<std::pair<std::string, JsonView>> items() const { return Items(); }
    /// Whether every key passes `known`, with nothing copied or sorted.
    template <class Known> bool AllKeys(Known known) const {
        simdjson::dom::object o;
        if (!is_object() || m_e.get_object().get(o)) return true;
        for (auto field : o) {
            if (!known(field.key)) return false;
        }
        return true;
    }
    // A value of another type gives the fallback too, not just a missing key.
    std::string value(const char* key, const char* fallback) const {
        const JsonView v = Find(key);
        return v.is_string() ? v.template get<std::string>() : std::string(fallback);
    }

    template <class T> T get() const {
        if constexpr (std::is_same_v<T, std::string>) {
            std::string_view text;
            // simdjson's get returns an error code that is non-zero on failure, so the first
            // branch is the failing one. A mismatch yields an empty string here and false or zero
            // below; callers test the type first where they need to tell the cases apart.
            return m_e.get_string().get(text) ? std::string() : std::string(text);
        } else if constexpr (std::is_same_v<T, bool>) {
            bool b = false;
            return m_e.get_bool().get(b) ? false : b;
        } else {
            // Each stored kind converted straight to the asked one, as the tree parser converts it.
            if (Is(Type::INT64)) return static_cast<T>(I64());
            if (Is(Type::UINT64)) {
                std::uint64_t v = 0;
                return m_e.get_uint64().get(v) ? T{} : static_cast<T>(v);
            }
            double v = 0;
            return Is(Type::DOUBLE) && !m_e.get_double().get(v) ? static_cast<T>(v) : T{};
        }
    }

private:
    using Type = simdjson::dom::element_type;
    // Presence is tested first because a default-built element belongs to no document and must not
    // be asked for its type.
    bool Is(Type t) const { return m_present && m_e.type() == t; }
    std::int64_t I64() const {
        std::int64_t v = 0;
        return m_e.get_int64().get(v) ? 0 : v;
    }

    JsonView Find(std::string_view key) const {
        JsonView found;
        simdjson::dom::object o;
        if (!is_object() || m_e.get_object().get(o)) return found;
        // The loop runs on after a match so that the last of equal keys wins: {"a":1,"a":2} gives
        // 2. Stopping at the first would make the two parsers disagree.
        for (auto field : o) {
            if (field.key == key) found = JsonView(field.value);
        }
        return found;
    }
    std::vector<std::pair<std::string, JsonView>> Items() const {
        std::vector<std::pair<std::string, JsonView>> out;
        simdjson::dom::object o;
        if (!is_object() || m_e.get_object().get(o)) return out;
        for (auto field : o)
            out.emplace_back(std::string(field.key), JsonView(field.value));
        // The sort must be stable, since equal keys have to stay in document order for the merge
        // below to keep the last. With b:1, a:2, b:3 the sort gives a:2, b:1, b:3 and the merge
        // leaves a:2, b:3.
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        // Of equal keys the last one stands.
        std::vector<std::pair<std::string, JsonView>> unique;
        for (auto& item : out) {
            if (!unique.empty() && unique.back().first == item.first) {
                unique.back() = std::move(item);
            } else {
                unique.push_back(std::move(item));
            }
        }
        return unique;
    }

    simdjson::dom::element m_e;
    bool m_present = false;
};

// Reads typed values out of either parser's JSON and reports what does not fit. It holds two
// families: Point, Points, Number and Box give floats, with the level's offset added to x, while
// Finite, Num, Raw and the methods built on them give range-checked doubles exactly as written.
// Mixing them up would shift a position twice or not at all.
template <class Json> class Reader {
public:
    // The problem list is held by reference and must outlive the reader. Level 0 has offset 0,
    // level 2 has twice kLevelSpacing.
    Reader(const std::string& file, int index, std::vector<std::string>& problems)
        : m_file(file), m_offset(static_cast<float>(index) * kLevelSpacing), m_problems(problems) {}

    void Problem(const std::string& where, const std::string& what) {
        m_problems.push_back(m_file + ": " + where + ": " + what);
    }

    // Only x is shifted, so levels lie side by side along that axis. On a problem `out` keeps what
    // it held.
    bool Point(const Json& j, const std::string& where, GroundPoint& out) {
        if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) {
            Problem(where, "expected [x, z]");
            return false;
        }
        out = {j[0].template get<float>() + m_offset, j[1].template get<float>()};
        return true;
    }

    // A missing key is not a problem and silently gives the fallback; a value of the wrong type
    // gives the fallback and a problem.
    float Number(const Json& j, const char* key, float fallback, const std::string& where) {
        if (!j.contains(key)) return fallback;
        if (!j[key].is_number()) {
            Problem(where + ": " + key, "expected a number");
            return fallback;
        }
        return j[key].template get<float>();
    }

    // Here a missing key is a problem as well, and the caller gets an empty string to go on with.
    std::string Text(const Json& j, const char* key, const std::string& where) {
        if (!j.is_object() || !j.contains(key) || !j[key].is_string()) {
            Problem(where + ": " + key, "expected a string");
            return {};
        }
        return j[key].template get<std::string>();
    }

    // Bad entries are reported and left out, so the result can be shorter than the list. Callers
    // that need a minimum count test the result, not the JSON.
    std::vector<GroundPoint> Points(const Json& j, const std::string& where) {
        std::vector<GroundPoint> points;
        if (!j.is_array()) {
            Problem(where, "expected a list of [x, z]");
            return points;
        }
        points.reserve(j.size());
        for (std::size_t i = 0; i < j.size(); ++i) {
            GroundPoint p;
            const Json& at = j[i];
            // Tested here first so that the string naming the place is built only for an entry
            // that fails.
            if (at.is_array() && at.size() == 2 && at[0].is_number() && at[1].is_number()) {
                points.push_back({at[0].template get<float>() + m_offset, at[1].template get<float>()});
            } else if (Point(at, where + "[" + std::to_string(i) + "]", p)) {
                points.push_back(p);
            }
        }
        return points;
    }

    /// A box item: `at`, optional `heading` and `size` [w, h, d].
    GroundBox Box(const Json& j, const std::string& where, float w, float l) {
        GroundBox box;
        // The caller's defaults hold unless a valid "size" replaces them, so an item without one
        // still gets a footprint.
        box.width = w;
        box.length = l;
        if (!j.is_object()) {
            Problem(where, "expected an object");
            return box;
        }
        if (j.contains("id") && j["id"].is_string()) box.id = j["id"].template get<std::string>();
        if (j.contains("tag") && j["tag"].is_string()) box.tag = j["tag"].template get<std::string>();
        if (!j.contains("at")) {
            Problem(where, "needs \"at\"");
        } else {
            Point(j["at"], where + ": at", box.at);
        }
        box.heading = Number(j, "heading", 0, where);
        if (j.contains("size")) {
            const Json& s = j["size"];
            // Only width and depth are used on the ground, so the height in s[1] is not looked at
            // here; Size checks all three numbers in the second pass.
            if (s.is_array() && s.size() == 3 && s[0].is_number() && s[2].is_number()) {
                box.width = s[0].template get<float>();
                box.length = s[2].template get<float>();
            } else {
                Problem(where + ": size", "expected [w, h, d]");
            }
        }
        return box;
    }

    // A missing list is allowed and means no entries. Entries are handed over without a type
    // check, so `fn` must cope with any JSON value; its second argument is a place such as
    // "roads[3]".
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
                ids.push_back(j.template get<std::string>());
            } else {
                Problem(where, "expected an id");
            }
        });
        return ids;
    }

    // Strict readers of the level's own frame: every value's type and range is checked, and a problem names
    // the place; the fallback keeps reading.
    static constexpr double kMaxCoordinate = 1e6;

    // Tells the type and the range apart in its message and writes `out` only on success. The
    // limit itself is allowed and applies to both signs: with 1e6, -1000000 passes and 1000001
    // does not.
    bool Finite(const Json& j, const std::string& where, double& out, double limit = kMaxCoordinate) {
        if (!j.is_number()) {
            Problem(where, std::string("expected a number, got ") + j.type_name());
            return false;
        }
        const double v = j.template get<double>();
        // isfinite is needed beside the comparison, because NaN compares false with everything and
        // would slip past the limit.
        if (!std::isfinite(v) || std::fabs(v) > limit) {
            Problem(where, "out of range (at most " + Short(limit) + " in size)");
            return false;
        }
        out = v;
        return true;
    }
    // %g keeps the limits short in messages: 1e4 prints as 10000 and 1e6 as 1e+06.
    static std::string Short(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }
    // Gives the fallback for a missing key without a word, and for a bad value after reporting it,
    // so the result is within `limit` whenever the fallback is.
    double Num(const Json& obj, const char* key, double fallback, const std::string& where,
               double limit = kMaxCoordinate) {
        if (!obj.is_object() || !obj.contains(key)) return fallback;
        double v = fallback;
        // The place is named only when something is wrong.
        if (FiniteQuiet(obj[key], v, limit)) return v;
        // Reached only when the quiet test refused the value; the test is repeated to word the
        // problem.
        return Finite(obj[key], where + ": " + key, v, limit) ? v : fallback;
    }
    // Keeps "not given" apart from a given 0, which a fallback number could not do. A bad value is
    // reported and then treated as not given.
    std::optional<double> OptNum(const Json& obj, const char* key, const std::string& where, double limit) {
        if (!obj.is_object() || !obj.contains(key)) return std::nullopt;
        double v = 0;
        if (FiniteQuiet(obj[key], v, limit)) return v;
        if (!Finite(obj[key], where + ": " + key, v, limit)) return std::nullopt;
        return v;
    }
    // Only true and false are accepted; 0, 1 and "true" are reported and give the fallback.
    bool Flag(const Json& obj, const char* key, bool fallback, const std::string& where) {
        if (!obj.is_object() || !obj.contains(key)) return fallback;
        if (!obj[key].is_boolean()) {
            Problem(where + ": " + key, std::string("expected true or false, got ") + obj[key].type_name());
            return fallback;
        }
        return obj[key].template get<bool>();
    }
    // `needed` governs only the missing key. A value that is present but not a string is a problem
    // either way.
    std::string Str(const Json& obj, const char* key, const std::string& where, bool needed = true) {
        if (!obj.is_object() || !obj.contains(key)) {
            if (needed) Problem(where, std::string("needs \"") + key + "\"");
            return {};
        }
        if (!obj[key].is_string()) {
            Problem(where + ": " + key, std::string("expected a string, got ") + obj[key].type_name());
            return {};
        }
        return obj[key].template get<std::string>();
    }
    // Must apply the same tests as Finite. If it were more lenient, a bad value would be accepted
    // without a message.
    static bool FiniteQuiet(const Json& j, double& out, double limit = kMaxCoordinate) {
        if (!j.is_number()) return false;
        const double v = j.template get<double>();
        if (!std::isfinite(v) || std::fabs(v) > limit) return false;
        out = v;
        return true;
    }
    /// What `Raw` reads when nothing is wrong, without naming the place.
    static bool RawQuiet(const Json& j, LevelPoint& out) {
        // Filled in a local first, so a pair whose second number is bad does not leave half a
        // point in `out`.
        LevelPoint p;
        if (!j.is_array() || j.size() != 2 || !FiniteQuiet(j[0], p.x) || !FiniteQuiet(j[1], p.z))
            return false;
        out = p;
        return true;
    }
    bool Raw(const Json& j, const std::string& where, LevelPoint& out) {
        if (!j.is_array() || j.size() != 2) {
            Problem(where, "expected [x, z]");
            return false;
        }
        // x may already be written when z turns out bad, so callers use the point only when this
        // returns true.
        return Finite(j[0], where + "[0]", out.x) && Finite(j[1], where + "[1]", out.z);
    }
    // Empty both for a missing key and for a bad point. `needed` decides whether the missing key
    // is reported; a malformed point is reported regardless.
    std::optional<LevelPoint> RawAt(const Json& obj, const char* key, const std::string& where, bool needed) {
        if (!obj.is_object() || !obj.contains(key)) {
            if (needed) Problem(where, std::string("needs \"") + key + "\"");
            return std::nullopt;
        }
        LevelPoint p;
        if (!Raw(obj[key], where + ": " + key, p)) return std::nullopt;
        return p;
    }
    std::vector<LevelPoint> RawList(const Json& obj, const char* key, const std::string& where) {
        std::vector<LevelPoint> out;
        if (!obj.is_object() || !obj.contains(key)) return out;
        const Json& list = obj[key];
        if (!list.is_array()) {
            Problem(where + ": " + key, "expected a list of [x, z]");
            return out;
        }
        // Sized for the whole list, though bad points are dropped and the result may hold fewer.
        out.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            LevelPoint p;
            // The place is only spelled out for a point that is wrong.
            if (RawQuiet(list[i], p) || Raw(list[i], where + ": " + key + "[" + std::to_string(i) + "]", p))
                out.push_back(p);
        }
        return out;
    }
    // All or nothing: one bad number discards the whole size. For [2, 0, 5] the problem names
    // size[1], and the 5 is not examined.
    LevelSize Size(const Json& obj, const std::string& where) {
        if (!obj.is_object() || !obj.contains("size")) return std::nullopt;
        const Json& s = obj["size"];
        std::array<double, 3> out{};
        if (!s.is_array() || s.size() != 3) {
            Problem(where + ": size", "expected [w, h, d]");
            return std::nullopt;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            if (!Finite(s[i], where + ": size[" + std::to_string(i) + "]", out[i], 1e4)) return std::nullopt;
            // Zero passes Finite, so it needs its own test, as do negative sizes.
            if (out[i] <= 0) {
                Problem(where + ": size[" + std::to_string(i) + "]", "must be above 0");
                return std::nullopt;
            }
        }
        return out;
    }
    /// Calls `fn` for each entry of the list `obj[key]`, which must be a list of objects.
    template <class Fn> void Objects(const Json& obj, const char* key, const std::string& where, Fn fn) {
        if (!obj.is_object() || !obj.contains(key)) return;
        const Json& list = obj[key];
        // Places nest as the objects do: a top-level list gives "stations[0]", and a list inside
        // that gives "stations[0]: walkers[2]".
        const std::string at = where.empty() ? std::string(key) : where + ": " + key;
        if (!list.is_array()) {
            Problem(at, std::string("expected a list, got ") + list.type_name());
            return;
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string item = at + "[" + std::to_string(i) + "]";
            if (!list[i].is_object()) {
                Problem(item, std::string("expected an object, got ") + list[i].type_name());
                // The entry is skipped but still counted, so later places keep the index they have
                // in the file.
                continue;
            }
            fn(list[i], item);
        }
    }
    /// Keys an object of the level may hold; anything else is a problem (a typo would be silently ignored).
    void Keys(const Json& obj, const std::string& where, std::initializer_list<const char*> keys) {
        if (!obj.is_object()) return;
        // Has to be `if constexpr`: the nlohmann type has no AllKeys, and a plain `if` would still
        // compile the call for it.
        if constexpr (std::is_same_v<Json, JsonView>) {
            // Most objects hold only known keys: the sorted list below is for naming the others.
            const bool allKnown = obj.AllKeys([&](std::string_view key) {
                for (const char* k : keys) {
                    if (key == k) return true;
                }
                return false;
            });
            if (allKnown) return;
        }
        // Walks the sorted, merged keys, so an unknown key written twice is named once and both
        // parsers name them in the same order.
        for (const auto& [key, value] : obj.items()) {
            bool known = false;
            for (const char* k : keys)
                known = known || key == k;
            if (!known) Problem(where + ": " + key, "unknown key");
        }
    }

    // Shared by station passengers and intro characters. A missing id or position is reported, and
    // the person is still returned with an empty id or a default point so that reading goes on.
    LevelSource::Person Person(const Json& j, const std::string& where) {
        Keys(j, where, {"id", "at", "heading", "path", "speed"});
        LevelSource::Person p;
        p.id = Str(j, "id", where);
        p.at = RawAt(j, "at", where, true).value_or(LevelPoint{});
        p.heading = Num(j, "heading", 0, where, 1e4);
        p.path = RawList(j, "path", where);
        p.speed = Num(j, "speed", 1.4, where, 1e3);
        return p;
    }

private:
    std::string m_file;
    float m_offset;
    // Owned by the caller of LoadLevel; problems are appended, so earlier entries stay.
    std::vector<std::string>& m_problems;
};

} // namespace

// The first box with the id wins when ids repeat, and null means none has it. The pointer leads
// into `volumes` and goes stale once that vector grows or is destroyed.
const GroundBox* LevelData::Volume(const std::string& id) const {
    for (const GroundBox& box : volumes) {
        if (box.id == id) return &box;
    }
    return nullptr;
}

// The number is padded to at least two digits: index 7 gives "07.json" and 12 gives "12.json".
std::string LevelFile(const std::string& assetsDir, int index) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.json", index);
    return assetsDir + "/levels/" + name;
}

namespace {

// The second pass over the document, run by ReadLevel after its own. Positions are stored without
// the level's offset. Where ReadLevel has already reported a missing id or position, the field is
// read here as not needed, which avoids a second message.
template <class Json> void ReadSource(const Json& doc, Reader<Json>& r, LevelSource& src) {
    using S = LevelSource;
    if (doc.contains("start")) {
        r.Keys(doc["start"], "start", {"at", "heading"});
        src.start = r.RawAt(doc["start"], "at", "start", true).value_or(LevelPoint{});
        src.startHeading = r.Num(doc["start"], "heading", 0, "start", 1e4);
    }
    // The id is an allowed key but is not read here; ReadLevel reads it and reports a missing one.
    r.Objects(doc, "roads", "", [&](const Json& j, const std::string& where) {
        r.Keys(j, where, {"id", "width", "points"});
        S::Road road;
        road.width = r.Num(j, "width", 0, where, 1e3);
        road.points = r.RawList(j, "points", where);
        src.roads.push_back(std::move(road));
    });
    r.Objects(doc, "markers", "", [&](const Json& j, const std::string& where) {
        r.Keys(j, where, {"id", "tag", "at", "heading", "size", "spin"});
        S::Marker m;
        m.id = r.Str(j, "id", where, false);
        m.tag = r.Str(j, "tag", where, false);
        m.at = r.RawAt(j, "at", where, false).value_or(LevelPoint{});
        // Called only for its type and range check; the result is not stored.
        r.Num(j, "heading", 0, where, 1e4);
        m.size = r.Size(j, where);
        m.spin = r.Flag(j, "spin", false, where);
        src.markers.push_back(std::move(m));
    });
    // Boxes of obstacles, fuel and barrier share this. `tagged` also makes the tag compulsory,
    // which matters for obstacles because ReadLevel does not check theirs.
    auto box = [&](const Json& j, const std::string& where, bool tagged, bool needId) {
        S::Box b;
        b.id = r.Str(j, "id", where, needId);
        if (tagged) b.tag = r.Str(j, "tag", where, true);
        b.at = r.RawAt(j, "at", where, false).value_or(LevelPoint{});
        b.heading = r.Num(j, "heading", 0, where, 1e4);
        b.size = r.Size(j, where);
        return b;
    };
    r.Objects(doc, "obstacles", "", [&](const Json& j, const std::string& where) {
        r.Keys(j, where, {"id", "tag", "at", "heading", "size"});
        src.obstacles.push_back(box(j, where, true, false));
    });
    // Each of the two is a single object, not a list, and may be absent. One that is not an object
    // is reported and leaves its LevelSource field as it was.
    for (const char* key : {"fuel", "barrier"}) {
        if (!doc.contains(key)) continue;
        if (!doc[key].is_object()) {
            r.Problem(key, "expected an object");
            continue;
        }
        r.Keys(doc[key], key, {"id", "at", "heading", "size"});
        (std::string(key) == "fuel" ? src.fuel : src.barrier) = box(doc[key], key, false, false);
    }
    r.Objects(doc, "stations", "", [&](const Json& j, const std::string& where) {
        r.Keys(j, where, {"id", "kind", "at", "heading", "size", "passengers", "walkers", "walk_at"});
        S::Station st;
        st.id = r.Str(j, "id", where, false);
        st.pickup = j.value("kind", "") == "pickup";
        st.at = r.RawAt(j, "at", where, false).value_or(LevelPoint{});
        st.heading = r.Num(j, "heading", 0, where, 1e4);
        st.size = r.Size(j, where);
        // Optional, so a station without "walk_at" differs from one that gives 0.
        st.walkAt = r.OptNum(j, "walk_at", where, 1e4);
        r.Objects(j, "passengers", where,
                  [&](const Json& p, const std::string& at) { st.passengers.push_back(r.Person(p, at)); });
        r.Objects(j, "walkers", where, [&](const Json& w, const std::string& at) {
            r.Keys(w, at, {"id", "at", "heading", "to", "ends", "route", "speed", "reach", "stop_at"});
            S::Walker walker;
            walker.id = r.Str(w, "id", at);
            walker.at = r.RawAt(w, "at", at, true).value_or(LevelPoint{});
            walker.heading = r.Num(w, "heading", 0, at, 1e4);
            // The first of "to", "ends" and "route" it holds says how it walks.
            walker.mode = w.contains("to")      ? S::Walker::Mode::To
                          : w.contains("ends")  ? S::Walker::Mode::Ends
                          : w.contains("route") ? S::Walker::Mode::Route
                                                : S::Walker::Mode::To;
            walker.to = r.RawAt(w, "to", at, false);
            // Read according to the mode chosen above. A walker holding both "to" and "ends" has
            // mode To, yet its ends are still read and checked for form.
            walker.points = r.RawList(w, walker.mode == S::Walker::Mode::Route ? "route" : "ends", at);
            // The count is taken after bad points are dropped, so four entries with one malformed
            // give both that point's problem and this one.
            if (walker.mode == S::Walker::Mode::Ends && walker.points.size() != 4) {
                r.Problem(at + ": ends", "needs one end point per bus (4)");
            }
            walker.speed = r.Num(w, "speed", 1.4, at, 1e3);
            walker.reach = r.Num(w, "reach", 0.2, at, 1e3);
            walker.stopAt = r.OptNum(w, "stop_at", at, 1e4);
            st.walkers.push_back(std::move(walker));
        });
        src.stations.push_back(std::move(st));
    });
    r.Objects(doc, "traffic", "", [&](const Json& j, const std::string& where) {
        r.Keys(j, where, {"id", "points", "loop", "cars"});
        S::TrafficPath t;
        t.id = r.Str(j, "id", where, false);
        // The points must be read before the cars, because "from" is checked against their number.
        t.points = r.RawList(j, "points", where);
        t.loop = r.Flag(j, "loop", true, where);
        r.Objects(j, "cars", where, [&](const Json& c, const std::string& at) {
            r.Keys(c, at, {"id", "speed", "from"});
            S::Car car;
            car.id = r.Str(c, "id", at);
            car.speed = r.Num(c, "speed", 6, at, 1e3);
            if (c.contains("from")) {
                // With five points, 0 to 4 are accepted. The type is tested before the value is
                // fetched, which keeps negatives and fractions out of the conversion. A bad index
                // is reported and the car keeps its default.
                if (!c["from"].is_number_unsigned() ||
                    c["from"].template get<std::uint64_t>() >= t.points.size()) {
                    r.Problem(at + ": from", "must be the index of one of the path's points");
                } else {
                    car.from = c["from"].template get<std::size_t>();
                }
            }
            // A car has nothing to drive along on a path without points, so it is checked but not
            // kept.
            if (t.points.empty()) return;
            t.cars.push_back(std::move(car));
        });
        src.traffic.push_back(std::move(t));
    });
    if (doc.contains("intro")) {
        const Json& j = doc["intro"];
        if (!j.is_object()) {
            r.Problem("intro", "expected an object");
        } else {
            r.Keys(j, "intro",
                   {"group", "characters", "cues", "cut_scene", "on_show", "skip_after", "driver_first"});
            S::Intro intro;
            intro.group = r.Str(j, "group", "intro");
            // A missing group has already been reported by Str, so only a non-empty name is looked
            // up.
            if (!intro.group.empty() && !IntroGroupList(intro.group))
                r.Problem("intro: group",
                          "no cut-scene group \"" + intro.group + "\" (" + IntroGroupNames() + ")");
            r.Objects(j, "characters", "intro", [&](const Json& p, const std::string& at) {
                intro.characters.push_back(r.Person(p, at));
            });
            r.Objects(j, "cues", "intro", [&](const Json& c, const std::string& at) {
                r.Keys(c, at, {"time", "op"});
                intro.cues.push_back({r.Num(c, "time", 0, at, 1e4), r.Str(c, "op", at)});
            });
            intro.onShow = r.Flag(j, "on_show", false, "intro");
            intro.driverFirst = r.Flag(j, "driver_first", false, "intro");
            intro.skipAfter = r.Num(j, "skip_after", 0, "intro", 1e4);
            // A cut-scene number is required only when the intro does not have "on_show" set, so
            // that flag has to be read first. The number must be 0 to 1000, tested at 64 bits
            // before it is narrowed to int.
            if (!intro.onShow) {
                if (!j.contains("cut_scene") || !j["cut_scene"].is_number_unsigned() ||
                    j["cut_scene"].template get<std::uint64_t>() > 1000) {
                    r.Problem("intro: cut_scene",
                              "needs the number of the intro cut-scene (0, 1, ...) unless \"on_show\"");
                } else {
                    intro.cutScene = j["cut_scene"].template get<int>();
                }
            }
            // Stored even when some of its fields had problems; only an "intro" that is not an
            // object leaves it unset.
            src.intro = std::move(intro);
        }
    }
    src.information = doc.contains("information") ? r.Str(doc, "information", "level") : std::string();
    if (doc.contains("city")) {
        src.city = r.Str(doc, "city", "level");
        // An empty name fails as well, since all_of alone would accept it. The cast to unsigned
        // char is required: isalnum has undefined behaviour for negative char values, which bytes
        // beyond ASCII can be.
        const bool plain = !src.city.empty() && std::all_of(src.city.begin(), src.city.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        });
        if (!plain) r.Problem("city", "expected a prefab's name (letters, digits, - and _)");
    }
    if (doc.contains("countdown")) {
        const Json& c = doc["countdown"];
        // Whole numbers only: 30 is accepted, while 30.0, -30 and "30" fail the type test and 0
        // and 6000 fail the range. The value is compared as 64 bits, so a huge one cannot wrap
        // into the range.
        if (!c.is_number_unsigned() || c.template get<std::uint64_t>() < 1 ||
            c.template get<std::uint64_t>() > 5999) {
            r.Problem("countdown", "expected whole seconds, 1 to 5999");
        } else {
            src.countdown = c.template get<int>();
        }
    }
}

} // namespace

// Counts from 00 up to the first gap and stops at 100: with 00, 01 and 03 present the answer is 2.
// The error code overload makes a file that cannot be examined end the count instead of throwing.
int CountLevelFiles(const std::string& assetsDir) {
    int n = 0;
    std::error_code ec;
    while (n < 100 && std::filesystem::is_regular_file(LevelFile(assetsDir, n), ec))
        ++n;
    return n;
}

namespace {

// Builds the level whatever problems it meets, so the caller must look at `problems` before
// relying on the result. The document has to be an object; LoadLevel makes sure of that.
template <class Json>
LevelData ReadLevel(const Json& doc, const std::string& file, int index, std::vector<std::string>& problems) {
    Reader<Json> r(file, index, problems);
    LevelData level;
    level.index = index;
    level.file = file;

    // A new top-level key must be added here as well as where it is read, or levels using it are
    // reported.
    static const char* const kKeys[] = {
        "start",   "roads",     "markers", "checkpoints", "gifts", "stations",    "fuel",      "barrier",
        "traffic", "obstacles", "route",   "cutscene",    "intro", "information", "countdown", "city"};
    for (const auto& [key, value] : doc.items()) {
        bool known = false;
        for (const char* k : kKeys)
            known = known || key == k;
        if (!known) r.Problem(key, "unknown key");
    }

    if (!doc.contains("start") || !doc["start"].is_object()) {
        r.Problem("start", "needs {\"at\": [x, z], \"heading\": degrees}");
    } else {
        // The start has no footprint, so zero sizes are passed and only position and heading are
        // taken from the box.
        GroundBox start = r.Box(doc["start"], "start", 0, 0);
        level.start = start.at;
        level.startHeading = start.heading;
    }
    r.Each(doc, "roads", [&](const Json& j, const std::string& where) {
        LevelRoad road;
        road.id = r.Text(j, "id", where);
        road.width = r.Number(j, "width", 0, where);
        // The fallback of 0 makes a missing width fail here too, so it needs no message of its
        // own.
        if (road.width <= 0) r.Problem(where + ": width", "must be above 0");
        if (j.is_object() && j.contains("points")) road.points = r.Points(j["points"], where + ": points");
        // Counts the valid points: a road with two entries, one of them malformed, is reported for
        // both reasons.
        if (road.points.size() < 2) r.Problem(where + ": points", "a road needs two points or more");
        level.roads.push_back(std::move(road));
    });
    r.Each(doc, "markers", [&](const Json& j, const std::string& where) {
        // Markers without a size measure 4 by 4. Obstacles below get 2 by 2 and stations 3 by 3.
        GroundBox box = r.Box(j, where, 4, 4);
        if (box.id.empty()) r.Problem(where, "needs an \"id\"");
        if (box.tag.empty()) r.Problem(where, "needs a \"tag\"");
        level.volumes.push_back(std::move(box));
    });
    r.Each(doc, "obstacles", [&](const Json& j, const std::string& where) {
        GroundBox box = r.Box(j, where, 2, 2);
        // Solids are kept in a list apart from the volumes, so LevelData::Volume does not find an
        // obstacle and a route stop cannot resolve to one.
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
        // Anything but "pickup" becomes a drop, including a kind just reported as wrong, so the
        // tag below always has a value.
        station.pickup = kind == "pickup";
        station.marker.tag = station.pickup ? "Pickup1" : "Drop1";
        // Copied into the volumes before the station is moved away. This copy is what lets a route
        // stop name a station by its id.
        level.volumes.push_back(station.marker);
        level.stations.push_back(std::move(station));
    });
    if (doc.contains("fuel")) {
        GroundBox fuel = r.Box(doc["fuel"], "fuel", 4, 4);
        // The default id makes a fuel point without one reachable through Volume. The tag is fixed
        // here, not read from the level.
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
        // Only the car ids are taken in this pass; speeds and starting points are checked by
        // ReadSource.
        if (j.is_object() && j.contains("cars") && j["cars"].is_array()) {
            for (std::size_t i = 0; i < j["cars"].size(); ++i)
                path.cars.push_back(r.Text(j["cars"][i], "id", where + ": cars[" + std::to_string(i) + "]"));
        }
        level.traffic.push_back(std::move(path));
    });
    r.Each(doc, "route", [&](const Json& j, const std::string& where) {
        RouteStep step;
        // A step is either an object naming a stop or a plain [x, z]. A named stop gets its
        // position at the end, once the volumes are complete.
        if (j.is_object()) {
            step.stop = r.Text(j, "stop", where);
        } else {
            r.Point(j, where, step.at);
        }
        level.route.push_back(std::move(step));
    });
    // "cutscene" and "intro" append to the same actors and timeline, so a level with both has the
    // cut-scene's entries first.
    if (doc.contains("cutscene")) {
        const Json& cut = doc["cutscene"];
        r.Each(cut, "actors", [&](const Json& j, const std::string& where) {
            level.actors.push_back(r.Text(j, "id", "cutscene: " + where));
        });
        r.Each(cut, "timeline", [&](const Json& j, const std::string& where) {
            TimelineEntry entry;
            // A missing or non-numeric time becomes -1, which a written 0 cannot be confused with.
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
            // Intro cues carry a time but no target, so the entry's target stays as it was built.
            TimelineEntry entry;
            entry.at = r.Number(j, "time", -1, "intro: " + where);
            level.timeline.push_back(std::move(entry));
        });
    }
    auto source = std::make_shared<LevelSource>();
    ReadSource(doc, r, *source);
    level.source = std::move(source);
    // Stops take the place of what they name.
    for (RouteStep& step : level.route) {
        if (step.stop.empty()) continue;
        if (const GroundBox* box = level.Volume(step.stop)) step.at = box->at;
    }
    return level;
}

} // namespace

// Returns nothing only when the file cannot be read, nests too deeply or is not a JSON object.
// Wrong fields still give a level, with their problems appended, so a returned level alone does
// not mean the file is correct.
std::optional<LevelData> LoadLevel(const std::string& file, int index, std::vector<std::string>& problems) {
    std::string text, error;
    if (!engine::ReadWholeFile(file, text, error, "level file")) {
        problems.push_back(error);
        return std::nullopt;
    }
    // The parser holds the nesting limit itself (the same limit as the scan's); the byte-by-byte scan runs
    // only over text it refuses, before the tree parser reads that.
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.allocate(text.size(), engine::kMaxJsonDepth) == simdjson::SUCCESS &&
        parser.parse(text).get(root) == simdjson::SUCCESS) {
        // Well-formed JSON such as a bare list ends here and is not given to the tree parser,
        // which would find the same.
        if (root.type() != simdjson::dom::element_type::OBJECT) {
            problems.push_back(file + ": not a JSON object");
            return std::nullopt;
        }
        return ReadLevel(JsonView(root), file, index, problems);
    }
    if (std::string why; !engine::JsonDepthWithin(text, why)) {
        problems.push_back(file + ": " + why);
        return std::nullopt;
    }
    // Text the fast parser refuses (a number beyond double range, say) still gets the reader's own words.
    NJson doc = NJson::parse(text, nullptr, false);
    // Exceptions are turned off in the parse above, so malformed text comes back as a discarded
    // value and has to be tested for.
    if (doc.is_discarded() || !doc.is_object()) {
        problems.push_back(file + ": not a JSON object");
        return std::nullopt;
    }
    return ReadLevel(doc, file, index, problems);
}

} // namespace app
