// The checks every registry backend makes before it asks its store, and the answers for what
// is not there, so that both give the same answer to a bad path, name or value and the same
// text for a missing key or value. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/registry.h"

namespace kiv::platform::registry_checks {

// The key names along `key` as written ("" gives none), or invalid_parameter.
Result<std::vector<std::string>> split_path(std::string_view key);

Status check_value_name(std::string_view name);
Status check_value(const RegValue& value);

// A key or value that is not there: file_not_found, worded alike on every backend.
Status missing_key();
Status missing_value();

// Only the member that belongs to the type is kept, so stored and read values compare equal.
RegValue normalized(const RegValue& value);

}  // namespace kiv::platform::registry_checks
