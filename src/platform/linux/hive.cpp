/*
 * Turns the registry tree into JSON and back by walking it node by node. Writing passes from
 * hive_to_json through node_to_json to value_to_json; reading mirrors that path, and one malformed
 * member at any depth fails the whole document, so the caller gets no partial tree. Both
 * directions take their type names from type_name. The folded map keys are not written: reading
 * makes them again from the stored names.
 */
#include "platform/linux/hive.h"

#include <limits>

#include "common/base64.h"
#include "common/text.h"

namespace kiv::platform::linux_backend {
namespace {

// Written into the document and compared for equality on reading, so changing it makes files with
// the earlier number unreadable.
constexpr int HIVE_FORMAT = 1;

const char* type_name(ValueType type) {
    switch (type) {
        case ValueType::string: return "string";
        case ValueType::expand_string: return "expand_string";
        case ValueType::binary: return "binary";
        case ValueType::dword: return "dword";
        case ValueType::multi_string: return "multi_string";
        case ValueType::qword: return "qword";
    }
    // Reached when the value is none of the enumerators above. Without a default case, compilers
    // that check switches can warn about a missing enumerator.
    return "string";
}

// Searches by calling type_name on each candidate, so the spellings stand in one place. A new
// ValueType has to join this list too, or its written values would not read back.
std::optional<ValueType> type_from_name(std::string_view name) {
    for (ValueType type : {ValueType::string, ValueType::expand_string, ValueType::binary, ValueType::dword,
                           ValueType::multi_string, ValueType::qword}) {
        if (name == type_name(type)) return type;
    }
    return std::nullopt;
}

Json value_to_json(const NamedValue& named) {
    const RegValue& v = named.value;
    Json data;
    switch (v.type) {
        case ValueType::string:
        case ValueType::expand_string: data = v.data; break;
        // Binary data may hold bytes that are not valid JSON text, hence base64. The strings above
        // are stored as they are.
        case ValueType::binary: data = base64_encode(v.data); break;
        case ValueType::dword:
        case ValueType::qword: data = v.number; break;
        case ValueType::multi_string: data = v.strings; break;
    }
    return Json{{"name", named.name}, {"type", type_name(v.type)}, {"data", std::move(data)}};
}

// Checks the JSON type of each member before converting it, so a wrong type gives nullopt and not
// an exception from get.
std::optional<NamedValue> value_from_json(const Json& item) {
    if (!item.is_object()) return std::nullopt;
    const Json* name = find_member(item, "name");
    const Json* type_text = find_member(item, "type");
    const Json* data = find_member(item, "data");
    if (!name || !name->is_string() || !type_text || !type_text->is_string() || !data) return std::nullopt;
    const auto type = type_from_name(type_text->get<std::string>());
    if (!type) return std::nullopt;
    NamedValue out{name->get<std::string>(), RegValue{*type}};
    RegValue& v = out.value;
    switch (*type) {
        case ValueType::string:
        case ValueType::expand_string:
            if (!data->is_string()) return std::nullopt;
            v.data = data->get<std::string>();
            break;
        case ValueType::binary: {
            if (!data->is_string()) return std::nullopt;
            auto bytes = base64_decode(data->get<std::string>());
            if (!bytes) return std::nullopt;
            v.data = std::move(*bytes);
            break;
        }
        case ValueType::dword:
        case ValueType::qword:
            // The unsigned test comes first because a number above the signed 64-bit range would
            // look negative when read as int64. The second test admits signed integers from 0 up:
            // 5 passes, -1 and 1.5 are refused.
            if (!data->is_number_unsigned() && !(data->is_number_integer() && data->get<std::int64_t>() >= 0)) {
                return std::nullopt;
            }
            v.number = data->get<std::uint64_t>();
            // A dword of 4294967295 passes and 4294967296 makes the value malformed; it is not cut
            // down to 32 bits.
            if (*type == ValueType::dword && v.number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
            break;
        case ValueType::multi_string:
            if (!data->is_array()) return std::nullopt;
            for (const Json& s : *data) {
                if (!s.is_string()) return std::nullopt;
                v.strings.push_back(s.get<std::string>());
            }
            break;
    }
    return out;
}

Json node_to_json(const HiveNode& node, bool with_name) {
    Json out = Json::object();
    // Children carry their name; the root has none to write, and reading leaves its name empty.
    if (with_name) out["name"] = node.name;
    Json values = Json::array();
    for (const auto& [folded, value] : node.values) values.push_back(value_to_json(value));
    Json keys = Json::array();
    for (const auto& [folded, child] : node.keys) keys.push_back(node_to_json(child, true));
    out["values"] = std::move(values);
    out["keys"] = std::move(keys);
    return out;
}

// Fills `node` as it goes, so after false it may be half filled and has to be dropped, as
// hive_from_json does. The root is depth 0: 512 levels of keys below it are read and the 513th is
// refused, which bounds the recursion.
bool node_from_json(const Json& item, HiveNode& node, int depth) {
    // Real hives nest a few dozen levels at most; a deeper file is damaged or hostile.
    if (depth > 512 || !item.is_object()) return false;
    const Json* values = find_member(item, "values");
    const Json* keys = find_member(item, "keys");
    if (!values || !values->is_array() || !keys || !keys->is_array()) return false;
    for (const Json& v : *values) {
        auto named = value_from_json(v);
        if (!named) return false;
        std::string folded = fold_name(named->name);
        // emplace reports a name already present. Two names with the same folded form fail the
        // file, where overwriting would silently lose one. An empty value name is allowed here,
        // unlike an empty key name below.
        if (!node.values.emplace(std::move(folded), std::move(*named)).second) return false;
    }
    for (const Json& k : *keys) {
        const Json* name = k.is_object() ? find_member(k, "name") : nullptr;
        if (!name || !name->is_string() || name->get<std::string>().empty()) return false;
        HiveNode child{name->get<std::string>()};
        if (!node_from_json(k, child, depth + 1)) return false;
        std::string folded = fold_name(child.name);
        if (!node.keys.emplace(std::move(folded), std::move(child)).second) return false;
    }
    return true;
}

}  // namespace

// Names must pass through here before they are used as map keys. A change to the folding changes
// which names count as duplicates and the order of the stored lists.
std::string fold_name(std::string_view name) { return to_lower_ascii(name); }

Json hive_to_json(const HiveNode& root) {
    return Json{{"hive", HIVE_FORMAT}, {"root", node_to_json(root, false)}};
}

std::optional<HiveNode> hive_from_json(const Json& document) {
    if (!document.is_object()) return std::nullopt;
    const Json* format = find_member(document, "hive");
    const Json* root = find_member(document, "root");
    // The number is checked before the tree is read, so a document of another format is refused
    // whole.
    if (!format || !format->is_number_integer() || format->get<int>() != HIVE_FORMAT || !root) return std::nullopt;
    HiveNode node;
    if (!node_from_json(*root, node, 0)) return std::nullopt;
    return node;
}

}  // namespace kiv::platform::linux_backend
