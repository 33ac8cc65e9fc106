// The process list over the real /proc, and PC-clear over it: a child this test starts under a
// remote tool's name is found.
#include "platform/process_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/sense/pc_clear.h"
#include "platform/program_folders.h"
#include "support/child_process.h"

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

TEST(ProcessList, FindsAChildStartedUnderARemoteToolsName) {
    // A shell under the tool's name, which says when it runs so the test need not wait blind.
    const std::optional<fs::path> shell = test::find_on_path("sh");
    ASSERT_TRUE(shell);
    const fs::path renamed = data_folder() / "anydesk.exe";
    fs::create_directories(data_folder());
    fs::copy_file(*shell, renamed);

    const auto names_child = [] {
        const std::vector<std::string> names = running_program_names();
        return std::find(names.begin(), names.end(), "anydesk.exe") != names.end();
    };
    EXPECT_FALSE(names_child());
    sense::PcClearSources sources = sense::default_pc_clear_sources();
    sources.rush_signs = [] { return false; };
    const sense::PcClear clear(sources);
    {
        // Its own group, so the sleep it starts ends with it.
        test::Program child(renamed, {"-c", "echo up; sleep 60; :"}, {.own_group = true});
        ASSERT_TRUE(child.read_until("up"));
        EXPECT_TRUE(names_child());
        EXPECT_TRUE(clear.rush_live());
        EXPECT_EQ(clear.access_snapshot().remote_tools, (std::vector<std::string>{"anydesk.exe"}));
    }
    EXPECT_FALSE(names_child()) << "the ended child is no longer listed";
}

}  // namespace
}  // namespace kiv::platform
