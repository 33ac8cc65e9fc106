// Turns an errno value of a failed system call into the platform layer's status record.
// Pure; any thread.
#pragma once

#include <string_view>

#include "common/result.h"

namespace kiv::platform::linux_backend {

// `fallback` is the code for errno values without a closer Windows match.
Status from_errno(int error, std::string_view what,
                  ErrorCode fallback = ErrorCode::general_failure);

}  // namespace kiv::platform::linux_backend
