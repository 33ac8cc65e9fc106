// On Linux a named mutex is a lock file: each name gets its own file inside the private lock
// folder, whatever the name holds, and the file is never deleted.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/named_lock_files.h"
#include "platform/named_lock.h"
#include "support/file_mode.h"

namespace kiv::platform {
namespace {
namespace fs = std::filesystem;

TEST(NamedLock, LockFilesStayInsideThePrivateFolder) {
    const std::string tricky = "Global\\..\\..\\etc/passwd";
    const fs::path file = lock_file_for(tricky);
    EXPECT_EQ(file.parent_path(), lock_folder());
    EXPECT_NE(lock_file_for("Local\\Kiv"), lock_file_for("Local_Kiv"));
    {
        auto lock = try_acquire(tricky);
        ASSERT_TRUE(lock.ok()) << lock.status.text();
        EXPECT_TRUE(fs::exists(file));
    }
    EXPECT_TRUE(fs::exists(file));  // never deleted
    EXPECT_EQ(test::mode_of(lock_folder()), 0700u);
    EXPECT_EQ(try_acquire("").status.code, ErrorCode::invalid_parameter);
}

}  // namespace
}  // namespace kiv::platform
