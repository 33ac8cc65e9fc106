// Test entry point: every test process gets a fresh, private KIV_DATA folder that is removed
// when the process ends. ctest runs each test in its own process, so module state never leaks
// from one test into another.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Code under test starts "this program" with a command word for Kiv's own helper processes
    // (the watch, the sentinel); here that program is the test binary, which must not run the
    // tests again in a detached child.
    if (argc > 1 && argv[1][0] != '-') return 0;
    testing::InitGoogleTest(&argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    const std::filesystem::path data = std::filesystem::path(pattern) / "data";
    ::setenv("KIV_DATA", data.string().c_str(), 1);
    ::setenv("KIV_TEST_ROOT", pattern.c_str(), 1);
    // A settings file named by the person's shell must not reach the tests or their children.
    ::unsetenv("KIV_CONFIG");
    const int status = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return status;
}
