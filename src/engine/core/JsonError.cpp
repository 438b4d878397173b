/*
 * Runs a JSON text through nlohmann's SAX parser without building a document, only to learn where
 * it breaks. The callbacks keep a stack of open containers in the result. The first error stops
 * the parse with the stack intact, and DottedPath turns it into text.
 */
#include "engine/core/JsonError.h"

#include <nlohmann/json.hpp>

namespace engine {

namespace {

using Json = nlohmann::json;

// Builds nothing: keeps the open containers and the key or index being read.
class PlaceFinder : public nlohmann::json_sax<Json> {
public:
    explicit PlaceFinder(JsonErrorPlace& place) : m_place(place) {}

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    // Keys and string values of the innermost object arrive separately, so the key stored last
    // decides whether this value is its name or type.
    bool string(string_t& value) override {
        if (!Levels().empty() && !Levels().back().isArray) {
            auto& level = Levels().back();
            if (level.key == "name") level.name = value;
            if (level.key == "type") level.type = value;
        }
        return Value();
    }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override {
        Levels().push_back({});
        return true;
    }
    bool key(string_t& key) override {
        Levels().back().key = key;
        return true;
    }
    // The closed container was itself a value of its parent, so it pops first and Value() then
    // advances the parent's index.
    bool end_object() override {
        Levels().pop_back();
        return Value();
    }
    bool start_array(std::size_t) override {
        JsonErrorPlace::Level level;
        level.isArray = true;
        Levels().push_back(std::move(level));
        return true;
    }
    bool end_array() override {
        Levels().pop_back();
        return Value();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        m_place.found = true;
        m_place.message = e.what();
        // The library's prefix ("[json.exception.out_of_range.406] ") says nothing to a designer.
        if (auto close = m_place.message.find("] "); close != std::string::npos)
            m_place.message.erase(0, close + 2);
        // Returning false ends the parse, so no later callback disturbs the levels.
        return false;
    }

private:
    std::vector<JsonErrorPlace::Level>& Levels() { return m_place.levels; }
    // Counts finished elements, so the index names the one being read: in [1, 2, 1e400] two values
    // have finished and the index is 2.
    bool Value() {
        if (!Levels().empty() && Levels().back().isArray) ++Levels().back().index;
        return true;
    }
    JsonErrorPlace& m_place;
};

} // namespace

JsonErrorPlace FindJsonError(std::string_view text) {
    JsonErrorPlace place;
    PlaceFinder finder(place);
    Json::sax_parse(text.begin(), text.end(), &finder, nlohmann::detail::input_format_t::json, true);
    if (!place.found) place.levels.clear();
    return place;
}

std::string DottedPath(const JsonErrorPlace& place) {
    std::string out;
    for (const auto& level : place.levels) {
        if (level.isArray) {
            // An index joins without a dot; levels index 1, then key "id" give "[1].id". An object
            // that failed before its first key adds nothing.
            out += "[" + std::to_string(level.index) + "]";
        } else if (!level.key.empty()) {
            if (!out.empty()) out += '.';
            out += level.key;
        }
    }
    return out;
}

} // namespace engine
