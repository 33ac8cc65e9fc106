/*
 * Runs harden_data_dir on the default data folder, then on explicit paths that can and cannot
 * become folders. Results are read from file permissions and captured log text.
 */
#include "core/persist/data_folder.h"

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "platform/atomic_file.h"
#include "support/log_capture.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::persist {
namespace {
namespace fs = std::filesystem;

TEST(DataFolder, HardenDataDirRestrictsTheFolderAndItsFiles) {
    // The state file has to exist before its permissions are widened, since fs::permissions throws
    // on a missing path.
    patch(state::XP, 1);
    ASSERT_TRUE(make_private_dirs(state_path().parent_path() / "blocklists"));
    fs::permissions(state_path().parent_path(), fs::perms::all);
    fs::permissions(state_path(), fs::perms::all);
    harden_data_dir();
    EXPECT_TRUE(test::owner_only(state_path().parent_path()));
    EXPECT_TRUE(test::owner_only(state_path()));
    EXPECT_TRUE(test::owner_only(state_path().parent_path() / "blocklists"));
}

TEST(DataFolder, AnUnusableDataFolderIsNamedOnceInAnErrorLine) {
    test::LogCapture logs;
    harden_data_dir(test::scratch_dir() / "usable");
    EXPECT_TRUE(fs::is_directory(test::scratch_dir() / "usable"));
    EXPECT_FALSE(fs::exists(test::scratch_dir() / "usable" / ".kiv_write_check"));
    EXPECT_EQ(logs.text(), "");

    // A regular file cannot hold a subfolder, so creating "data" beneath it fails whatever the
    // user's rights.
    const fs::path file = test::scratch_dir() / "a-file";
    ASSERT_TRUE(write_file_atomic(file, "x").ok());
    harden_data_dir(file / "data");
    harden_data_dir(file);  // named once per process, whatever the next fault
    const std::string text = logs.text();
    const std::string line = "[ERROR] app_state: The data folder " + (file / "data").string() +
                             " cannot be used (it cannot be created): the signed event log is "
                             "off, and the settings, rules and approved sites changed in Kiv are "
                             "not kept\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The first and last match share a position only when "[ERROR]" occurs once; the check above
    // already rules out no match at all.
    EXPECT_EQ(text.find("[ERROR]"), text.rfind("[ERROR]")) << text;
}

}  // namespace
}  // namespace kiv::persist
