// The process list over the system's real table, and PC-clear over it: a child this test starts
// under a remote tool's name is found, and one that ended is not.
#include "platform/process_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/sense/pc/pc_clear.h"
#include "platform/program_folders.h"
#include "support/child_role.h"
#include "support/test_os.h"

namespace kiv::platform {
namespace {

namespace fs = std::filesystem;

// Says "up" and runs until killed.
const test::ChildRole hold_role("process_list.hold", [](const std::vector<std::string>&) -> int {
    test::tell_test("up");
    test::hold_until_killed();
});

// Says "up" and ends.
const test::ChildRole up_role("process_list.up", [](const std::vector<std::string>&) {
    test::tell_test("up");
    return 0;
});

bool listed(std::string_view name) {
    const std::vector<std::string> names = running_program_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// This test program under another file name, which the process table then lists. Wine lists a
// process started through a second link by the name of the first link it loaded, so on Windows
// the name is a copy of its own.
fs::path this_program_named(const std::string& name) {
    const fs::path renamed = data_folder() / name;
    fs::create_directories(data_folder());
    std::error_code ec;
    if (test::linux_backend()) fs::create_hard_link(test::this_program(), renamed, ec);
    if (!test::linux_backend() || ec) fs::copy_file(test::this_program(), renamed);
    return renamed;
}

TEST(ProcessList, FindsAChildStartedUnderARemoteToolsName) {
    const fs::path renamed = this_program_named("anydesk.exe");
    EXPECT_FALSE(listed("anydesk.exe"));
    sense::PcClearSources sources = sense::default_pc_clear_sources();
    sources.rush_signs = [] { return false; };
    const sense::PcClear clear(sources);
    {
        test::Program child(renamed, test::child_role_args("process_list.hold", {}));
        ASSERT_TRUE(child.read_until("up")) << child.output();
        EXPECT_TRUE(listed("anydesk.exe"));
        EXPECT_TRUE(clear.rush_live());
        EXPECT_EQ(clear.access_snapshot().remote_tools, (std::vector<std::string>{"anydesk.exe"}));
    }
    EXPECT_FALSE(listed("anydesk.exe")) << "the ended child is no longer listed";
}

// A tool that ended but whose end no one has collected yet (a zombie on Linux, a process whose
// handle is still open on Windows) is not running.
TEST(ProcessList, AnEndedChildNotYetReapedIsNotListed) {
    const std::string name = test::windows_backend() ? "kiv-ended-tool.exe" : "kiv-ended-tool";
    test::Program child(this_program_named(name), test::child_role_args("process_list.up", {}));
    ASSERT_TRUE(child.read_until("up")) << child.output();
    // The output says "up" a moment before the child is all gone; it is not reaped until
    // exit_status().
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (listed(name) && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(listed(name));
    EXPECT_EQ(child.exit_status(), 0);
}

}  // namespace
}  // namespace kiv::platform
