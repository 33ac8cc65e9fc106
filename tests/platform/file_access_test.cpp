#include "platform/file_access.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/file_mode.h"
#include "support/test_data.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;

using test::mode_of;

TEST(FileAccess, FilesAndFoldersBecomeOwnerOnly) {
    const fs::path folder = test::scratch_dir() / "shared";
    fs::create_directories(folder);
    const fs::path file = folder / "events.db";
    std::ofstream(file) << "x";
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(file, fs::perms(0666));

    EXPECT_TRUE(restrict_to_owner(file).ok());
    EXPECT_TRUE(restrict_to_owner(folder).ok());
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_TRUE(restrict_to_owner(folder / "missing").ok());
}

TEST(FileAccess, SymbolicLinksAreRefusedAndTheirTargetLeftAlone) {
    const fs::path target = test::scratch_dir() / "elsewhere";
    std::ofstream(target) << "x";
    fs::permissions(target, fs::perms(0644));
    const fs::path link = test::scratch_dir() / "link";
    fs::create_symlink(target, link);

    EXPECT_EQ(restrict_to_owner(link).code, ErrorCode::access_denied);
    EXPECT_EQ(mode_of(target), 0644u);
}

}  // namespace
}  // namespace kiv::platform
