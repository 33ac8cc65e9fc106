/*
 * Checks that append_durably adds text to the end of a file, creating it when it is absent, and
 * reports failure through a Status. Each test works in the scratch folder and reads the whole file
 * back after an append, so lost, doubled or partly written text would show.
 */
#include "platform/durable_append.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"
#include "platform/fault_injection.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;

// Only the rwx bits are compared: fs::perms::all is 0777, so the set-id and sticky bits are masked
// off.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

TEST(DurableAppend, CreatesTheFileOwnerOnlyAndAppendsWholeLines) {
    const fs::path path = test::scratch_dir() / "edits.log";
    ASSERT_TRUE(append_durably(path, "+ one.example\n").ok());
    EXPECT_TRUE(test::owner_only(path));
    ASSERT_TRUE(append_durably(path, "- two.example\n").ok());
    EXPECT_EQ(read_file(path), "+ one.example\n- two.example\n");
}

TEST(DurableAppend, AnExistingFileKeepsItsBytesAndItsMode) {
    const fs::path path = test::scratch_dir() / "shared.log";
    std::ofstream(path, std::ios::binary) << "head\n";
    // Mode 0640 differs from the owner-only mode a new file gets, so an append that reset the mode
    // would be noticed.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(append_durably(path, "tail\n").ok());
    EXPECT_EQ(read_file(path), "head\ntail\n");
    if (test::posix_modes()) {
        EXPECT_EQ(mode_of(path),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
}

TEST(DurableAppend, FailuresAreValuesAndWriteNothing) {
    const fs::path path = test::scratch_dir() / "edits.log";
    ASSERT_TRUE(append_durably(path, "kept\n").ok());

    // The file already holds a line, so the refused call must leave "kept" intact as well as add
    // nothing.
    faults::fail_once("durable_append", ErrorCode::cant_write);
    const Status injected = append_durably(path, "lost\n");
    EXPECT_EQ(injected.code, ErrorCode::cant_write);
    EXPECT_EQ(read_file(path), "kept\n");
    EXPECT_TRUE(append_durably(path, "next\n").ok());  // the fault was for one call
    EXPECT_EQ(read_file(path), "kept\nnext\n");

    // A missing parent folder is an error and is not created on the way; the detail names the step
    // that failed.
    const Status no_folder = append_durably(test::scratch_dir() / "missing" / "edits.log", "x\n");
    EXPECT_EQ(no_folder.code, ErrorCode::file_not_found);
    EXPECT_NE(no_folder.detail.find("open"), std::string::npos) << no_folder.detail;
    EXPECT_FALSE(fs::exists(test::scratch_dir() / "missing"));
}

}  // namespace
}  // namespace kiv::platform
