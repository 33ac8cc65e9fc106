// Helpers for the per-test data folder made by test_main.cpp.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace kiv::test {

// The KIV_DATA folder of this test process (it may not exist yet).
inline std::filesystem::path data_dir() { return std::getenv("KIV_DATA"); }

// A scratch folder beside the data folder, removed with it.
inline std::filesystem::path scratch_dir() { return std::getenv("KIV_TEST_ROOT"); }

}  // namespace kiv::test
