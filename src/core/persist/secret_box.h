// Sealed boxes: short secrets turned into texts that are safe to store ("" / "p1:..." / "f1:...").
// On this platform boxes are Fernet tokens under a key derived from the data folder's key file.
// Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace kiv::persist {

// A secret that could not be sealed: the failure's word, and the sentence in its detail.
inline constexpr std::string_view PROTECT_FAILED_WORD = "protect_failed";
inline constexpr std::string_view PROTECT_FAILED = "Could not protect secret on this PC";
Status protect_failed();

// The sealed box of `text`, or nullopt when nothing can seal (logged). Empty text seals to "".
std::optional<std::string> seal(std::string_view text);

struct Opened {
    std::optional<std::string> text;  // nullopt when the box could not be opened
    bool failed = false;
};
Opened open_box(std::string_view box);

// The box, or protect_failed() when nothing can seal (logged).
Result<std::string> seal_ok(std::string_view text);

// The API token of the local guard, made once and kept sealed in the state file; fails with
// protect_failed() when none can be made or sealed.
using ApiToken = Result<std::string>;
ApiToken ensure_api_token();

// The stored token, or nullopt when there is none or it cannot be opened.
std::optional<std::string> read_api_token();

}  // namespace kiv::persist
