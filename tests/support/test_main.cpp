// Test entry point: every test process gets a fresh, private KIV_DATA folder that is removed
// when the process ends. ctest runs each test in its own process, so module state never leaks
// from one test into another.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/process_identity.h"
#include "platform/tool_recorder.h"
#include "support/child_role.h"
#include "support/test_os.h"

int main(int argc, char** argv) {
    // No test, nor a child a test starts from this program, runs schtasks, netsh, icacls or
    // PowerShell on the PC for real.
    kiv::platform::tools::stand_in_for_the_tools();
    // A child of a test (it inherits KIV_TEST_ROOT) sees the test's own registry.
    if (const char* test_root = std::getenv("KIV_TEST_ROOT"))
        kiv::test::use_test_registry(test_root);
    // A test started this program again to play a part in another process.
    if (const std::optional<int> code = kiv::test::run_child_role(argc, argv)) return *code;
    // Code under test starts "this program" with a command word for Kiv's own helper processes
    // (the watch, the sentinel); here that program is the test binary, which must not run the
    // tests again in a detached child.
    if (argc > 1 && argv[1][0] != '-') return 0;
    // Where fork is missing (Windows) a death test's child is this program started again: it
    // works in the folders of the test that started it, which that test removes.
    const bool death_test_child = std::any_of(argv + 1, argv + argc, [](const char* arg) {
        return std::string_view(arg).starts_with("--gtest_internal_run_death_test");
    });
    testing::InitGoogleTest(&argc, argv);
    if (death_test_child && std::getenv("KIV_TEST_ROOT") != nullptr) return RUN_ALL_TESTS();
    static const auto root = kiv::test::make_private_temp_folder("kiv-test-");
    if (!root) return 2;
    static const int owner = kiv::platform::this_process().pid;
    // Registered before any exit handler of the code under test (the browser-protection
    // restore writes to the data folder as the process ends), so it runs after all of them; a
    // forked death-test child that exits must leave the folders to the test.
    std::atexit([] {
        if (kiv::platform::this_process().pid != owner) return;
        kiv::test::remove_test_registry(*root);
        std::error_code ignored;
        std::filesystem::remove_all(*root, ignored);
    });
    kiv::test::set_env("KIV_DATA", (*root / "data").string());
    kiv::test::set_env("KIV_TEST_ROOT", root->string());
    kiv::test::use_test_registry(*root);
    // Nor the person's own autostart folder: the start at log-on writes there.
    kiv::test::set_env("XDG_CONFIG_HOME", (*root / "config").string());
    // A settings file named by the person's shell must not reach the tests or their children.
    kiv::test::unset_env("KIV_CONFIG");
    return RUN_ALL_TESTS();
}
