// Turns a Win32 error number of a failed call into the platform layer's status record. Pure;
// any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.h"

namespace kiv::platform::windows_backend {

// `fallback` is the code for error numbers that the record has no name for.
Status from_win32(std::uint32_t error, std::string_view what,
                  ErrorCode fallback = ErrorCode::general_failure);

// The same for the calling thread's last error.
Status from_last_error(std::string_view what, ErrorCode fallback = ErrorCode::general_failure);

}  // namespace kiv::platform::windows_backend
