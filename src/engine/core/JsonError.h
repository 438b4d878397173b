#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Where in a JSON text the parser gave up, for messages that name the field: one entry per open
/// container, outermost first.
struct JsonErrorPlace {
    struct Level {
        bool isArray = false;
        std::size_t index = 0; // arrays: the element being read
        std::string key;       // objects: the key being read
        std::string name;      // objects: their "name" and "type" strings, if read before the error
        std::string type;
    };
    std::vector<Level> levels;
    std::string message; // the parser's own words ("number overflow parsing '1e400'", ...)
    bool found = false;  // false when the text parses
};

/// Parses `text` only to find where and why it fails. A rare path: callers run it after a failed parse.
JsonErrorPlace FindJsonError(std::string_view text);

/// The place as a dotted path ("kinds.rewarded.fillRate", "steps[3].when").
std::string DottedPath(const JsonErrorPlace& place);

} // namespace engine
