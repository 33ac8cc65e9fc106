// UTF-8 <-> UTF-16 for the wide-character calls of the Windows backend: the one place these
// conversions live. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::platform::windows_backend {

// nullopt when `text` is not valid UTF-8, so a damaged name never reaches the system changed.
std::optional<std::wstring> to_wide(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace kiv::platform::windows_backend
