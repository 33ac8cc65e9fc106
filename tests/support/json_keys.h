// The keys of a served JSON object in their order, for tests that check a record's form.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"

namespace kiv::test {

inline std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

}  // namespace kiv::test
