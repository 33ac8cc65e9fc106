// DATA/runtime is a real private folder of this account whatever is found in its place.
#include "platform/runtime_folder.h"

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/program_folders.h"
#include "support/file_mode.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;

fs::path runtime_path() { return data_folder() / "runtime"; }

// The link stands at the runtime path before the call. Afterwards both ends are checked: the path
// itself and the folder the link pointed at.
TEST(RuntimeFolder, APlantedLinkIsReplacedAndWhatItPointsAtIsLeftAlone) {
    const fs::path target = test::scratch_dir() / "elsewhere";
    ASSERT_TRUE(make_private_dirs(target));
    ASSERT_TRUE(write_file_atomic(target / "theirs", "kept").ok());
    // The link is created inside the data folder, so that folder has to exist first.
    ASSERT_TRUE(make_private_dirs(data_folder()));
    ASSERT_TRUE(test::make_symlink(target, runtime_path(), true));

    const Result<fs::path> folder = runtime_folder();
    ASSERT_TRUE(folder.ok()) << folder.status.text();
    EXPECT_EQ(folder.value, runtime_path());
    // Both checks are needed: is_directory follows links, so a link left pointing at a folder
    // would pass it too.
    EXPECT_FALSE(fs::is_symlink(runtime_path()));
    EXPECT_TRUE(fs::is_directory(runtime_path()));
    EXPECT_TRUE(test::owner_only(runtime_path()));
    EXPECT_EQ(read_file(target / "theirs").value_or(""), "kept");
    // `theirs` is the one entry the test put there, so a count of 1 shows nothing was created
    // through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
}

TEST(RuntimeFolder, AFileInItsPlaceIsRefusedAndKept) {
    ASSERT_TRUE(make_private_dirs(data_folder()));
    ASSERT_TRUE(write_file_atomic(runtime_path(), "not a folder").ok());
    // Unlike a link, a regular file is not replaced: the call fails and the contents stay.
    EXPECT_EQ(runtime_folder().status.code, ErrorCode::access_denied);
    EXPECT_EQ(read_file(runtime_path()).value_or(""), "not a folder");
}

TEST(RuntimeFolder, AFolderOthersMayOpenIsMadePrivate) {
    if (!test::posix_modes()) GTEST_SKIP() << "the case is written in POSIX permission bits";
    ASSERT_TRUE(make_private_dirs(runtime_path()));
    // These bits make 0755, so the 0700 expected below can only come from tightening a folder that
    // already exists.
    fs::permissions(runtime_path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    ASSERT_TRUE(runtime_folder().ok());
    EXPECT_EQ(test::mode_of(runtime_path()), 0700u);
}

}  // namespace
}  // namespace kiv::platform
