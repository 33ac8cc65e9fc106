// The in-memory tree of the registry hive and its JSON form on disk. Pure data; the caller
// (registry.cpp) owns a tree per call and does the locking and file work.
//
// File form: {"hive": 1, "root": NODE}; NODE = {"values": [VALUE...], "keys": [{"name": ...,
// plus NODE's members}...]}; VALUE = {"name", "type", "data"} with type "string",
// "expand_string", "binary" (data in standard base64), "dword", "qword" (data a number) or
// "multi_string" (data an array of strings). Lists are stored in enumeration order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"
#include "platform/registry.h"

namespace kiv::platform::linux_backend {

// The form names are compared in; map order over it is the enumeration order.
std::string fold_name(std::string_view name);

struct HiveNode {
    std::string name;                         // as created; "" for the root
    std::map<std::string, HiveNode> keys;     // by folded name
    std::map<std::string, NamedValue> values; // by folded name
};

Json hive_to_json(const HiveNode& root);
// nullopt when the document is not a well-formed hive (the whole file then counts as damaged).
std::optional<HiveNode> hive_from_json(const Json& document);

}  // namespace kiv::platform::linux_backend
