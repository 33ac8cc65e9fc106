#include "platform/atomic_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/test_data.h"

namespace kiv {
namespace {
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
    const fs::path folder = test::scratch_dir() / "a" / "b";
    ASSERT_TRUE(make_private_dirs(folder));
    EXPECT_EQ(mode_of(folder), 0700u);
    const fs::path file = folder / "state.json";
    ASSERT_TRUE(write_file_atomic(file, "first").ok);
    ASSERT_TRUE(write_file_atomic(file, "second", FileAccess::shared_read).ok);
    EXPECT_EQ(read_file(file).value(), "second");
    EXPECT_EQ(mode_of(file), 0644u & ~0u);
    ASSERT_TRUE(write_file_atomic(file, "third").ok);
    EXPECT_EQ(mode_of(file), 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, ReportsFailureAndKeepsTheOldFile) {
    const fs::path folder = test::scratch_dir() / "ro";
    ASSERT_TRUE(make_private_dirs(folder));
    const fs::path file = folder / "x";
    ASSERT_TRUE(write_file_atomic(file, "kept").ok);
    const FileWrite missing = write_file_atomic(folder / "nope" / "x", "lost");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error.find("open"), std::string::npos);
    EXPECT_FALSE(read_file(folder / "nope" / "x").has_value());
    EXPECT_EQ(read_file(file).value(), "kept");
    EXPECT_FALSE(read_file(folder).has_value());
}

}  // namespace
}  // namespace kiv
