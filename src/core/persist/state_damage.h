// Damaged copies of the state file. A file that cannot be read as a state document is moved
// aside by the save that replaces it, as "app_state.json.bad.N", N counting up, and only the newest
// DAMAGED_COPIES_KEPT stay, so a file damaged again and again never overwrites an earlier copy nor
// fills the folder. Called only under the state lock (app_state.cpp); two processes that keep a
// copy in the same instant may pick the same number, which the state lock cannot prevent.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kiv::persist {

inline constexpr std::size_t DAMAGED_COPIES_KEPT = 10;

// The numbered damaged copies beside `state_file`, oldest first.
std::vector<std::filesystem::path> damaged_copies(const std::filesystem::path& state_file);

// Moves `state_file` aside under the next number, owner-only, then removes the oldest copies
// past the bound. Gives the copy's path.
Result<std::filesystem::path> keep_damaged_copy(const std::filesystem::path& state_file);

// The state keys whose names the damaged text still shows, in file order: what was in it and is
// now at its built-in value. The installation key is left out: it has a file of its own.
std::vector<std::string_view> keys_named_in(std::string_view damaged_text);

}  // namespace kiv::persist
