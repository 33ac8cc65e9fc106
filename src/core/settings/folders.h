// Where Kiv finds its files: the program folder, the read-only resource folder, the data folder
// and the settings file. Each is fixed once per process, when first asked; any thread.
#pragma once

#include <filesystem>

namespace kiv::core {

// The folder of the running executable, symbolic links resolved (ROOT).
const std::filesystem::path& app_root();

// The folder of the shipped read-only files (config/, dashboard/static, seed.kivset).
const std::filesystem::path& resource_root();

// KIV_DATA when it is set and not empty, else "data" under the program folder (DATA).
const std::filesystem::path& data_dir();

// KIV_CONFIG when it is set and not empty; else config/settings.yaml under the resource folder
// when that file exists, else under the program folder (whether or not it exists).
std::filesystem::path config_path();
// True when KIV_CONFIG chose config_path().
bool config_path_named();

}  // namespace kiv::core
