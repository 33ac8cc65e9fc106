// YAML text read into Kiv's JSON value, with the scalar typing of a YAML 1.1 safe loader:
// quoted scalars stay text, plain ones become null, bool, int, float or text. Tags never build
// objects; a tag outside the standard scalar and collection tags fails the parse.
// Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::core {

struct YamlTree {
    bool ok = false;
    Json value;         // null for a stream without a document
    std::string error;  // "" when ok; else what stopped the parse, with its line
};

// One YAML document; two or more documents, invalid UTF-8 or a non-printable character fail.
YamlTree parse_yaml(std::string_view text);

}  // namespace kiv::core
