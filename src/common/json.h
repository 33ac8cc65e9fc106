// The one JSON value type of Kiv and a parser that never throws.
// Objects keep their insertion order, because some files (the state file) store keys in a
// fixed order; writers that need sorted keys sort while they write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiv {

using Json = nlohmann::ordered_json;

// Parses UTF-8 JSON text; nullopt when the text is not valid JSON.
std::optional<Json> parse_json(std::string_view text);

// The value of `key` when `object` is an object holding it, else nullptr.
const Json* find_member(const Json& object, std::string_view key);

// The member's text when it is a string, else `fallback` (missing, null, a number...).
std::string string_member(const Json& object, std::string_view key, std::string_view fallback = {});

// The member's value when it is a number (a boolean is not), else `fallback`.
double number_member(const Json& object, std::string_view key, double fallback = 0.0);

// The member's value when it is a whole number, else `fallback` (a fraction too).
std::int64_t integer_member(const Json& object, std::string_view key, std::int64_t fallback = 0);

// Whether a stored value counts as set: false for none, null, false, 0, "" and empty
// containers, true otherwise.
bool is_truthy(const Json* value);

}  // namespace kiv
