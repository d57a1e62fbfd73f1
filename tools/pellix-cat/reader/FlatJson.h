// FlatJson: reads one JSON object whose values are scalars, as pellix-cat prints one per
// record, back into its fields.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Pellix::Cat {

// One JSON value of a flat object: a string (decoded to UTF-8), a number or literal (its
// text), or null.
struct JsonValue {
    enum class Type { kString, kNumber, kNull, kBool };
    Type type = Type::kNull;
    std::string text;
};
// Parses one JSON object whose values are scalars; nullopt when `json` is not exactly that.
// Keys keep their order of appearance in `order`.
std::optional<std::map<std::string, JsonValue>> ParseJsonObject(
    const std::string& json, std::vector<std::string>* order = nullptr);

}  // namespace Pellix::Cat
