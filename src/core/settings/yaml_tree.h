// YAML text read into Kiv's JSON value, with the scalar typing of a YAML 1.1 safe loader:
// quoted scalars stay text, plain ones become null, bool, int, float or text. Tags never build
// objects; a tag outside the standard scalar and collection tags fails the parse.
// Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "common/result.h"

namespace kiv::core {

// The word of every failed parse; the detail says what stopped it, with its line.
inline constexpr std::string_view NOT_YAML = "not_yaml";

// One YAML document; two or more documents, invalid UTF-8 or a non-printable character fail.
// The value is null for a stream without a document, and for a failed parse.
Result<Json> parse_yaml(std::string_view text);

}  // namespace kiv::core
