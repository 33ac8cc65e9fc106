/*
 * Checks how the data folder and the settings file are chosen from environment variables, the
 * user's folders and the place of the program. The chosen paths are fixed on first use for the
 * life of the process, so a test sets its variables before it asks for a path, and tests that
 * expect different folders cannot share a process. The last test goes further and starts a copy of
 * this program, because the program's own folder cannot be changed from within.
 */
#include "core/settings/folders.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "core/settings/settings.h"
#include "platform/atomic_file.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::core {
namespace {
namespace fs = std::filesystem;

// Set in the copy of this program that ReadsTheSettingsFileBesideTheExecutable starts.
constexpr const char* CHILD_ROOT = "KIV_TEST_EXPECT_ROOT";

#ifdef _WIN32
// An empty variable counts as one that is not set, so it does not turn into an empty path.
TEST(Folders, EmptyKivDataGivesTheDataFolderUnderTheProgram) {
    test::set_env("KIV_DATA", "");
    EXPECT_EQ(data_dir(), app_root() / "data");
}
#else
// The empty KIV_DATA falls through to XDG_DATA_HOME, which is shared by many programs; that is why
// a "kiv" folder is added below it.
TEST(Folders, EmptyKivDataGivesTheUsersXdgDataFolder) {
    test::set_env("KIV_DATA", "");
    test::set_env("XDG_DATA_HOME", (test::scratch_dir() / "xdg").string());
    EXPECT_EQ(data_dir(), test::scratch_dir() / "xdg" / "kiv");
}

TEST(Folders, WithoutXdgDataHomeTheDataFolderIsUnderHome) {
    test::set_env("KIV_DATA", "");
    // The XDG rules accept absolute paths only. A relative one would move with the working folder,
    // so the choice falls through to HOME.
    test::set_env("XDG_DATA_HOME", "relative/is/ignored");
    test::set_env("HOME", (test::scratch_dir() / "home").string());
    EXPECT_EQ(data_dir(), test::scratch_dir() / "home" / ".local" / "share" / "kiv");
}
#endif

TEST(Folders, KivDataNamesTheDataFolder) {
    test::set_env("KIV_DATA", (test::scratch_dir() / "elsewhere").string());
    // The named folder is used as it stands, with no "kiv" added. This first call is also the one
    // that fixes the path for the check that follows.
    EXPECT_EQ(data_dir(), test::scratch_dir() / "elsewhere");
    // Fixed once: a later change of the variable does not move it.
    test::set_env("KIV_DATA", "/nowhere");
    EXPECT_EQ(data_dir(), test::scratch_dir() / "elsewhere");
}

// KIV_CONFIG names the file itself, not its folder. The port 40124 is not the built-in one, so
// finding it in the document proves that this file was read.
TEST(Folders, KivConfigNamesTheSettingsFile) {
    const fs::path named = test::scratch_dir() / "tree" / "config" / "settings.yaml";
    ASSERT_TRUE(make_private_dirs(named.parent_path()));
    ASSERT_TRUE(write_file_atomic(named, "dns_port: 40124\n").ok());
    test::set_env("KIV_CONFIG", named.string());
    EXPECT_EQ(config_path(), named);
    EXPECT_EQ(load_config().document.at("dns_port"), 40124);
    // Fixed once, as the folders are.
    test::set_env("KIV_CONFIG", "/nowhere/settings.yaml");
    EXPECT_EQ(config_path(), named);
}

// A named file that is missing is worth a warning, yet loading still succeeds with the built-in
// values, unlike a path passed straight to load_config.
TEST(Folders, AKivConfigNamingNoFileIsNamedAndGivesTheDefaults) {
    const fs::path missing = test::scratch_dir() / "gone" / "settings.yaml";
    test::set_env("KIV_CONFIG", missing.string());
    test::LogCapture logs;
    // The file is loaded here and again on the next line; the second load gives the warning a
    // chance to repeat.
    EXPECT_EQ(load_config().document, default_config());
    EXPECT_EQ(load_config().settings.dns_port, DEFAULT_DNS_PORT);
    const std::string line = "[WARNING] settings: Settings file " + missing.string() +
                             ": KIV_CONFIG: names this file, which cannot be read; using the "
                             "built-in settings\n";
    EXPECT_TRUE(logs.contains(line)) << logs.text();
    // The first and last match are at the same place only when there is one match. The check
    // before it rules out the case where both searches find nothing.
    EXPECT_EQ(logs.text().find(line), logs.text().rfind(line)) << "named once";
}

TEST(Folders, NoSettingsFileOfItsOwnIsNoNews) {
    test::LogCapture logs;
    // A settings file already at the default place would make the checks below pass or fail for
    // the wrong reason, so the test stops here if there is one.
    ASSERT_FALSE(fs::exists(config_path()));
    EXPECT_EQ(load_config().document, default_config());
    EXPECT_FALSE(logs.contains("[WARNING] settings:")) << logs.text();
}

TEST(Folders, EmptyKivConfigGivesTheSettingsFileBesideTheProgram) {
    test::set_env("KIV_CONFIG", "");
    EXPECT_EQ(config_path(), app_root() / "config" / "settings.yaml");
}

// Starts the program with a filter for the one test below. The variable makes that test take its
// child branch; without it the child would copy and start itself again. The exit status is 0 when
// the child's checks passed.
int run_child(const fs::path& program, const fs::path& expected_root) {
    test::Program child(program, {"--gtest_filter=Folders.ReadsTheSettingsFileBesideTheExecutable"},
                        {.environment = {{CHILD_ROOT, expected_root.string()}}});
    return child.exit_status();
}

TEST(Folders, ReadsTheSettingsFileBesideTheExecutable) {
    if (const char* expected_root = std::getenv(CHILD_ROOT)) {
        // In the copy: its own folder is the program folder, and its settings file is read.
        EXPECT_EQ(app_root(), fs::path(expected_root));
        EXPECT_EQ(resource_root(), app_root());
        EXPECT_EQ(config_path(), app_root() / "config" / "settings.yaml");
        // Only the file written beside the copy holds 40123, so this value shows that the child
        // read that one.
        EXPECT_EQ(load_config().document.at("dns_port"), 40123);
        return;
    }
    // A copy of this program in a folder of its own, with only a settings file beside it, run
    // through a symbolic link from another folder.
    const fs::path program_dir = test::scratch_dir() / "program";
    const fs::path link_dir = test::scratch_dir() / "link";
    ASSERT_TRUE(make_private_dirs(program_dir / "config"));
    ASSERT_TRUE(make_private_dirs(link_dir));
    const fs::path self = test::this_program();
    const fs::path copy = program_dir / self.filename();
    std::error_code ec;
    // A hard link gives the program a second path without copying its bytes, which is enough
    // because the folder is worked out from the path.
    fs::create_hard_link(self, copy, ec);
    if (ec) {  // another file system: copy instead
        ASSERT_TRUE(fs::copy_file(self, copy, ec)) << ec.message();
    }
    ASSERT_TRUE(
        write_file_atomic(program_dir / "config" / "settings.yaml", "dns_port: 40123\n").ok());
    // The extension is kept because Windows needs it to start the program.
    const fs::path link = link_dir / ("kiv" + self.extension().string());
    ASSERT_TRUE(test::make_symlink(copy, link));
    // The child starts through the link but must report the folder of the real file. The expected
    // path is made canonical as well, since the scratch folder may itself lie behind a symbolic
    // link.
    EXPECT_EQ(run_child(link, fs::canonical(program_dir)), 0);
}

}  // namespace
}  // namespace kiv::core
