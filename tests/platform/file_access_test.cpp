#include "platform/file_access.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_data.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(FileAccess, FilesAndFoldersBecomeOwnerOnly) {
    const fs::path folder = test::scratch_dir() / "shared";
    fs::create_directories(folder);
    const fs::path file = folder / "events.db";
    std::ofstream(file) << "x";
    ::chmod(folder.c_str(), 0755);
    ::chmod(file.c_str(), 0666);

    EXPECT_TRUE(restrict_to_owner(file).ok());
    EXPECT_TRUE(restrict_to_owner(folder).ok());
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_TRUE(restrict_to_owner(folder / "missing").ok());
}

TEST(FileAccess, SymbolicLinksAreRefusedAndTheirTargetLeftAlone) {
    const fs::path target = test::scratch_dir() / "elsewhere";
    std::ofstream(target) << "x";
    ::chmod(target.c_str(), 0644);
    const fs::path link = test::scratch_dir() / "link";
    fs::create_symlink(target, link);

    EXPECT_EQ(restrict_to_owner(link).code, ErrorCode::access_denied);
    EXPECT_EQ(mode_of(target), 0644u);
}

}  // namespace
}  // namespace kiv::platform
