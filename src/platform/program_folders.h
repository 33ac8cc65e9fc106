// The two folders every layer agrees on: the folder of the running program and the data
// folder. The platform layer keeps its own files (the registry hive, lock files) under the data
// folder, so the rule that picks it lives here, below the core. Each is fixed once per process,
// when first asked; any thread.
#pragma once

#include <filesystem>

namespace kiv::platform {

// The folder of the running executable, symbolic links resolved; the working folder when the
// system cannot say.
const std::filesystem::path& program_folder();

// KIV_DATA when it is set and not empty; else on Linux the XDG data folder's "kiv"
// ($XDG_DATA_HOME/kiv, or ~/.local/share/kiv), and on Windows (or without a home) "data" under
// the program folder.
const std::filesystem::path& data_folder();

}  // namespace kiv::platform
