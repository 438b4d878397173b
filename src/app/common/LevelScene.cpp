// The gameplay scene's level content, built from the level files when the scene loads: each level's root
// under "Levels", its intro cut-scene under "CutScenes", and the level manager's designer arrays.
#include "app/common/LevelScene.h"

#include "app/common/LevelData.h"
#include "engine/core/PortableMath.h"
#include "progress/SavedProgress.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <initializer_list>
#include <string_view>
#include <type_traits>

namespace app {

namespace {

/// The content's values before they become scene text. Built as a general JSON tree builds them (a braced
/// list of key-value pairs is an object, objects hold their keys sorted), but lighter: no value of its own
/// on the heap, written out in one pass.
class SceneJson {
public:
    // Defined after the class, because it holds a SceneJson by value and needs the complete type;
    // the declarations below need just its name.
    struct Ref;

    SceneJson() = default;
    // Lets a defaulted argument, as in CallTo, mean "no value"; without it nullptr would reach the
    // const char* constructor, which builds a string from the pointer.
    SceneJson(std::nullptr_t) {}
    SceneJson(bool b) : m_kind(Kind::Bool), m_bool(b) {}
    // Integers widen to 64 bits and print without a decimal point, so an int 2 gives "2" and a
    // double 2 gives "2.0". bool is shut out here because it has its own kind and prints as a
    // word.
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) SceneJson(T v)
        : m_kind(Kind::Int), m_int(static_cast<std::int64_t>(v)) {}
    SceneJson(double v) : m_kind(Kind::Double), m_double(v) {}
    // A literal would otherwise convert to bool, which C++ prefers to the user-defined conversion
    // to std::string.
    SceneJson(const char* s) : m_kind(Kind::String), m_string(s) {}
    SceneJson(std::string s) : m_kind(Kind::String), m_string(std::move(s)) {}
    SceneJson(const std::array<double, 3>& a) : m_kind(Kind::Array) {
        for (double v : a)
            m_array.emplace_back(v);
    }
    // The shape of the list decides the kind: {{"a", 1}} becomes the object {"a":1}, {1, 2, 3} the
    // array [1,2,3].
    SceneJson(std::initializer_list<Ref> init);

    // Forces an array whatever its elements look like: array({{"a", 1}}) is [["a",1]], where plain
    // braces would build an object. It also gives an empty list that prints as [] instead of null.
    static SceneJson array(std::initializer_list<Ref> init = {});
    static SceneJson object() {
        SceneJson j;
        j.m_kind = Kind::Object;
        return j;
    }

    bool is_null() const { return m_kind == Kind::Null; }
    // A scalar counts as one element, an empty string included, so empty() is true just for null
    // and for containers without members.
    std::size_t size() const {
        return m_kind == Kind::Array    ? m_array.size()
               : m_kind == Kind::Object ? m_object.size()
                                        : (m_kind == Kind::Null ? 0 : 1);
    }
    bool empty() const { return size() == 0; }
    /// Inserting may move the other members: a reference into this object lasts until the next insert.
    SceneJson& operator[](std::string_view key) {
        // A null becomes an object on its first write, which lets o["set"]["BoxCollider"]["size"]
        // create each step on the way. Call this on a null or an object: Write goes by the kind,
        // so a member added to another kind is not printed.
        if (m_kind == Kind::Null) m_kind = Kind::Object;
        // Lower gives the place where the key is or belongs; inserting there keeps the members
        // sorted, which both lookups rely on.
        auto it = Lower(key);
        if (it == m_object.end() || it->first != key)
            it = m_object.emplace(it, std::string(key), SceneJson());
        return it->second;
    }
    // Reading a missing key yields one shared null and changes nothing, unlike the non-const
    // overload, which inserts it.
    const SceneJson& operator[](std::string_view key) const {
        static const SceneJson kNull;
        auto it = std::lower_bound(m_object.begin(), m_object.end(), key,
                                   [](const Member& m, std::string_view k) { return m.first < k; });
        return it == m_object.end() || it->first != key ? kNull : it->second;
    }
    void push_back(SceneJson v) {
        // A null becomes an array on its first element, so callers can push to "children" or
        // "components" before either exists.
        if (m_kind == Kind::Null) m_kind = Kind::Array;
        m_array.push_back(std::move(v));
    }
    template <class T> T get() const {
        // Other types are refused at compile time; on a value that is no string the result is
        // empty.
        static_assert(std::is_same_v<T, std::string>);
        return m_string;
    }

    std::string dump() const {
        std::string out;
        out.reserve(1 << 16);
        Write(out);
        return out;
    }

private:
    // Says which of the value fields below counts; the others keep their defaults. Write and
    // size() go by it, so code that fills a field directly, as Take() does, has to set the kind
    // too.
    enum class Kind : std::uint8_t { Null, Bool, Int, Double, String, Array, Object };
    using Member = std::pair<std::string, SceneJson>;

    // Binary search for the first member whose key is not less than the given one; it needs
    // m_object sorted and may return end().
    std::vector<Member>::iterator Lower(std::string_view key) {
        return std::lower_bound(m_object.begin(), m_object.end(), key,
                                [](const Member& m, std::string_view k) { return m.first < k; });
    }

    // Appends this value and everything under it to the one output string, recursing into arrays
    // and objects, with no spaces or line breaks.
    void Write(std::string& out) const {
        switch (m_kind) {
        case Kind::Null:
            out += "null";
            return;
        case Kind::Bool:
            out += m_bool ? "true" : "false";
            return;
        case Kind::Int: {
            // The longest 64-bit value, -9223372036854775808, takes 20 characters, so 24 are
            // enough. to_chars adds no terminating zero, hence the append by length.
            char text[24];
            const char* end = std::to_chars(text, text + sizeof text, m_int).ptr;
            out.append(text, static_cast<std::size_t>(end - text));
            return;
        }
        case Kind::Double: {
            // JSON has no spelling for infinity or NaN, so they come out as null.
            if (!std::isfinite(m_double)) {
                out += "null";
                return;
            }
            // Whole numbers, most of the content, print as integers do; -0 and large ones go the long way.
            if (std::fabs(m_double) < 1e15 && m_double == std::trunc(m_double) &&
                (m_double != 0 || !std::signbit(m_double))) {
                // Below 1e15 the cast to an integer is exact. -0 is kept out of this branch
                // because the cast would drop its sign.
                char text[24];
                const char* end =
                    std::to_chars(text, text + sizeof text, static_cast<std::int64_t>(m_double)).ptr;
                out.append(text, static_cast<std::size_t>(end - text));
                // Marks the number as a float, so a double 3 ("3.0") can be told from an integer 3
                // ("3").
                out += ".0";
                return;
            }
            // The shortest text that reads back as the same double, kept a float when it looks whole.
            char text[32];
            // The shortest form of a double has at most 24 characters, sign and exponent included,
            // so it fits uncut.
            const char* end = fmt::format_to_n(text, sizeof text, "{}", m_double).out;
            out.append(text, static_cast<std::size_t>(end - text));
            // Text with neither a point nor an exponent would look like an integer; -0 is such a
            // case and becomes "-0.0".
            if (std::string_view(text, static_cast<std::size_t>(end - text)).find_first_of(".e") ==
                std::string_view::npos)
                out += ".0";
            return;
        }
        case Kind::String:
            WriteString(m_string, out);
            return;
        case Kind::Array: {
            out += '[';
            bool first = true;
            for (const SceneJson& v : m_array) {
                if (!first) out += ',';
                first = false;
                v.Write(out);
            }
            out += ']';
            return;
        }
        case Kind::Object: {
            out += '{';
            bool first = true;
            // Members come out in key order whatever order they were added in, so equal content
            // gives equal text.
            for (const auto& [key, v] : m_object) {
                if (!first) out += ',';
                first = false;
                WriteString(key, out);
                out += ':';
                v.Write(out);
            }
            out += '}';
            return;
        }
        }
    }
    static void WriteString(const std::string& s, std::string& out) {
        out += '"';
        std::size_t plain = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Unsigned, because where char is signed the bytes of non-ASCII text would be negative
            // and look like control characters.
            const auto u = static_cast<unsigned char>(s[i]);
            if (u >= 0x20 && u != '"' && u != '\\') continue;
            // plain marks the first character not copied yet: the run up to here is written, then
            // a new one starts just after the escaped character.
            out.append(s, plain, i - plain);
            plain = i + 1;
            if (u >= 0x20) {
                out += '\\';
                out += s[i];
            } else {
                static const char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 15];
            }
        }
        // The tail after the last escaped character, or the whole string when nothing needed
        // escaping.
        out.append(s, plain, s.size() - plain);
        out += '"';
    }

    Kind m_kind = Kind::Null;
    bool m_bool = false;
    std::int64_t m_int = 0;
    double m_double = 0;
    std::string m_string;
    std::vector<SceneJson> m_array;
    // Sorted by key, one entry a key: a tree's order without a node per key.
    std::vector<Member> m_object;
};

/// One element of a braced list: holds its value so the list's values move into the built one. A string and
/// a value are held apart: they make an object's member far more often than a list of two.
struct SceneJson::Ref {
    template <class T>
    requires std::is_constructible_v<SceneJson, T&&> Ref(T&& v) : value(std::forward<T>(v)) {}
    // {"x", 1} may stand for a member or for a list of two, so it is kept as key and value and the
    // receiver decides. Other shapes are settled at once by the SceneJson constructor.
    Ref(std::initializer_list<Ref> init) {
        // The first element must be a plain string and not itself a pair: in {{"a", 1}, {"b", 2}}
        // it is a pair, so the list goes on to the constructor and becomes an object.
        if (init.size() == 2 && !init.begin()->pair && init.begin()->value.m_kind == Kind::String) {
            key = std::move(init.begin()->value.m_string);
            // Take turns a value that was itself held apart back into a list: {"k", {"a", "b"}}
            // gives k the array ["a","b"], while {"k", {{"a", "b"}}} gives it an object.
            value = (init.begin() + 1)->Take();
            pair = true;
        } else {
            value = SceneJson(init);
        }
    }
    // A list of two whose first is a string, held apart or not.
    bool IsPair() const {
        // The second half catches a ready-made array of two whose first element is a string;
        // inside braces it counts as a member just like one written out.
        return pair || (value.m_kind == Kind::Array && value.m_array.size() == 2 &&
                        value.m_array[0].m_kind == Kind::String);
    }
    // Valid once IsPair() has said yes; otherwise value.m_array may lack the elements that Key and
    // Value refer to.
    std::string& Key() const { return pair ? key : value.m_array[0].m_string; }
    SceneJson& Value() const { return pair ? value : value.m_array[1]; }
    // Moves the content out, so a Ref can be taken once. A pair becomes the two-element array it
    // was written as.
    SceneJson Take() const {
        if (!pair) return std::move(value);
        SceneJson list;
        list.m_kind = Kind::Array;
        list.m_array.reserve(2);
        list.m_array.emplace_back(std::move(key));
        list.m_array.push_back(std::move(value));
        return list;
    }

    // Mutable because an initializer_list hands out const elements; this lets Key, Value and Take
    // give up strings and subtrees to be moved instead of copied.
    mutable SceneJson value;
    mutable std::string key;
    bool pair = false;
};

SceneJson::SceneJson(std::initializer_list<Ref> init) {
    // Pairs whose first is a string make an object; anything else, an array.
    const bool pairs = std::all_of(init.begin(), init.end(), [](const Ref& r) { return r.IsPair(); });
    // all_of also holds for an empty list, which therefore becomes an empty object.
    if (pairs) {
        m_kind = Kind::Object;
        m_object.reserve(init.size());
        for (const Ref& r : init) {
            // Of equal keys the first one stands.
            std::string& key = r.Key();
            // Keys arrive in the order they were written and go to their sorted place; a repeated
            // key finds its entry taken and is dropped with its value.
            auto it = Lower(key);
            if (it == m_object.end() || it->first != key)
                m_object.emplace(it, std::move(key), std::move(r.Value()));
        }
        return;
    }
    m_kind = Kind::Array;
    m_array.reserve(init.size());
    for (const Ref& r : init)
        m_array.push_back(r.Take());
}

SceneJson SceneJson::array(std::initializer_list<Ref> init) {
    SceneJson j;
    j.m_kind = Kind::Array;
    j.m_array.reserve(init.size());
    for (const Ref& r : init)
        j.m_array.push_back(r.Take());
    return j;
}

SceneJson Obj(const std::string& name) {
    return SceneJson{{"name", name}};
}
// "type" is set last, so it wins over a "type" already among the fields.
SceneJson Comp(const std::string& type, SceneJson fields = SceneJson::object()) {
    fields["type"] = type;
    return fields;
}
SceneJson CallTo(const std::string& target, const std::string& component, const std::string& op,
                 SceneJson arg = nullptr) {
    SceneJson c = {{"target", target}, {"component", component}, {"op", op}};
    // Null means no argument and leaves the key out. Zero is not null, so the argument 0 that the
    // first level's button passes is kept.
    if (!arg.is_null()) c["arg"] = std::move(arg);
    return c;
}
// One timeline entry: a call and the time to make it. Station and Intro gather these into a
// Timeline's "entries".
SceneJson Cue(double time, const std::string& target, const std::string& component, const std::string& op,
              SceneJson arg = nullptr) {
    return {{"time", time}, {"call", CallTo(target, component, op, std::move(arg))}};
}
void AddChild(SceneJson& parent, SceneJson child) {
    parent["children"].push_back(std::move(child));
}

// Looks of the scenery, sized per piece.
SceneJson Rgba(double r, double g, double b, double a = 1) {
    return {{"r", r}, {"g", g}, {"b", b}, {"a", a}};
}
// Rounds to three decimals, which keeps the scene text short: 0.12345 becomes 0.123.
double R3(double v) {
    return std::round(v * 1000) / 1000;
}
// A complete Render component, for pieces added to "components"; Sized gives just the fields that
// resize a Render named under "set".
SceneJson Look(const char* primitive, SceneJson color, std::initializer_list<double> size,
               std::initializer_list<double> offset) {
    SceneJson c = {{"type", "Render"}, {"primitive", primitive}, {"color", std::move(color)}};
    SceneJson s = SceneJson::array(), o = SceneJson::array();
    for (double v : size)
        s.push_back(R3(v));
    for (double v : offset)
        o.push_back(R3(v));
    c["size"] = std::move(s);
    c["offset"] = std::move(o);
    return c;
}
SceneJson Sized(std::initializer_list<double> size, std::initializer_list<double> offset) {
    SceneJson c = SceneJson::object();
    SceneJson s = SceneJson::array(), o = SceneJson::array();
    for (double v : size)
        s.push_back(R3(v));
    for (double v : offset)
        o.push_back(R3(v));
    c["size"] = std::move(s);
    c["offset"] = std::move(o);
    return c;
}

/// A small linear congruential generator, so the scenery is the same on every run.
class Random {
public:
    // Unsigned arithmetic wraps at 32 bits, so the sequence depends on the seed alone. It is one
    // stream: adding, removing or reordering a draw shifts all that follow.
    explicit Random(std::uint32_t seed) : m_state(seed * 2654435761u + 12345u) {}
    double Next() {
        m_state = m_state * 1664525u + 1013904223u;
        // The divisor is 2 to the power of 32, so the result runs from 0 up to but not including
        // 1.
        return m_state / 4294967296.0;
    }
    // Next() stays below 1, so the index stays below n; the modulo covers rounding up to n itself.
    // n must not be 0.
    std::size_t Pick(std::size_t n) { return static_cast<std::size_t>(Next() * static_cast<double>(n)) % n; }

private:
    std::uint32_t m_state;
};

// t is how far along the segment the point projects, held between its ends. For a (0, 0), b (10,
// 0) and the point (13, 4), t is 1.3, clamped to 1, and the distance is 5. A segment of no length
// is treated as its point a.
double DistanceToSegment(double px, double pz, const LevelPoint& a, const LevelPoint& b) {
    const double dx = b.x - a.x, dz = b.z - a.z;
    const double length2 = dx * dx + dz * dz;
    double t = length2 == 0 ? 0 : ((px - a.x) * dx + (pz - a.z) * dz) / length2;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.x + t * dx), pz - (a.z + t * dz));
}

// Which person look fits a character, by the name the level gives it: pupils at the school, tourists at the
// harbour, the crew and the police in uniform, everyone else in everyday clothes.
std::string LookKind(const std::string& id) {
    static const std::pair<const char*, const char*> kByName[] = {
        {"Officer", "police"}, {"Police", "police"}, {"Driver", "driver"}, {"Hostess", "hostess"},
        {"Pupil", "pupil"},    {"Boy", "pupil"},     {"Girl", "pupil"},    {"Tourist", "tourist"},
        {"Worker", "worker"},  {"Guest", "guest"},   {"Mayor", "guest"},   {"Woman", "woman"},
        {"Grandpa", "elder"},  {"Grandma", "elder"}};
    // The first entry whose name occurs anywhere in the id wins, matching case, so the table's
    // order matters: "DriverWoman" is a driver because "Driver" stands before "Woman".
    for (const auto& [name, kind] : kByName) {
        if (id.find(name) != std::string::npos) return kind;
    }
    return "adult";
}

// A person's look: the kind's prefab, its everyday clothes recoloured per person so a crowd is not one
// colour. Uniforms keep theirs.
SceneJson PersonLook(const std::string& id, const std::string& kind, std::size_t salt) {
    SceneJson look = {{"prefab", "look-" + kind}};
    if (kind == "driver" || kind == "hostess" || kind == "police") return look;
    static const SceneJson kShirts[] = {Rgba(0.3, 0.45, 0.7),  Rgba(0.75, 0.3, 0.35), Rgba(0.35, 0.6, 0.35),
                                        Rgba(0.85, 0.7, 0.25), Rgba(0.55, 0.4, 0.65), Rgba(0.9, 0.9, 0.88),
                                        Rgba(0.2, 0.55, 0.6)};
    static const SceneJson kTrousers[] = {Rgba(0.2, 0.22, 0.28), Rgba(0.25, 0.3, 0.5), Rgba(0.4, 0.33, 0.25),
                                          Rgba(0.15, 0.15, 0.15), Rgba(0.55, 0.5, 0.42)};
    // The level's index goes into the hash, so the same id can be dressed differently in another
    // level. Overflow wraps, so for long ids the choice also depends on the width of size_t.
    std::size_t h = salt * 31;
    for (char c : id)
        h = h * 131 + static_cast<unsigned char>(c);
    // Pupils keep the school's white shirt, guests their suits: only trousers, or only shirts, vary there.
    if (kind != "pupil" && kind != "guest") {
        const SceneJson& shirt = kShirts[h % std::size(kShirts)];
        for (const char* p : {"Render#1", "Render#4", "Render#5"})
            look["set"][p]["color"] = shirt;
    }
    // Pupils get trousers only, tourists a shirt only, guests neither, and the other kinds that
    // come this far both.
    if (kind != "guest" && kind != "tourist") {
        // Dividing by 7, the number of shirts, uses the part of the hash the shirt index left
        // over, so the two vary apart: 36 gives shirt 1 and trousers 0, 43 gives shirt 1 and
        // trousers 1.
        const SceneJson& trousers = kTrousers[(h / 7) % std::size(kTrousers)];
        for (const char* p : {"Render#2", "Render#3"})
            look["set"][p]["color"] = trousers;
    }
    return look;
}

} // namespace

/// Turns one read level into scene objects; local ids become scene paths.
class LevelSceneWriter {
public:
    // Keeps references to the level and its source, so both must outlive the writer.
    LevelSceneWriter(const LevelData& level, const LevelSource& src, bool looks)
        : m_level(level), m_src(src), m_looks(looks) {
        // The path of the object that Root() builds. BuildLevelContent spells out the same path
        // for the manager's arrays, so the two must change together.
        m_base = "Levels/Level" + std::to_string(level.index);
    }

    // Levels stand side by side along x, one spacing per index: level 2 is shifted by two
    // spacings, level 0 not at all. A position needs this shift exactly once; the cameras and the
    // scenery add it themselves.
    SceneJson World(const LevelPoint& p, double y = 0) const {
        return SceneJson::array({p.x + m_level.index * static_cast<double>(kLevelSpacing), y, p.z});
    }
    SceneJson Rotation(double heading) const { return SceneJson::array({0, heading, 0}); }

    SceneJson Marker(const LevelSource::Marker& m, const std::string& name) const {
        SceneJson o = {{"prefab", "marker-" + m.tag}, {"name", name}, {"position", World(m.at)}};
        // A size in the level replaces the prefab's collider size; without one nothing is written
        // and the prefab's stays.
        if (m.size) o["set"]["BoxCollider"]["size"] = *m.size;
        if (m.spin) {
            o["components"].push_back(Comp("RotateCheckpoint", {{"rotateSpeed", 2}, {"rotateY", true}}));
        }
        return o;
    }

    // Builds a chain of markers in the order of ids, and the manager component that lists their
    // paths. Checkpoints and gifts share it and differ in the names passed in.
    SceneJson Chain(const char* group, const char* kind, const char* listField, const char* soundField,
                    const char* clip, const std::vector<std::string>& ids, const char* prefix) const {
        SceneJson chain = Obj(group);
        const std::string path = m_base + "/" + group;
        SceneJson list = SceneJson::array();
        int n = 0;
        for (const std::string& id : ids) {
            const LevelSource::Marker* m = m_src.FindMarker(id);
            // An id without a marker is passed over before the counter moves, so names have no
            // gaps: of three ids with the second unknown, Checkpoint1 and Checkpoint2 remain.
            if (!m) continue;
            const std::string name = prefix + std::to_string(++n);
            list.push_back(path + "/" + name);
            AddChild(chain, Marker(*m, name));
        }
        // The sound field gets the chain's own path, since the AudioSource sits on that same
        // object.
        chain["components"] = SceneJson::array(
            {Comp("AudioSource", {{"clip", clip}}), Comp(kind, {{listField, list}, {soundField, path}})});
        return chain;
    }

    SceneJson Person(const LevelSource::Person& p, bool active) const {
        SceneJson points = SceneJson::array();
        for (const LevelPoint& at : p.path)
            points.push_back(World(at));
        SceneJson o = {{"prefab", "person"},
                       {"name", p.id},
                       {"position", World(p.at)},
                       {"rotation", Rotation(p.heading)},
                       {"set", {{"PathFollower", {{"points", points}, {"speed", p.speed}}}}}};
        // Written just for people who start hidden; the key is left out for the others.
        if (!active) o["active"] = false;
        if (m_looks) AddChild(o, PersonLook(p.id, LookKind(p.id), m_level.index));
        return o;
    }

    // The mode also decides the point names in Walker() and the MoveEnd cue in Station(), so a new
    // mode has to be fitted in all three. Any mode but Ends and Route falls through to MoveToward.
    static const char* WalkerOp(const LevelSource::Walker& w) {
        return w.mode == LevelSource::Walker::Mode::Ends    ? "MoveTowardEnd"
               : w.mode == LevelSource::Walker::Mode::Route ? "MoveCar"
                                                            : "MoveToward";
    }

    /// A walker and the points it walks to, which are its siblings: a target that moved with the walker would
    /// never be reached.
    void Walker(const LevelSource::Walker& w, const std::string& group, SceneJson& out) const {
        SceneJson fields = {{"Speed", w.speed}, {"BusDistance", w.reach}};
        // Held back until the walker itself has been pushed, so the walker comes first in the
        // group and its points follow.
        std::vector<SceneJson> points;
        if (w.to) {
            SceneJson target = Obj(w.id + "Target");
            target["position"] = World(*w.to);
            points.push_back(std::move(target));
            fields["MoveToPoint"] = group + "/" + w.id + "Target";
        }
        // For an id W, route points are named WPoint1, WPoint2 and so on, other points WEnd1,
        // WEnd2; both go into the same field.
        const bool route = w.mode == LevelSource::Walker::Mode::Route;
        const std::string suffix = route ? "Point" : "End";
        SceneJson ends = SceneJson::array();
        for (std::size_t n = 0; n < w.points.size(); ++n) {
            SceneJson point = Obj(w.id + suffix + std::to_string(n + 1));
            point["position"] = World(w.points[n]);
            // The name has to be read here, before the point is moved away on the next line.
            ends.push_back(group + "/" + point["name"].get<std::string>());
            points.push_back(std::move(point));
        }
        if (!ends.empty()) fields["MoveToPoint_End"] = std::move(ends);
        SceneJson walker = {{"prefab", "passenger"},
                            {"name", w.id},
                            {"position", World(w.at)},
                            {"rotation", Rotation(w.heading)},
                            {"set", {{"PassengerAI", fields}}}};
        // On the body, so the look goes when the walker boards and its body is switched off.
        if (m_looks)
            walker["objects"]["Body"]["children"].push_back(PersonLook(w.id, LookKind(w.id), m_level.index));
        out.push_back(std::move(walker));
        for (SceneJson& p : points)
            out.push_back(std::move(p));
    }

    /// A stop: its parent carries the actor group, the parking marker is the tagged volume itself. The
    /// cut-scene plays from the moment the bus has parked: the group and the walkers set off when the doors
    /// are open (5 s at a pick-up, 2 s at a drop-off).
    SceneJson Station(const LevelSource::Station& st) const {
        // These paths repeat the nesting of the objects built here and in Root(); renaming one of
        // those objects breaks the lists and cues that use them.
        const std::string path = m_base + "/Stations/" + st.id;
        const std::string cut = path + "/Cutscene";
        SceneJson people = SceneJson::array(), peoplePaths = SceneJson::array();
        for (const auto& p : st.passengers) {
            // Drop-off passengers stay hidden until the bus has parked and they step out.
            people.push_back(Person(p, st.pickup));
            peoplePaths.push_back(cut + "/Passengers/" + p.id);
        }
        SceneJson walkers = SceneJson::array();
        for (const auto& w : st.walkers)
            Walker(w, cut + "/Walkers", walkers);
        const double doorsOpen = st.pickup ? 5 : 2;
        // Half a second after the doors open unless the level sets a time: 5.5 s at a pick-up, 2.5
        // s at a drop-off. The passenger group and the walkers share it.
        const double at = st.walkAt.value_or(doorsOpen + 0.5);
        SceneJson cues = SceneJson::array();
        const std::string gm = "GameManager";
        cues.push_back(Cue(0, gm, "GameManager", "BusSound", true));
        // The engine falls silent while the bus stands and is heard again as it sets off at 18 s.
        if (st.pickup) cues.push_back(Cue(17.9, gm, "GameManager", "BusSound", false));
        // The call goes to the stop's parent, where the group component sits, and not to the
        // cut-scene below it.
        cues.push_back(Cue(at, path, st.pickup ? "PickupPassengers" : "DropPassengers",
                           st.pickup ? "PickupFn" : "DropFn"));
        for (const auto& w : st.walkers) {
            const std::string wp = cut + "/Walkers/" + w.id;
            cues.push_back(Cue(at, wp, "PassengerAI", WalkerOp(w)));
            // A walker bound for the bus's door stops there before the doors close.
            if (w.mode == LevelSource::Walker::Mode::Ends) {
                // By default 7.5 s after the doors open, which is 12.5 s at a pick-up and 9.5 s at
                // a drop-off. Walkers in other modes get no MoveEnd.
                cues.push_back(Cue(w.stopAt.value_or(doorsOpen + 7.5), wp, "PassengerAI", "MoveEnd"));
            }
        }
        const char* cls = st.pickup ? "PickupPassengers" : "DropPassengers";
        const char* list = st.pickup ? "PickupPassengerBus" : "DropPassengersBus";
        SceneJson o = {{"prefab", st.pickup ? "station-pickup" : "station-drop"}, {"name", st.id}};
        o["set"][cls][list] = std::move(peoplePaths);
        o["set"]["Cutscene/Timeline"]["entries"] = std::move(cues);
        if (st.size) o["set"]["Marker/BoxCollider"]["size"] = *st.size;
        o["objects"]["Marker"] = {{"position", World(st.at)}, {"rotation", Rotation(st.heading)}};
        // The bay, shelter and sign stay when the parked-on marker goes.
        SceneJson stop = o["objects"]["Marker"];
        // Assigned from a local copy because inserting "Stop" may move the "Marker" member, and a
        // direct assignment would still read from its old place.
        o["objects"]["Stop"] = std::move(stop);
        o["objects"]["Cutscene/Camera"] = StationCamera(st);
        if (!people.empty()) o["objects"]["Cutscene/Passengers"]["children"] = std::move(people);
        if (!walkers.empty()) o["objects"]["Cutscene/Walkers"]["children"] = std::move(walkers);
        return o;
    }

    SceneJson Obstacle(const LevelSource::Box& b) const {
        SceneJson o = {{"prefab", "obstacle"},
                       {"name", b.id},
                       {"tag", b.tag},
                       {"position", World(b.at)},
                       {"rotation", Rotation(b.heading)}};
        if (b.size) o["set"]["BoxCollider"]["size"] = *b.size;
        return o;
    }

    // Each car gets its own copy of the path's points and starts at the one its from names, so
    // from has to be a valid index into them.
    SceneJson Traffic(const LevelSource::TrafficPath& t) const {
        SceneJson path = Obj(t.id);
        SceneJson points = SceneJson::array();
        for (const LevelPoint& p : t.points)
            points.push_back(World(p));
        for (const auto& car : t.cars) {
            const LevelPoint& start = t.points[car.from];
            AddChild(
                path,
                {{"prefab", "traffic-car"},
                 {"name", car.id},
                 {"position", World(start)},
                 {"set", {{"PathFollower", {{"points", points}, {"speed", car.speed}, {"loop", t.loop}}}}}});
        }
        return path;
    }

    /// The actors of an intro cut-scene under `root`: one group and the cues that walk and stop it.
    std::vector<SceneJson> Intro(const std::string& root) const {
        // Needs a level with an intro, which callers check first. root must be the path at which
        // they hang the returned objects, because the actor list and the cues are written as full
        // paths under it.
        const auto& intro = *m_src.intro;
        SceneJson actors = Obj("Actors");
        SceneJson paths = SceneJson::array();
        for (const auto& p : intro.characters) {
            AddChild(actors, Person(p, true));
            paths.push_back(root + "/Actors/" + p.id);
        }
        // The reader refuses a group it does not know, so the list's name is always there.
        const char* list = IntroGroupList(intro.group);
        actors["components"] = SceneJson::array({Comp(intro.group, {{list ? list : "", paths}})});
        SceneJson cues = SceneJson::array();
        for (const auto& c : intro.cues)
            cues.push_back(Cue(c.time, root + "/Actors", intro.group, c.op));
        SceneJson cueObject = Obj("Cues");
        cueObject["components"] = SceneJson::array({Comp("Timeline", {{"entries", cues}})});
        return {std::move(actors), std::move(cueObject)};
    }

    /// A camera at `eye` looking at `at`, on above the others while its cut-scene shows.
    static SceneJson CameraAt(const double eye[3], const double at[3], int depth) {
        // Yaw is measured from +z towards +x, and a positive pitch looks down: an eye at (0, 3, 0)
        // looking at (0, 0, 3) gets yaw 0 and pitch 45.
        const double dx = at[0] - eye[0], dy = at[1] - eye[1], dz = at[2] - eye[2];
        const double yaw = engine::Atan2(dx, dz) * 180.0 / M_PI;
        const double pitch = engine::Atan2(-dy, std::hypot(dx, dz)) * 180.0 / M_PI;
        SceneJson camera = Obj("Camera");
        SceneJson fields = {{"fieldOfView", 55}};
        if (depth != 0) fields["depth"] = depth;
        camera["components"] = SceneJson::array({Comp("Camera", fields)});
        // Three numbers are not key-value pairs, so the braces make an array.
        camera["position"] = {R3(eye[0]), R3(eye[1]), R3(eye[2])};
        camera["rotation"] = {R3(pitch), R3(yaw), 0};
        return camera;
    }

    /// The intro looks at its actors from further along the waiting bus's road (the bus stands on a street,
    /// so looking back along it sees the actors and the bus, not a wall): beyond the farthest point any actor
    /// walks to, a little to the side and above.
    SceneJson IntroCamera(int depth) const {
        const double h = m_src.startHeading * M_PI / 180.0;
        const double fx = engine::Sin(h), fz = engine::Cos(h);
        const double offset = m_level.index * static_cast<double>(kLevelSpacing);
        // The centre is the mean of the actors' places and all their path points, in level
        // coordinates; the level's shift is added when the eye and its target are set.
        double cx = 0, cz = 0, n = 0;
        for (const auto& p : m_src.intro->characters) {
            cx += p.at.x, cz += p.at.z, ++n;
            for (const LevelPoint& q : p.path)
                cx += q.x, cz += q.z, ++n;
        }
        // Without actors the camera aims at the bus's start, and n becomes 1 so that the division
        // holds.
        if (n == 0) cx = m_src.start.x, cz = m_src.start.z, n = 1;
        cx /= n, cz /= n;
        // How far the farthest point lies ahead of the centre along the bus's heading. Starting
        // from 0 keeps the camera at least 6.5 ahead of the centre.
        double ahead = 0;
        for (const auto& p : m_src.intro->characters) {
            ahead = std::max(ahead, (p.at.x - cx) * fx + (p.at.z - cz) * fz);
            for (const LevelPoint& q : p.path)
                ahead = std::max(ahead, (q.x - cx) * fx + (q.z - cz) * fz);
        }
        const double back = ahead + 6.5;
        // With heading 0 (facing +z) and the farthest point 3.5 ahead, back is 10: the eye stands
        // 10 ahead of the centre, 2 to the +x side and 3.2 up, looking back at a point 1 up.
        const double eye[3] = {offset + cx + fx * back + fz * 2, 3.2, cz + fz * back - fx * 2};
        const double at[3] = {offset + cx, 1.0, cz};
        return CameraAt(eye, at, depth);
    }

    /// A station's camera stands over the pavement ahead of the parked bus, looking back at its front door,
    /// where people board and leave: along the kerb, where no building stands, and clear of the stop's sign.
    SceneJson StationCamera(const LevelSource::Station& st) const {
        const double h = st.heading * M_PI / 180.0;
        const double fx = engine::Sin(h), fz = engine::Cos(h);
        const double ox = st.at.x + m_level.index * static_cast<double>(kLevelSpacing), oz = st.at.z;
        // Local to the parked bus: +x its door side, +z ahead.
        auto place = [&](double x, double y, double z, double out[3]) {
            // Turns by the heading: at 0 the door side is +x and ahead is +z; at 90 ahead is +x
            // and the door side -z, which puts the eye below at (ox + 14, 4.4, oz - 2.6).
            out[0] = ox + x * fz + z * fx;
            out[1] = y;
            out[2] = oz - x * fx + z * fz;
        };
        double eye[3], at[3];
        place(2.6, 4.4, 14, eye);
        place(1.5, 1.0, 3.0, at);
        // The prefab carries the camera; only its pose is the station's.
        const SceneJson camera = CameraAt(eye, at, 1);
        return {{"position", camera["position"]}, {"rotation", camera["rotation"]}};
    }

    SceneJson CutScene() const {
        // BuildLevelContent writes this name again in the manager's cut-scene paths, so both must
        // agree.
        const std::string name = "CutSceneLevel" + std::to_string(m_level.index);
        SceneJson o = Obj(name);
        for (SceneJson& part : Intro("CutScenes/" + name))
            AddChild(o, std::move(part));
        AddChild(o, IntroCamera(0));
        o["active"] = false;
        return o;
    }

    SceneJson Barrier(const LevelSource::Box& b) const {
        SceneJson o = {{"prefab", "barrier"}, {"position", World(b.at)}, {"rotation", Rotation(b.heading)}};
        if (b.size) o["set"]["BoxCollider"]["size"] = *b.size;
        return o;
    }

    SceneJson Root(bool scenery) const {
        SceneJson root = Obj("Level" + std::to_string(m_level.index));
        SceneJson start = Obj("StartingPoint");
        start["position"] = World(m_src.start);
        start["rotation"] = Rotation(m_src.startHeading);
        AddChild(root, std::move(start));
        SceneJson route = Obj("Route");
        // Markers that belong to a chain are placed by Chain() under a numbered name; leaving them
        // out here keeps them from standing in the scene twice.
        for (const auto& m : m_src.markers) {
            if (std::find(m_level.checkpoints.begin(), m_level.checkpoints.end(), m.id) !=
                    m_level.checkpoints.end() ||
                std::find(m_level.gifts.begin(), m_level.gifts.end(), m.id) != m_level.gifts.end())
                continue;
            AddChild(route, Marker(m, m.id));
        }
        AddChild(root, std::move(route));
        if (!m_level.checkpoints.empty()) {
            AddChild(root, Chain("CheckpointChain", "CheckpointManager", "MyCheckPoint", "CheckPointVoice",
                                 "CheckPointVoice", m_level.checkpoints, "Checkpoint"));
        }
        if (!m_level.gifts.empty()) {
            AddChild(root, Chain("GiftChain", "GreenCheckPointsmanager", "GreenCheckPoints",
                                 "GreenCheckpointSounds", "GreenCheckpointSounds", m_level.gifts, "Gift"));
        }
        if (!m_src.obstacles.empty()) {
            SceneJson group = Obj("Obstacles");
            for (const auto& o : m_src.obstacles)
                AddChild(group, Obstacle(o));
            AddChild(root, std::move(group));
        }
        if (!m_src.stations.empty()) {
            SceneJson group = Obj("Stations");
            for (const auto& st : m_src.stations)
                AddChild(group, Station(st));
            AddChild(root, std::move(group));
        }
        if (m_src.fuel) {
            SceneJson o = {{"prefab", "fuel-point"},
                           {"position", World(m_src.fuel->at)},
                           {"rotation", Rotation(m_src.fuel->heading)}};
            if (m_src.fuel->size) o["set"]["BoxCollider"]["size"] = *m_src.fuel->size;
            AddChild(root, std::move(o));
        }
        if (!m_src.traffic.empty()) {
            SceneJson group = Obj("Traffic");
            for (const auto& t : m_src.traffic)
                AddChild(group, Traffic(t));
            AddChild(root, std::move(group));
        }
        if (m_src.barrier) AddChild(root, Barrier(*m_src.barrier));
        // An intro without on_show gets its own object under "CutScenes" instead, built by
        // CutScene(). This one sits inside the level's root, at the path BuildLevelContent hands
        // to the manager.
        if (m_src.intro && m_src.intro->onShow) {
            // This level's cut-scene plays from the moment the level is shown.
            SceneJson cut = Obj("CutSceneL10");
            for (SceneJson& part : Intro(m_base + "/CutSceneL10"))
                AddChild(cut, std::move(part));
            // Over the scene's shared cut-scene camera, which cannot know where this level's actors are.
            AddChild(cut, IntroCamera(1));
            AddChild(root, std::move(cut));
        }
        if (scenery) AddChild(root, Scenery());
        root["active"] = false;
        return root;
    }

    /// Roads with lane marks and pavements, buildings and trees along them, and the ground: only looks.
    SceneJson Scenery() const {
        static const SceneJson kWalls[] = {Rgba(0.85, 0.78, 0.66), Rgba(0.72, 0.5, 0.42),
                                           Rgba(0.62, 0.68, 0.75), Rgba(0.9, 0.88, 0.82),
                                           Rgba(0.55, 0.55, 0.6)};
        static const SceneJson kLeaves[] = {Rgba(0.2, 0.5, 0.22), Rgba(0.28, 0.58, 0.2)};
        const SceneJson glass = Rgba(0.25, 0.35, 0.48), mark = Rgba(0.95, 0.95, 0.9);
        Random rnd(static_cast<std::uint32_t>(m_level.index + 1));
        struct Segment {
            const LevelSource::Road* road;
            LevelPoint a, b;
        };
        // All segments are gathered before anything is placed, because clearOf tests a building
        // against later roads too. They stay in level coordinates; the shift is added when a
        // position is written.
        std::vector<Segment> segs;
        for (const LevelSource::Road& road : m_src.roads) {
            // Written as i + 1 < size() so that a road of one point or none gives no segment, with
            // no unsigned underflow.
            for (std::size_t i = 0; i + 1 < road.points.size(); ++i)
                segs.push_back({&road, road.points[i], road.points[i + 1]});
        }
        SceneJson objects = SceneJson::array();
        const double offset = m_level.index * static_cast<double>(kLevelSpacing);
        auto at = [&](double x, double z) { return SceneJson::array({x, 0, z}); };
        for (std::size_t n = 0; n < segs.size(); ++n) {
            const LevelPoint a = segs[n].a, b = segs[n].b;
            const double dx = b.x - a.x, dz = b.z - a.z;
            const double length = std::hypot(dx, dz);
            // Too short to have a direction, and the unit vectors below divide by this length.
            if (length < 0.01) continue;
            const double heading = R3(engine::Atan2(dx, dz) * 180.0 / M_PI);
            const double w = segs[n].road->width;
            // Crossing roads overlap; a hair of height apart keeps them from flickering into each other.
            const double y = 0.01 * static_cast<double>(n % 4);
            SceneJson road = {{"prefab", "road"},
                              {"name", "Road" + std::to_string(n + 1)},
                              {"position", at((a.x + b.x) / 2 + offset, (a.z + b.z) / 2)},
                              {"rotation", Rotation(heading)}};
            // The slab runs a quarter of the width past each end, which covers the joint with the
            // next segment: 8 wide and 40 long, it becomes 44. Its top lies at y + 0.01, where the
            // lane marks begin.
            road["set"]["Render"] = Sized({w, 0.1, length + w * 0.5}, {0, y - 0.04, 0});
            // The pavements are 3 wide and touch the road's edge, so their centres lie 1.5 beyond
            // half the width. The buildings' distance further down counts on that 3.
            road["set"]["Render#2"] = Sized({3, 0.25, length}, {-(w / 2 + 1.5), 0.0, 0});
            road["set"]["Render#3"] = Sized({0.15, 0.02, length}, {-(w / 2 - 0.4), y + 0.02, 0});
            road["set"]["Render#4"] = Sized({3, 0.25, length}, {w / 2 + 1.5, 0.0, 0});
            road["set"]["Render#5"] = Sized({0.15, 0.02, length}, {w / 2 - 0.4, y + 0.02, 0});
            const double dash = 10;
            // One dash, 4 long, in the middle of every full 10: a segment of 35 gets three, at
            // -12.5, -2.5 and 7.5 from its middle, and the last 5 stay bare.
            for (int k = 0; k < static_cast<int>(length / dash); ++k) {
                const double z = -length / 2 + dash * (k + 0.5);
                road["components"].push_back(Look("box", mark, {0.25, 0.02, 4}, {0, y + 0.02, z}));
            }
            objects.push_back(std::move(road));
            // A city brings its own buildings, solid ones.
            if (!m_src.city.empty()) continue;

            // Buildings and trees along both sides, kept off every road of the level.
            const double ux = dx / length, uz = dz / length, rx = uz, rz = -ux;
            // The length of a plot, with room for a building on either side. Only full plots
            // count: a segment of 60 has two, with middles at 12 and 36, and one under 24 has
            // none.
            const double step = 24;
            auto clearOf = [&](double px, double pz, double margin) {
                for (const Segment& s : segs) {
                    if (DistanceToSegment(px, pz, s.a, s.b) <= s.road->width / 2 + margin) return false;
                }
                return true;
            };
            for (int k = 0; k < static_cast<int>(length / step); ++k) {
                const double along = step * (k + 0.5);
                for (int side : {-1, 1}) {
                    // The sizes are drawn before the plot is tested, so a refused plot uses up
                    // three numbers as well. Depth runs from 10 to 20, width from 12 to 20, height
                    // from 8 to 34.
                    const double depth = 10 + rnd.Next() * 10;
                    const double width = 12 + rnd.Next() * 8;
                    const double height = 8 + rnd.Next() * 26;
                    // Half the road, 3 of pavement, 3 of free ground, then half the building: with
                    // a road 8 wide and a depth of 12 the centre lies 16 from the road's middle.
                    const double off = w / 2 + 3 + 3 + depth / 2;
                    // For a segment along +z, (rx, rz) is +x, so side 1 lies towards +x and side
                    // -1 opposite.
                    const double cx = a.x + ux * along + rx * side * off,
                                 cz = a.z + uz * along + rz * side * off;
                    // The longer side stands for the building's extent in every direction. The
                    // plot's own road is tested too, so a building 6 or more wider than it is deep
                    // is refused. The continue skips the plot's tree as well.
                    if (!clearOf(cx, cz, std::max(depth, width) / 2 + 3)) continue;
                    const SceneJson& wall = kWalls[rnd.Pick(5)];
                    const int floors = std::max(1, static_cast<int>(height / 4));
                    // Numbered by the objects so far, roads and trees included, so the name is
                    // unique but does not count buildings.
                    SceneJson building = {{"prefab", "building"},
                                          {"name", "Building" + std::to_string(objects.size() + 1)},
                                          {"position", at(cx + offset, cz)},
                                          {"rotation", Rotation(heading)}};
                    SceneJson wallLook = Sized({width, height, depth}, {0, height / 2, 0});
                    wallLook["color"] = wall;
                    building["set"]["Render"] = std::move(wallLook);
                    building["set"]["Render#2"] = Sized({width + 0.4, 0.5, depth + 0.4}, {0, height, 0});
                    // Bands of windows on the two long faces.
                    for (int f = 0; f < floors; ++f) {
                        const double yy = 2.2 + f * 4;
                        if (yy + 1 > height) break;
                        // One box per band, 0.05 proud of the wall at the front and back, so the
                        // same piece shows on both faces.
                        building["components"].push_back(
                            Look("box", glass, {width * 0.86, 1.4, depth + 0.1}, {0, yy, 0}));
                    }
                    objects.push_back(std::move(building));
                    // Half a plot beyond the building's middle and 2.2 out from the road's edge,
                    // which is on the pavement.
                    const double tx = a.x + ux * (along + step / 2) + rx * side * (w / 2 + 2.2);
                    const double tz = a.z + uz * (along + step / 2) + rz * side * (w / 2 + 2.2);
                    const double tall = 3 + rnd.Next() * 2;
                    // A margin of 1 lets the tree stand beside its own road, 2.2 from the edge,
                    // but drops it where another road passes close.
                    if (clearOf(tx, tz, 1)) {
                        // The crown's underside is at tall - 0.4, a little below the top of the
                        // trunk, so the two overlap.
                        SceneJson leaves = Sized({3, 3.2, 3}, {0, tall + 1.2, 0});
                        // Drawn just for a tree that is planted, so changing a road can shift the
                        // random numbers for everything after it.
                        leaves["color"] = kLeaves[rnd.Pick(2)];
                        SceneJson tree = {{"prefab", "tree"},
                                          {"name", "Tree" + std::to_string(objects.size() + 1)},
                                          {"position", at(tx + offset, tz)}};
                        tree["set"]["Render"] = Sized({0.4, tall, 0.4}, {0, tall / 2, 0});
                        tree["set"]["Render#2"] = std::move(leaves);
                        objects.push_back(std::move(tree));
                    }
                }
            }
        }
        // One ground per level, centred 200 along z from the start and written even when the level
        // has no roads.
        objects.push_back(
            {{"prefab", "ground"}, {"position", at(m_src.start.x + offset, m_src.start.z + 200)}});
        SceneJson scenery = Obj("Scenery");
        scenery["children"] = std::move(objects);
        return scenery;
    }

private:
    const LevelData& m_level;
    const LevelSource& m_src;
    std::string m_base;
    bool m_looks;
};

// Fills out in this order: a fragment per level, per city, per intro cut-scene, and last the
// manager's arrays. On failure it returns false with error set, and out may already hold fragments
// of earlier levels.
bool BuildLevelContent(const std::vector<LevelData>& levels, bool scenery,
                       std::vector<engine::SceneFragment>& out, std::string& error) {
    SceneJson manager;
    // All of these but intros get one entry per level, in the order of levels, so an index into
    // one fits the others.
    SceneJson levelPaths = SceneJson::array(), starts = SceneJson::array(), information = SceneJson::array(),
              countdowns = SceneJson::array(), intros = SceneJson::array();
    std::string showLevel;
    struct CutScene {
        int slot;
        const LevelData* level;
    };
    std::vector<CutScene> cutScenes;
    for (const LevelData& level : levels) {
        if (!level.source) {
            error = level.file + ": the level could not be read";
            return false;
        }
        LevelSceneWriter writer(level, *level.source, scenery);
        SceneJson fragment;
        fragment["children"]["Levels"] = SceneJson::array({writer.Root(scenery)});
        out.push_back({level.file, fragment.dump()});
        const std::string base = "Levels/Level" + std::to_string(level.index);
        levelPaths.push_back(base);
        starts.push_back(base + "/StartingPoint");
        information.push_back(level.source->information);
        countdowns.push_back(level.source->countdown);
        if (const auto& intro = level.source->intro) {
            if (intro->onShow) {
                // A path already stored means that an earlier level has claimed the manager's
                // single "CutSceneL10" field.
                if (!showLevel.empty()) {
                    error =
                        level.file + ": intro: on_show: only one level's cut-scene can play as it is shown";
                    return false;
                }
                showLevel = base + "/CutSceneL10";
                manager["CutSceneLevel"] = level.index;
            } else {
                cutScenes.push_back({intro->cutScene, &level});
            }
        }
    }
    // Each city once, under the scenery root: the levels are routes through it.
    std::vector<std::string> cities;
    for (const LevelData& level : levels) {
        const std::string& city = level.source->city;
        // Levels may share a city; the first one that names it adds it, and that level's file
        // labels the fragment.
        if (city.empty() || std::find(cities.begin(), cities.end(), city) != cities.end()) continue;
        cities.push_back(city);
        SceneJson fragment;
        // The outer braces are the list, the next the object, the innermost its one pair:
        // [{"prefab": city}].
        fragment["children"]["Environment"] = SceneJson::array({{{"prefab", city}}});
        out.push_back({level.file, fragment.dump()});
    }
    // Stable, so equal slots keep the level order: slots 5, 2, 5 for levels 0, 1, 2 give the order
    // 1, 0, 2.
    std::stable_sort(cutScenes.begin(), cutScenes.end(),
                     [](const CutScene& a, const CutScene& b) { return a.slot < b.slot; });
    SceneJson cutPaths = SceneJson::array(), props = SceneJson::array();
    for (std::size_t i = 0; i < cutScenes.size(); ++i) {
        // "cut_scene" orders the intro cut-scenes; each one's place in that order is its index.
        const LevelData& level = *cutScenes[i].level;
        LevelSceneWriter writer(level, *level.source, scenery);
        const std::string n = std::to_string(level.index);
        SceneJson fragment;
        fragment["children"]["CutScenes"] = SceneJson::array({writer.CutScene()});
        fragment["children"]["LevelProps"] = SceneJson::array({Obj("PropsLevel" + n)});
        out.push_back({level.file, fragment.dump()});
        // Pushed together with the props path, so entry i of both lists belongs to the intro whose
        // "cutScene" is i.
        cutPaths.push_back("CutScenes/CutSceneLevel" + n);
        props.push_back("LevelProps/PropsLevel" + n);
        const auto& intro = *level.source->intro;
        intros.push_back({{"level", level.index},
                          {"cutScene", static_cast<int>(i)},
                          {"autoSkipAfter", intro.skipAfter},
                          {"driverFirst", intro.driverFirst}});
    }
    manager["Levels"] = std::move(levelPaths);
    manager["StartingPoint"] = std::move(starts);
    manager["information"] = std::move(information);
    manager["CutSceneslevels"] = std::move(cutPaths);
    manager["LevelProbs"] = std::move(props);
    manager["Intros"] = std::move(intros);
    manager["Countdowns"] = std::move(countdowns);
    if (!showLevel.empty()) manager["CutSceneL10"] = showLevel;
    SceneJson fragment;
    fragment["set"]["GameManager"]["GameManager"] = std::move(manager);
    // Without levels there is no file to name, so the fragment is labelled "levels".
    out.push_back({levels.empty() ? std::string("levels") : levels.front().file, fragment.dump()});
    return true;
}

bool BuildLevelButtons(int count, std::vector<engine::SceneFragment>& out) {
    const std::string parent = "Canvas/LevelSelectionPannel/Levels";
    SceneJson buttons = SceneJson::array(), paths = SceneJson::array();
    for (int i = 0; i < count; ++i) {
        // Five to a row, narrow enough for a portrait screen; two rows fit above the bottom-left banner
        // corner, so they keep their order wherever a banner shows. Only the first level is open before
        // the stored unlocks say otherwise.
        const int col = i % 5, row = i / 5;
        const std::string name = "Level" + std::to_string(i);
        SceneJson button = {{"prefab", "level-button"}, {"name", name}};
        // Level 7 is column 2 of row 1, so x is -500 + 500 = 0 and y is 215 - 170 = 45. An
        // eleventh level would begin a third row at y = -125.
        button["set"]["Rect"]["position"] = {{"x", -500 + 250 * col}, {"y", 215 - 170 * row}};
        // The click passes the index counted from 0, while the label counts from 1.
        button["set"]["Button"] = {
            {"onClick", SceneJson::array({CallTo("MainMenu", "MainMenu", "LevelSelect", i)})},
            {"interactable", i == 0},
            {"label", "Level " + std::to_string(i + 1)}};
        buttons.push_back(std::move(button));
        paths.push_back(parent + "/" + name);
    }
    SceneJson fragment;
    fragment["children"][parent] = std::move(buttons);
    fragment["set"]["MainMenu"]["MainMenu"]["Levelbtns"] = std::move(paths);
    out.push_back({"levels", fragment.dump()});
    return true;
}

void InstallLevelContent(engine::World& world, const std::string& assetsDir) {
    // Set here as well as in the builders below, so the count is known before the first scene
    // content is built.
    progress::kLevelCount = CountLevelFiles(assetsDir);
    world.SetSceneContent("level-buttons",
                          [assetsDir](std::vector<engine::SceneFragment>& out, std::string& error) {
                              const int count = CountLevelFiles(assetsDir);
                              if (count == 0) {
                                  error = assetsDir + "/levels: no level files (00.json, 01.json, ...)";
                                  return false;
                              }
                              progress::kLevelCount = count;
                              return BuildLevelButtons(count, out);
                          });
    // The builder keeps this pointer, so it must run while the world lives; the directory is
    // captured by value because the builders outlive this call.
    engine::World* w = &world;
    world.SetSceneContent("levels",
                          [assetsDir, w](std::vector<engine::SceneFragment>& out, std::string& error) {
                              std::vector<LevelData> levels;
                              std::vector<std::string> problems;
                              const int count = CountLevelFiles(assetsDir);
                              if (count == 0) {
                                  error = assetsDir + "/levels: no level files (00.json, 01.json, ...)";
                                  return false;
                              }
                              progress::kLevelCount = count;
                              for (int i = 0; i < count; ++i) {
                                  auto level = LoadLevel(LevelFile(assetsDir, i), i, problems);
                                  // Leaves the loop before the dereference below, which counts on
                                  // LoadLevel returning a value whenever it adds no problem.
                                  if (!problems.empty()) break;
                                  levels.push_back(std::move(*level));
                              }
                              if (!problems.empty()) {
                                  error = problems.front();
                                  return false;
                              }
                              // BuildsLooks() is asked when the content is built and not when it
                              // is installed; the answer decides both the scenery and the people's
                              // looks.
                              return BuildLevelContent(levels, w->BuildsLooks(), out, error);
                          });
}

} // namespace app
