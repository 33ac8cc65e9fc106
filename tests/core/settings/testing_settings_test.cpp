// Only the test build reads the settings' testing keys; the shipped program ignores them and
// says so, so a settings file cannot widen its feed gate or point its page looks elsewhere.
#include "core/settings/testing_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/atomic_file.h"
#include "support/child_process.h"
#include "support/test_data.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;

TEST(TestingSettings, TheTestBinaryReadsTheKeys) {
    EXPECT_TRUE(is_test_build());
    const Json settings = {{"testing", {{"feed_gate", {{"hosts", {"feeds.example"}}}}}}};
    // This check must be fatal, because the next line dereferences the pointer. What comes back is
    // the map under "testing", not the whole settings tree, and it is null when the settings have
    // no such key.
    ASSERT_NE(testing_settings(settings), nullptr);
    EXPECT_TRUE(testing_settings(settings)->contains("feed_gate"));
    EXPECT_EQ(testing_settings(Json::object()), nullptr);
}

// Runs both binaries with --compile-lists on one and the same settings file, so a difference in
// what they print comes from the build and not from the input.
TEST(TestingSettingsProgram, OnlyTheTestBuildOfTheProgramReadsTheKeys) {
    fs::create_directories(test::data_dir());
    const fs::path settings = test::data_dir() / "settings.yaml";
    ASSERT_TRUE(
        write_file_atomic(settings,
                          "testing:\n  feed_gate:\n    hosts: [feeds.example]\n    resolve: {}\n")
            .ok());
    struct Case {
        const char* name;
        const char* binary;
        bool read;
    };
    for (const Case& c :
         {Case{"shipped", KIV_SHIPPED_BINARY, false}, Case{"test build", KIV_BINARY, true}}) {
        SCOPED_TRACE(c.name);
        // Each run gets its own data folder, so the second program does not start on what the
        // first one left behind.
        const fs::path data = test::data_dir() / c.name;
        fs::create_directories(data);
        test::Program compile(
            c.binary, {"--compile-lists"},
            {.environment = {{"KIV_DATA", data.string()}, {"KIV_CONFIG", settings.string()}}});
        // Asked for before the output is read, since a status exists only once the child has
        // ended. The number itself is not checked.
        compile.exit_status();
        const std::string& said = compile.output();
        EXPECT_EQ(said.find("The feed gate is widened for tests") != std::string::npos, c.read)
            << said;
        // The two messages exclude each other: each build must print its own and must not print
        // the other's.
        EXPECT_EQ(said.find("testing keys are ignored") != std::string::npos, !c.read) << said;
    }
}

}  // namespace
}  // namespace kiv
