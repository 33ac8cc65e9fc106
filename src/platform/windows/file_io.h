// Whole writes and reads on an open file handle, for the file modules of the Windows backend.
// Any thread; the caller owns the handle.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace kiv::platform::windows_backend {

// Writes every byte; false (the error in GetLastError) when the system refuses.
bool write_all(HANDLE file, std::string_view bytes);

// Appends up to `limit` bytes to `out`; false when a read fails.
bool read_up_to(HANDLE file, std::string& out, std::size_t limit);

}  // namespace kiv::platform::windows_backend
