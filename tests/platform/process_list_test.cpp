// The process list over the real /proc, and PC-clear over it: a child this test starts under a
// remote tool's name is found.
#include "platform/process_list.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <thread>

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

bool listed(std::string_view name) {
    const std::vector<std::string> names = running_program_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A tool that ended but that no one has reaped yet is a zombie: not running.
TEST(ProcessList, AnEndedChildNotYetReapedIsNotListed) {
    test::ForkedChild child([](test::ForkedChild::Pipe& pipe) {
        ::prctl(PR_SET_NAME, "kiv-ended-tool");
        return pipe.send("up") ? 0 : 1;
    });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.receive_all(), "up");
    // The pipe closes a moment before the child is all gone; it is not reaped until wait().
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (listed("kiv-ended-tool") && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(listed("kiv-ended-tool"));
    EXPECT_EQ(child.wait(), 0);
}

}  // namespace
}  // namespace kiv::platform
