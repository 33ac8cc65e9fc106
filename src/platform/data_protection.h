// Data protection for small secrets under the current user's account (DPAPI on Windows).
// This backend has no such service: available() is false and both calls fail with
// not_supported, so sealed boxes take their key-file fallback. Any thread.
//
// Fault names: data_protection.protect, data_protection.unprotect.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace kiv::platform::data_protection {

bool available();

// The protected blob of `bytes`, bound to `entropy`.
Result<std::string> protect(std::string_view bytes, std::string_view entropy);
// The bytes back from a blob made with the same entropy.
Result<std::string> unprotect(std::string_view blob, std::string_view entropy);

}  // namespace kiv::platform::data_protection
