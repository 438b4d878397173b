/*
 * Reads, writes and documents the ad simulator's settings from one declaration per struct: a
 * static Visit that hands each key, member, codec and doc text to a visitor. The codec type picks
 * the overload, so Read checks a JSON value, Write renders it and Values describes what it
 * accepts. Parsing overlays a document on a copy of some base settings, so keys left out keep the
 * base value, and the first bad field ends the read with an error naming its path. Loading from
 * disk adds one step, resolving relative storage paths. The built-in profiles are set up here as
 * well.
 */
#include "engine/sim/AdSimSettings.h"

#include "engine/core/Files.h"
#include "engine/core/JsonDepth.h"
#include "engine/core/JsonError.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <type_traits>
#include <utility>

namespace engine {

namespace {

using nlohmann::json;
using namespace simkeys;

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

// Writing load errors compares messages with these texts to choose the short form, so both
// directions depend on them. Callers in this code pass codes already limited to 0 to 3, which
// leaves the default case to no-fill.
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

// The spellings must match kPrecisions, which does the reading; otherwise a written file would be
// refused when read back.
std::string_view PrecisionName(AdValue::Precision p) {
    switch (p) {
    case AdValue::Precision::Estimated:
        return "estimated";
    case AdValue::Precision::PublisherProvided:
        return "publisher-provided";
    case AdValue::Precision::Precise:
        return "precise";
    default:
        return "unknown";
    }
}

const OneOf<AdValue::Precision> kPrecisions{{{"unknown", AdValue::Precision::Unknown},
                                             {"estimated", AdValue::Precision::Estimated},
                                             {"publisher-provided", AdValue::Precision::PublisherProvided},
                                             {"precise", AdValue::Precision::Precise}}};

// Builds the dotted paths used in errors and in the key table: "a" and "state" give "a.state",
// while an empty path, meaning the top level, gives just "state" with no leading dot.
std::string Join(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

/// Collects the keys a struct declares.
struct KeyList {
    // Field has the same shape as the reader's and writer's, so one Visit serves them all; here
    // only the key is used and the member and codec are ignored.
    std::vector<std::string_view> keys;
    template <class M, class C> void Field(std::string_view key, M, const C&, std::string_view) {
        keys.push_back(key);
    }
};

// Walks the document, stops at the first bad field and keeps its description.
class Reader {
public:
    // Only a view of the source name is kept, so the caller's text must outlive the reader.
    explicit Reader(std::string_view source) : m_source(source) {}

    const std::string& Error() const { return m_error; }

    bool Fail(const std::string& path, std::string_view what) {
        // The first message wins, so a later failure on the way out cannot hide the real cause.
        // The constant false result lets callers write "return Fail(...)".
        if (m_error.empty()) m_error = fmt::format("{}: field '{}': {}", m_source, path, what);
        return false;
    }

    // Rejects unknown keys so a misspelt field is an error rather than a silent default.
    template <class Keys> bool Object(const json& j, const std::string& path, const Keys& allowed) {
        // An empty path would make an unreadable message, so the root gets a label of its own.
        if (!j.is_object()) return Fail(path.empty() ? "(top level)" : path, "must be an object");
        for (const auto& [key, value] : j.items()) {
            bool known = false;
            for (std::string_view name : allowed)
                known = known || key == name;
            if (!known) return Fail(Join(path, key), "unknown field");
        }
        return true;
    }

    // Every value goes through one of these, by the codec its key declares.

    bool Read(const json& j, const std::string& path, double& out, const Number& c) {
        // Whole numbers pass too, so 2 is as good as 2.0. The finiteness test is needed beside the
        // range test because comparisons with NaN are false and would let it through.
        if (!j.is_number() || !std::isfinite(j.get<double>()) || j.get<double>() < c.lo ||
            j.get<double>() > c.hi) {
            // With no upper limit the message names only the lower bound, rather than printing the
            // kNoLimit number.
            return Fail(path, c.hi == kNoLimit ? fmt::format("must be a number of at least {}", c.lo)
                                               : fmt::format("must be a number from {} to {}", c.lo, c.hi));
        }
        out = j.get<double>();
        return true;
    }
    bool Read(const json& j, const std::string& path, std::optional<double>& out, const NumberOrNull& c) {
        // Null is a value here and clears the setting, even one the base had filled; leaving the
        // key out keeps the base value instead.
        if (j.is_null()) {
            out.reset();
            return true;
        }
        // The value goes through a plain double first, so a rejected number leaves the optional as
        // it was.
        double value = 0;
        if (!Read(j, path, value, Number{c.lo, c.hi})) return false;
        out = value;
        return true;
    }
    template <class I> bool Read(const json& j, const std::string& path, I& out, const Whole& c) {
        bool ok = j.is_number_integer();
        // The JSON library keeps non-negative integers as unsigned 64-bit values. One above the
        // signed maximum would turn negative when read as int64, for example 18446744073709551615
        // into -1, so it is refused before the conversion.
        if (ok && j.is_number_unsigned()) {
            ok = j.get<std::uint64_t>() <=
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        }
        const std::int64_t value = ok ? j.get<std::int64_t>() : 0;
        // The target may be narrower than the codec's range, so the value must also fit I:
        // 3000000000 passes an open-ended range but not a 32-bit int, and the cast below would
        // change it.
        if (!ok || value < c.lo || value > c.hi || !std::in_range<I>(value)) {
            return Fail(path, c.hi == std::numeric_limits<std::int64_t>::max()
                                  ? fmt::format("must be a whole number of at least {}", c.lo)
                                  : fmt::format("must be a whole number from {} to {}", c.lo, c.hi));
        }
        out = static_cast<I>(value);
        return true;
    }
    bool Read(const json& j, const std::string& path, std::optional<std::int64_t>& out,
              const WholeOrNull& c) {
        if (j.is_null()) {
            out.reset();
            return true;
        }
        std::int64_t value = 0;
        if (!Read(j, path, value, Whole{c.lo, c.hi})) return false;
        out = value;
        return true;
    }
    bool Read(const json& j, const std::string& path, bool& out, const Flag&) {
        if (!j.is_boolean()) return Fail(path, "must be true or false");
        out = j.get<bool>();
        return true;
    }
    bool Read(const json& j, const std::string& path, std::string& out, const Text&) {
        if (!j.is_string()) return Fail(path, "must be a text");
        out = j.get<std::string>();
        return true;
    }
    template <class E> bool Read(const json& j, const std::string& path, E& out, const OneOf<E>& c) {
        // Names are matched exactly, case included. A value that is not a string falls through to
        // the same error as an unknown name.
        if (j.is_string()) {
            const auto& text = j.get_ref<const std::string&>();
            for (const auto& [name, value] : c.names) {
                if (text == name) {
                    out = value;
                    return true;
                }
            }
        }
        // Builds the quoted list of accepted names only on failure, for example "ready",
        // "not-ready", so the message follows the codec's table.
        std::string list;
        for (const auto& entry : c.names)
            list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", entry.first);
        return Fail(path, fmt::format("must be one of {}", list));
    }
    template <class E>
    bool Read(const json& j, const std::string& path, std::optional<E>& out, const OneOf<E>& c) {
        // Null means no choice at all; other values go to the plain overload, which reports bad
        // names.
        if (j.is_null()) {
            out.reset();
            return true;
        }
        E value{};
        if (!Read(j, path, value, c)) return false;
        out = value;
        return true;
    }
    template <class S> bool Read(const json& j, const std::string& path, S& out, const Nested&) {
        // The nested struct already holds the base values, so a partial object changes only the
        // keys it mentions.
        return ReadStruct(j, path, out);
    }
    template <class S>
    bool Read(const json& j, const std::string& path, std::map<std::string, S>& out, const NamedMap&) {
        if (!j.is_object()) return Fail(path, "must be an object");
        for (const auto& [name, value] : j.items()) {
            // An entry the base already has is edited starting from its present values; a new name
            // starts from S's defaults. Working on a copy means a bad entry is not stored. Base
            // entries that the document does not mention stay in the map.
            S entry = out.count(name) ? out[name] : S{};
            if (!ReadStruct(value, Join(path, name), entry)) return false;
            out[name] = std::move(entry);
        }
        return true;
    }
    template <class S, std::size_t N>
    bool Read(const json& j, const std::string& path, std::array<S, N>& out, const PerKind&) {
        // Array slot k belongs to the AdKind with value k, so the enum must count up from zero
        // without gaps and match the array's size.
        std::vector<std::string_view> names;
        for (std::size_t k = 0; k < N; ++k)
            names.push_back(AdKindName(static_cast<AdKind>(k)));
        if (!Object(j, path, names)) return false;
        for (std::size_t k = 0; k < N; ++k) {
            // A kind the document leaves out keeps its slot unchanged.
            if (auto it = j.find(names[k]); it != j.end()) {
                if (!ReadStruct(*it, Join(path, names[k]), out[k])) return false;
            }
        }
        return true;
    }
    bool Read(const json& j, const std::string& path, std::vector<LoadError>& out, const LoadErrors&) {
        if (!j.is_array() || j.empty()) return Fail(path, "must be a non-empty array");
        // The list replaces the base's list instead of extending it.
        out.clear();
        for (std::size_t i = 0; i < j.size(); ++i) {
            LoadError error;
            // The index goes into the path, so a bad second element is reported under "[1]", and
            // its code under "[1].code".
            if (!ReadLoadError(j[i], fmt::format("{}[{}]", path, i), error)) return false;
            out.push_back(std::move(error));
        }
        return true;
    }
    bool Read(const json& j, const std::string& path, FormError& out, const FormErrorValue&) {
        static constexpr std::string_view kKeys[] = {"code", "message"};
        if (!Object(j, path, kKeys)) return false;
        // Both keys are optional; a missing one leaves what the error already held.
        return Member(j, path, "code", out.code, Whole{0, 1000}) &&
               Member(j, path, "message", out.message, Text{});
    }
    bool Read(const json& j, const std::string& path, Reward& out, const RewardValue&) {
        static constexpr std::string_view kKeys[] = {"type", "amount"};
        if (!Object(j, path, kKeys)) return false;
        return Member(j, path, "type", out.type, Text{}) && Member(j, path, "amount", out.amount, Number{0});
    }
    bool Read(const json& j, const std::string& path, AdValue& out, const PaidValue&) {
        static constexpr std::string_view kKeys[] = {"valueMicros", "currencyCode", "precision"};
        if (!Object(j, path, kKeys)) return false;
        if (auto v = j.find("valueMicros"); v != j.end()) {
            if (!v->is_number_integer()) return Fail(path + ".valueMicros", "must be a whole number");
            out.valueMicros = v->get<std::int64_t>();
        }
        return Member(j, path, "currencyCode", out.currencyCode, Text{}) &&
               Member(j, path, "precision", out.precision, kPrecisions);
    }
    bool Read(const json& j, const std::string& path, std::map<std::string, AdapterStatus>& out,
              const AdapterMap&) {
        if (!j.is_object()) return Fail(path, "must be an object of adapter name to status");
        static constexpr std::string_view kKeys[] = {"state", "description", "latencyMs"};
        using S = AdapterStatus::State;
        // Adapters are replaced as a whole, unlike the named maps above, which merge with the
        // base.
        out.clear();
        for (const auto& [name, value] : j.items()) {
            const std::string sub = Join(path, name);
            // Starts from the struct's defaults, so an empty object describes a ready adapter with
            // no description and zero latency.
            AdapterStatus status;
            if (!Object(value, sub, kKeys) ||
                !Member(value, sub, "state", status.state,
                        OneOf<S>{{{"ready", S::Ready}, {"not-ready", S::NotReady}}}) ||
                !Member(value, sub, "description", status.description, Text{}) ||
                !Member(value, sub, "latencyMs", status.latencyMs, Whole{0, 1 << 30}))
                return false;
            out.emplace(name, std::move(status));
        }
        return true;
    }
    bool Read(const json& j, const std::string& path, DependencyStatus& out, const DependencyName&) {
        std::optional<DependencyStatus> status;
        // A value that is not a string leaves the status empty and so shares the error for an
        // unknown name.
        if (j.is_string()) status = DependencyStatusFromName(j.get_ref<const std::string&>());
        if (!status) return Fail(path, "must be a dependency status name such as \"Available\"");
        out = *status;
        return true;
    }
    // "YYYY-MM-DDTHH:MM:SS", a local date and time.
    bool Read(const json& j, const std::string& path, LocalTime& out, const LocalTimeText&) {
        // The zeros matter: when parsing stops early, the date below is still built from defined
        // values.
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
        char tail = 0;
        // The final %c detects trailing text. "2024-05-01T09:30:00" converts six items and is
        // accepted; the same text with a "Z" behind it converts seven, and a text cut short
        // converts fewer than six.
        const bool parsed =
            j.is_string() && std::sscanf(j.get_ref<const std::string&>().c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c",
                                         &y, &mo, &d, &h, &mi, &sec, &tail) == 6;
        using namespace std::chrono;
        // The calendar type checks the day against month and leap year, so 30 February fails
        // date.ok() although each number looks plausible.
        const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
        if (!parsed || !date.ok() || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec > 59)
            return Fail(path, "must be a local date and time \"YYYY-MM-DDTHH:MM:SS\"");
        // The date counts as local days, so no time zone is applied at this point.
        out = LocalTime{local_days{date}} + hours{h} + minutes{mi} + seconds{sec};
        return true;
    }

    // Visits the struct twice: first to gather its keys, so an unknown key is refused before
    // anything is assigned, then to read the values. A failure in the second pass can leave
    // earlier fields already changed, which is why callers that must keep the old values pass a
    // copy.
    template <class S> bool ReadStruct(const json& j, const std::string& path, S& out) {
        KeyList keys;
        S::Visit(keys);
        if (!Object(j, path, keys.keys)) return false;
        FieldReader<S> fields{*this, j, path, out};
        S::Visit(fields);
        return fields.ok;
    }

private:
    template <class S> struct FieldReader {
        Reader& r;
        const json& j;
        const std::string& path;
        S& out;
        bool ok = true;
        template <class T, class C>
        void Field(std::string_view key, T S::*member, const C& codec, std::string_view) {
            // Once a field fails, the remaining ones are skipped, because Visit itself cannot be
            // stopped halfway.
            if (ok) ok = r.Member(j, path, key, out.*member, codec);
        }
    };

    template <class T, class C>
    bool Member(const json& obj, const std::string& path, std::string_view key, T& out, const C& codec) {
        auto it = obj.find(key);
        // An absent key counts as success and leaves the target untouched; layering a document
        // over base settings rests on this.
        if (it == obj.end()) return true;
        return Read(*it, Join(path, key), out, codec);
    }

    bool ReadLoadError(const json& j, const std::string& path, LoadError& out) {
        // Short form: a bare 3 becomes code 3 with the message "No fill.".
        if (j.is_number_integer()) {
            auto code = j.get<std::int64_t>();
            if (code < 0 || code > 3) return Fail(path, "load error code must be 0, 1, 2 or 3");
            out = {static_cast<int>(code), std::string(DefaultLoadErrorMessage(static_cast<int>(code)))};
            return true;
        }
        if (!j.is_object()) return Fail(path, "must be a load error code or an object {code, message}");
        static constexpr std::string_view kKeys[] = {"code", "message"};
        if (!Object(j, path, kKeys)) return false;
        // Unlike most keys, the code is mandatory in the object form; without this test an empty
        // object would quietly mean code 0.
        if (!j.contains("code")) return Fail(Join(path, "code"), "missing");
        if (!Member(j, path, "code", out.code, Whole{0, 3})) return false;
        // Set after the code is known and before the message is read, so the default text fits the
        // code and an explicit message still replaces it.
        out.message = DefaultLoadErrorMessage(out.code);
        return Member(j, path, "message", out.message, Text{});
    }

    std::string_view m_source;
    std::string m_error;
};

// ---- writing: the settings as a file that sets every key, in declaration order ----

using ojson = nlohmann::ordered_json;

// The Write overloads mirror the Read ones codec by codec; a codec added to one side needs its
// partner here for files to survive a round trip.
ojson Write(double v, const Number&) {
    return v;
}
ojson Write(const std::optional<double>& v, const NumberOrNull&) {
    // An empty optional is written as null, which the matching Read turns back into empty.
    return v ? ojson(*v) : ojson(nullptr);
}
template <class I> ojson Write(I v, const Whole&) {
    return v;
}
ojson Write(const std::optional<std::int64_t>& v, const WholeOrNull&) {
    return v ? ojson(*v) : ojson(nullptr);
}
ojson Write(bool v, const Flag&) {
    return v;
}
ojson Write(const std::string& v, const Text&) {
    return v;
}
template <class E> ojson Write(E v, const OneOf<E>& c) {
    for (const auto& [name, value] : c.names) {
        if (value == v) return std::string(name);
    }
    // Reached when the value has no name in the codec's table.
    return nullptr;
}
template <class E> ojson Write(const std::optional<E>& v, const OneOf<E>& c) {
    return v ? Write(*v, c) : ojson(nullptr);
}
// Declared ahead of its definition because nested structs make Write and WriteStruct call each
// other.
template <class S> ojson WriteStruct(const S& s);
template <class S> ojson Write(const S& v, const Nested&) {
    return WriteStruct(v);
}
template <class S> ojson Write(const std::map<std::string, S>& v, const NamedMap&) {
    ojson out = ojson::object();
    for (const auto& [name, entry] : v)
        out[name] = WriteStruct(entry);
    return out;
}
template <class S, std::size_t N> ojson Write(const std::array<S, N>& v, const PerKind&) {
    // Writes a full object for each slot, under the same kind names the reader looks up.
    ojson out = ojson::object();
    for (std::size_t k = 0; k < N; ++k)
        out[std::string(AdKindName(static_cast<AdKind>(k)))] = WriteStruct(v[k]);
    return out;
}
ojson Write(const std::vector<LoadError>& v, const LoadErrors&) {
    ojson out = ojson::array();
    for (const auto& e : v) {
        // Uses the short form when nothing would be lost: code 3 with "No fill." is written as 3,
        // while code 3 with another text becomes an object holding both.
        if (e.message == DefaultLoadErrorMessage(e.code))
            out.push_back(e.code);
        else
            out.push_back({{"code", e.code}, {"message", e.message}});
    }
    return out;
}
ojson Write(const FormError& v, const FormErrorValue&) {
    // A braced list of key and value pairs becomes a JSON object, not an array, because each pair
    // starts with a string.
    return {{"code", v.code}, {"message", v.message}};
}
ojson Write(const Reward& v, const RewardValue&) {
    return {{"type", v.type}, {"amount", v.amount}};
}
ojson Write(const AdValue& v, const PaidValue&) {
    return {{"valueMicros", v.valueMicros},
            {"currencyCode", v.currencyCode},
            {"precision", std::string(PrecisionName(v.precision))}};
}
ojson Write(const std::map<std::string, AdapterStatus>& v, const AdapterMap&) {
    ojson out = ojson::object();
    for (const auto& [name, s] : v) {
        out[name] = {{"state", s.state == AdapterStatus::State::Ready ? "ready" : "not-ready"},
                     {"description", s.description},
                     {"latencyMs", s.latencyMs}};
    }
    return out;
}
ojson Write(DependencyStatus v, const DependencyName&) {
    return std::string(DependencyStatusName(v));
}
ojson Write(LocalTime v, const LocalTimeText&) {
    using namespace std::chrono;
    // Flooring, not truncation, keeps the time of day non-negative before 1970: one hour before
    // the epoch gives the previous day plus 23 hours.
    const auto day = floor<days>(v);
    const year_month_day date{day};
    // Fractions of a second are dropped, as the text form has no place for them.
    const hh_mm_ss clock{floor<seconds>(v - day)};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

template <class S> struct FieldWriter {
    // Holds a reference, so the struct being written must outlive the writer. The ordered JSON
    // type keeps keys in the order Visit declares them, where the library's default type would
    // sort them.
    const S& in;
    ojson out = ojson::object();
    template <class T, class C>
    void Field(std::string_view key, T S::*member, const C& codec, std::string_view) {
        out[std::string(key)] = Write(in.*member, codec);
    }
};

template <class S> ojson WriteStruct(const S& s) {
    FieldWriter<S> w{s};
    S::Visit(w);
    return w.out;
}

// ---- the key table of the documentation ----

std::string Values(const Number& c) {
    // The table follows the same split as the reader's error text: a lower bound of 0 with no
    // limit reads "number ≥ 0", otherwise both ends are shown.
    if (c.hi == kNoLimit) return fmt::format("number ≥ {}", c.lo);
    return fmt::format("number {} to {}", c.lo, c.hi);
}
std::string Values(const NumberOrNull& c) {
    // Reuses the plain number's wording, so the two descriptions stay alike.
    return Values(Number{c.lo, c.hi}) + ", or null";
}
std::string Values(const Whole& c) {
    // Here the largest int64 value stands for "no upper limit", as in the reader.
    if (c.hi == std::numeric_limits<std::int64_t>::max()) return fmt::format("whole number ≥ {}", c.lo);
    return fmt::format("whole number {} to {}", c.lo, c.hi);
}
std::string Values(const WholeOrNull& c) {
    return Values(Whole{c.lo, c.hi}) + ", or null";
}
std::string Values(const Flag&) {
    return "true or false";
}
std::string Values(const Text&) {
    return "text";
}
template <class E> std::string Values(const OneOf<E>& c) {
    std::string list;
    for (const auto& entry : c.names)
        list += fmt::format("{}`{}`", list.empty() ? "" : ", ", entry.first);
    return list;
}
std::string Values(const DependencyName&) {
    return "a dependency status name, spelt exactly";
}
std::string Values(const LocalTimeText&) {
    return "`YYYY-MM-DDTHH:MM:SS`";
}
std::string Values(const LoadErrors&) {
    return "non-empty array of codes 0 to 3 or {\"code\": c, \"message\": text}";
}
// Fallback for codecs without an overload of their own, such as those for rewards, paid values and
// adapters. A new codec that is not an object needs its own overload, or the table will describe
// it as one.
template <class C> std::string Values(const C&) {
    return "object";
}

// Builds the documentation's Markdown rows by walking a default-valued struct. Nested structs call
// back into Struct with a longer prefix, and all levels append to the same rows, so the table
// follows declaration order.
class KeyTable {
public:
    std::string rows;

    template <class S> void Struct(const S& defaults, const std::string& prefix) {
        Rows<S> r{*this, defaults, prefix};
        S::Visit(r);
    }

    // One row per key of the per-kind struct; the default names each kind where they differ.
    template <class S, std::size_t N>
    void Kinds(const std::array<S, N>& defaults, const std::string& prefix) {
        // Visits S once for the whole array, not once per element, which is how each key gets a
        // single row.
        KindRows<S, N> r{*this, defaults, prefix};
        S::Visit(r);
    }

private:
    template <class S, std::size_t N> struct KindRows {
        KeyTable& table;
        const std::array<S, N>& defaults;
        const std::string& prefix;
        template <class T, class C>
        void Field(std::string_view key, T S::*member, const C& codec, std::string_view doc) {
            // Defaults are compared as JSON text, so one test works for whatever type the field
            // has.
            std::vector<std::string> values;
            for (const S& kind : defaults)
                values.push_back(Write(kind.*member, codec).dump());
            std::string def = values[0];
            // Equal defaults are shown once. The latencies from DefaultKinds differ, so that cell
            // would read "banner 0.5, interstitial 1.0, rewarded 1.5, rewardedInterstitial 1.5,
            // appOpen 0.8".
            if (std::any_of(values.begin(), values.end(), [&](const auto& v) { return v != values[0]; })) {
                def.clear();
                for (std::size_t k = 0; k < N; ++k)
                    def +=
                        fmt::format("{}{} {}", k ? ", " : "", AdKindName(static_cast<AdKind>(k)), values[k]);
            }
            // The star stands for the kind's name, giving paths of the form prefix.*.key.
            table.Row(Join(prefix, "*." + std::string(key)), doc, Values(codec), def);
        }
    };

    template <class S> struct Rows {
        KeyTable& table;
        const S& defaults;
        const std::string& prefix;
        template <class T, class C>
        void Field(std::string_view key, T S::*member, const C& codec, std::string_view doc) {
            const std::string path = Join(prefix, key);
            const T& value = defaults.*member;
            // The choice must be made at compile time, since each branch compiles only for its own
            // kind of member. Nested and per-kind structs get no row of their own, only rows for
            // their keys.
            if constexpr (std::is_same_v<C, Nested>) {
                table.Struct(value, path);
            } else if constexpr (std::is_same_v<C, PerKind>) {
                table.Kinds(value, path);
            } else if constexpr (std::is_same_v<C, NamedMap>) {
                // A map has no fixed keys, so one row describes the entry as a whole and a
                // default-built entry then supplies the rows for its fields.
                table.Row(path + ".*", doc, "object", "{}");
                table.Struct(typename T::mapped_type{}, path + ".*");
            } else {
                table.Row(path, doc, Values(codec), Write(value, codec).dump());
            }
        }
    };

    void Row(const std::string& path, std::string_view doc, const std::string& values,
             const std::string& def) {
        // Texts are inserted unescaped, so doc and value texts must not contain a vertical bar,
        // which would split the cell.
        rows += fmt::format("| `{}` | {} | {} | `{}` |\n", path, doc, values, def);
    }
};

} // namespace

std::array<AdKindSimSettings, kAdKindCount> AdSimSettings::DefaultKinds() {
    // Fields not assigned below keep the defaults of AdKindSimSettings.
    std::array<AdKindSimSettings, kAdKindCount> kinds;
    kinds[static_cast<int>(AdKind::Banner)].latency = 0.5;
    kinds[static_cast<int>(AdKind::Interstitial)].latency = 1.0;
    kinds[static_cast<int>(AdKind::Rewarded)].latency = 1.5;
    kinds[static_cast<int>(AdKind::RewardedInterstitial)].latency = 1.5;
    kinds[static_cast<int>(AdKind::AppOpen)].latency = 0.8;
    // Loaded interstitial and rewarded ads are good for an hour; app-open ads keep their own 4 hours.
    for (AdKind kind : {AdKind::Interstitial, AdKind::Rewarded, AdKind::RewardedInterstitial})
        kinds[static_cast<int>(kind)].expirySeconds = 3600;
    return kinds;
}

std::optional<AdSimSettings> AdSimProfile(std::string_view name) {
    // The test profile is simply the default settings. Any name other than the two known ones
    // gives nullopt, leaving the caller to report it.
    if (name == "test") return AdSimSettings{};
    if (name != "production") return std::nullopt;
    // What a live ad unit tends to give a player: not every request fills, answers take a varying while,
    // and the network itself spaces full-screen ads out, whatever the app asks for.
    AdSimSettings s;
    struct Live {
        AdKind kind;
        double fill, latency, jitter;
    };
    for (const Live& live :
         {Live{AdKind::Banner, 0.9, 0.8, 0.4}, Live{AdKind::Interstitial, 0.85, 1.6, 0.8},
          Live{AdKind::Rewarded, 0.92, 2.0, 1.0}, Live{AdKind::RewardedInterstitial, 0.85, 2.0, 1.0},
          Live{AdKind::AppOpen, 0.8, 1.2, 0.6}}) {
        // A reference into s, so the assignments below change the profile itself.
        AdKindSimSettings& k = s.Kind(live.kind);
        k.fillRate = live.fill;
        k.latency = live.latency;
        k.latencyJitter = live.jitter;
    }
    // Only banners get a refresh interval in this profile.
    s.Kind(AdKind::Banner).refreshSeconds = 60;
    // One full-screen ad a minute across the formats the player did not ask for; rewarded kinds are the
    // player's own choice and stay uncapped.
    s.fullScreen.frequencyCap = {1, 60};
    s.Kind(AdKind::Interstitial).sharedCap = true;
    // The format's own cap is tighter than the shared one: one interstitial per 120 seconds, and
    // below one app-open ad per 300, against one per 60 across both.
    s.Kind(AdKind::Interstitial).frequencyCap = {1, 120};
    s.Kind(AdKind::AppOpen).sharedCap = true;
    s.Kind(AdKind::AppOpen).frequencyCap = {1, 300};
    return s;
}

AdSimSettingsResult ParseAdSimSettings(std::string_view text, std::string_view source,
                                       const AdSimSettings& base) {
    // Nesting is checked before parsing, so a document nested too deep never reaches the parser.
    if (std::string why; !JsonDepthWithin(text, why))
        return {std::nullopt, fmt::format("{}: not valid JSON: {}", source, why)};
    // The false argument turns exceptions off; a syntax error then yields a discarded value, which
    // has to be tested before use.
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        // The discarded value says nothing about where parsing failed, so the text is searched
        // again for the place. The field is named only when a path to it could be found.
        const JsonErrorPlace place = FindJsonError(text);
        const std::string path = DottedPath(place);
        if (path.empty()) return {std::nullopt, fmt::format("{}: not valid JSON: {}", source, place.message)};
        return {std::nullopt, fmt::format("{}: not valid JSON: field '{}': {}", source, path, place.message)};
    }
    Reader reader(source);
    // Reading into a copy leaves the caller's base intact, and a half-filled result is dropped on
    // failure.
    AdSimSettings settings = base;
    if (!reader.ReadStruct(j, "", settings)) return {std::nullopt, reader.Error()};
    return {std::move(settings), {}};
}

AdSimSettingsResult LoadAdSimSettings(const std::string& path, const AdSimSettings& base) {
    std::string text, error;
    if (!ReadWholeFile(path, text, error)) return {std::nullopt, error};
    auto result = ParseAdSimSettings(text, path, base);
    // Must come before the path fix-up, which dereferences the settings.
    if (!result.settings) return result;
    // Storage paths in the file are relative to the file's folder, so a settings file can travel.
    const auto folder = std::filesystem::path(path).parent_path();
    // With the file at "conf/sim.json", a storage path "ads.json" becomes "conf/ads.json". Empty
    // paths, ":memory:" and absolute paths are left as they are.
    for (std::string* p : {&result.settings->consent.storagePath, &result.settings->analytics.eventsPath}) {
        if (!p->empty() && *p != ":memory:" && std::filesystem::path(*p).is_relative()) {
            *p = (folder / *p).string();
        }
    }
    return result;
}

std::string AdSimSettingsToJson(const AdSimSettings& settings) {
    // Indents by two spaces. All keys are written, even those at their defaults, so the output
    // does not depend on which base it is later read over.
    return WriteStruct(settings).dump(2);
}

std::string AdSimSettingsKeyTable() {
    KeyTable table;
    // The empty prefix keeps top-level keys free of a leading dot.
    table.Struct(AdSimSettings{}, "");
    // The four header columns must stay in step with the cells KeyTable::Row writes.
    return "| Key | Meaning | Values | Default |\n|---|---|---|---|\n" + table.rows;
}

} // namespace engine
