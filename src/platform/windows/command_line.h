// Builds the one command-line string CreateProcessW takes from an argument vector, quoted so
// that the child's C runtime (CommandLineToArgvW rules) splits it back into the same vector.
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kiv::platform::windows_backend {

// nullopt when the vector cannot be carried: it is empty, an argument holds a NUL or is not
// valid UTF-8, or the program name holds a double quote (which the first word cannot escape).
std::optional<std::wstring> command_line(const std::vector<std::string>& argv);

// One argument after the program name, quoted by the rules above.
std::wstring quote_argument(const std::wstring& argument);

}  // namespace kiv::platform::windows_backend
