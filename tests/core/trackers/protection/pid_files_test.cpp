// The id files: a process takes away only the file that names it, so a clean stop leaves none and
// a file a later process wrote stays.
#include "core/trackers/protection/pid_files.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/atomic_file.h"

namespace kiv::trackers {
namespace {
namespace fs = std::filesystem;

TEST(PidFiles, AProcessRemovesOnlyTheFileThatNamesIt) {
    const platform::ProcessRecord self = platform::this_process();
    const struct {
        const char* name;
        platform::ProcessRecord written;  // pid 0: no file
        bool removed;
    } cases[] = {
        {"names this process", self, true},
        {"another id", {self.pid + 1, self.start_time, {}}, false},
        {"the id again, started later", {self.pid, self.start_time + 1, {}}, false},
        {"no file", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = engine_pid_file();
        fs::remove(file);
        if (c.written.pid != 0) {
            ASSERT_TRUE(write_pid_file(file, c.written).ok());
        }
        remove_pid_file_of(file, self);
        EXPECT_EQ(fs::exists(file), !c.removed);
    }
    // A damaged file names nobody and stays for whoever reads it.
    ASSERT_TRUE(write_file_atomic(engine_pid_file(), "garbage\n").ok());
    remove_pid_file_of(engine_pid_file(), self);
    EXPECT_TRUE(fs::exists(engine_pid_file()));
}

}  // namespace
}  // namespace kiv::trackers
