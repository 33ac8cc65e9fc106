// A stand-in for the local model's command-line tool: a shell script of the test's own in a
// folder of the scratch folder, beside a sparse model file. The script first records the
// arguments it got and the folder it runs in, then runs the body the test gave it (with the
// prompt in "$4"). One test thread uses each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kiv::test {

inline constexpr std::uintmax_t FAKE_MODEL_BYTES = 15'204'352;

struct FakeModelTool {
    std::filesystem::path tool;
    std::filesystem::path model;
    std::filesystem::path record;  // each argument on a line, then the working folder
};

// Made in scratch_dir()/`name`, which must be new.
FakeModelTool make_fake_model_tool(std::string_view name, std::string_view body,
                                   std::uintmax_t model_bytes = FAKE_MODEL_BYTES);

// What the tool recorded at its last run; empty when it never ran.
std::string recorded_run(const FakeModelTool& fake);

}  // namespace kiv::test
