/*
 * Reads JSON so that invalid text, a missing key or a wrong type gives an empty result or a
 * fallback. The typed readers go through `find_member`, so a value that is not an object counts as
 * having no members.
 */
#include "common/json.h"

namespace kiv {

std::optional<Json> parse_json(std::string_view text) {
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

const Json* find_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    // The pointer leads into `object` and holds only while that member stays in place.
    return it == object.end() ? nullptr : &*it;
}

std::string string_member(const Json& object, std::string_view key, std::string_view fallback) {
    const Json* value = find_member(object, key);
    return value != nullptr && value->is_string() ? value->get<std::string>()
                                                  : std::string(fallback);
}

double number_member(const Json& object, std::string_view key, double fallback) {
    const Json* value = find_member(object, key);
    return value != nullptr && value->is_number() ? value->get<double>() : fallback;
}

std::int64_t integer_member(const Json& object, std::string_view key, std::int64_t fallback) {
    const Json* value = find_member(object, key);
    // 5.0 is stored as a float, so it gives the fallback too.
    return value != nullptr && value->is_number_integer() ? value->get<std::int64_t>() : fallback;
}

bool is_truthy(const Json* value) {
    if (value == nullptr || value->is_null()) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    // Strings need their own test: the library's empty() is false for a string, even "".
    if (value->is_string()) return !value->get_ref<const std::string&>().empty();
    return !value->empty();
}

}  // namespace kiv
