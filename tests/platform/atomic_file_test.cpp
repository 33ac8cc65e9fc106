/*
 * Checks whole-file writes, create-only writes and bounded reads against real files in the test's
 * scratch folder. Each test makes a private folder first, since the writes do not create missing
 * parents, then looks at the content, the access rights or the number of entries left behind.
 * Failures are read from the returned status code or from an empty optional.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include "support/file_mode.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv {
namespace {
namespace fs = std::filesystem;

using test::mode_of;

// Access follows each write and is not inherited from the file being replaced: the shared_read
// write gives 0644, and the third write, with the default access, makes the file owner-only again.
TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
    const fs::path folder = test::scratch_dir() / "a" / "b";
    ASSERT_TRUE(make_private_dirs(folder));
    EXPECT_TRUE(test::owner_only(folder));
    const fs::path file = folder / "state.json";
    ASSERT_TRUE(write_file_atomic(file, "first").ok());
    ASSERT_TRUE(write_file_atomic(file, "second", FileAccess::shared_read).ok());
    EXPECT_EQ(read_file(file).value(), "second");
    if (test::posix_modes()) {
        EXPECT_EQ(mode_of(file), 0644u);
    }
    ASSERT_TRUE(write_file_atomic(file, "third").ok());
    EXPECT_TRUE(test::owner_only(file));
    // Three writes must leave one entry, state.json; a leftover temporary would make it two.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, ReportsFailureAndKeepsTheOldFile) {
    const fs::path folder = test::scratch_dir() / "ro";
    ASSERT_TRUE(make_private_dirs(folder));
    const fs::path file = folder / "x";
    ASSERT_TRUE(write_file_atomic(file, "kept").ok());
    // The parent folder "nope" does not exist, so the write fails at its open step, which the
    // detail text names.
    const Status missing = write_file_atomic(folder / "nope" / "x", "lost");
    EXPECT_EQ(missing.code, ErrorCode::file_not_found);
    EXPECT_NE(missing.detail.find("open"), std::string::npos);
    EXPECT_FALSE(read_file(folder / "nope" / "x").has_value());
    EXPECT_EQ(read_file(file).value(), "kept");
    // Reading a folder gives no value, which stays distinct from the empty string of an empty
    // file.
    EXPECT_FALSE(read_file(folder).has_value());
}

TEST(AtomicFile, CreateWritesANewFileAndNeverReplacesOne) {
    const fs::path folder = test::scratch_dir() / "new";
    ASSERT_TRUE(make_private_dirs(folder));
    const fs::path file = folder / "key";
    ASSERT_TRUE(create_file_atomic(file, "first").ok());
    EXPECT_TRUE(test::owner_only(file));
    // Unlike write_file_atomic, a create on an existing name is refused with file_exists and the
    // first content stays.
    const Status again = create_file_atomic(file, "second");
    EXPECT_EQ(again.code, ErrorCode::file_exists);
    EXPECT_EQ(read_file(file).value(), "first");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 1);  // no temporary left behind
    EXPECT_EQ(create_file_atomic(folder / "nope" / "key", "x").code, ErrorCode::file_not_found);
}

TEST(AtomicFile, ReadStartStopsAtTheLimit) {
    const fs::path folder = test::scratch_dir() / "start";
    ASSERT_TRUE(make_private_dirs(folder));
    const fs::path file = folder / "bytes";
    ASSERT_TRUE(write_file_atomic(file, "0123456789").ok());
    // Of the ten bytes, a limit of 4 gives "0123". A limit of 64, past the end, gives all ten and
    // is no error.
    EXPECT_EQ(read_file_start(file, 4).value, "0123");
    EXPECT_EQ(read_file_start(file, 64).value, "0123456789");
    EXPECT_EQ(read_file_start(folder / "missing", 4).status.code, ErrorCode::file_not_found);
}

TEST(AtomicFile, ReadStartNeverFollowsALink) {
    const fs::path folder = test::scratch_dir() / "start";
    ASSERT_TRUE(make_private_dirs(folder));
    const fs::path file = folder / "bytes";
    ASSERT_TRUE(write_file_atomic(file, "0123456789").ok());
    const fs::path link = folder / "link";
    // The link points to an existing file in the same folder, so the access_denied below comes
    // from the link itself and not from a missing target.
    ASSERT_TRUE(test::make_symlink(file, link));
    const Result<std::string> through_link = read_file_start(link, 4);
    EXPECT_EQ(through_link.status.code, ErrorCode::access_denied);
    // A refused read must also hand back none of the target's bytes.
    EXPECT_EQ(through_link.value, "");
}

}  // namespace
}  // namespace kiv
