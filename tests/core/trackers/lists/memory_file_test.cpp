/*
 * Checks that MemoryFile orders writes by when a text was stamped and not by when it reaches the
 * disk. Callers stamp a text first and write it later, so writes may arrive in any order; a late
 * one is dropped.
 */
#include "core/trackers/lists/memory_file.h"

#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::trackers {
namespace {
namespace fs = std::filesystem;

TEST(MemoryFile, AnOlderTextNeverReplacesANewerOne) {
    MemoryFile file;
    const fs::path path = test::data_dir() / "blocklists" / "memory.json";
    const MemoryText first = file.stamp("first");
    const MemoryText second = file.stamp("second");

    ASSERT_TRUE(file.write(path, second).ok());
    // Dropping is reported as success, because the newer state is already on disk and the caller
    // has nothing to retry.
    EXPECT_TRUE(file.write(path, first).ok());  // reached the writer late: dropped
    EXPECT_EQ(read_file(path), "second");
    EXPECT_TRUE(test::owner_only(path));

    ASSERT_TRUE(file.write(path, file.stamp("third")).ok());
    EXPECT_EQ(read_file(path), "third");
}

// Two changes on two threads, the earlier one's write reaching the disk last.
TEST(MemoryFile, OfTwoConcurrentChangesTheLaterStateStaysOnDisk) {
    MemoryFile file;
    const fs::path path = test::data_dir() / "blocklists" / "memory.json";
    // The two promises force the bad order: "earlier" is stamped, "later" is stamped and written,
    // and only then does the first thread write.
    std::promise<void> earlier_stamped;
    std::promise<void> later_written;
    std::future<void> earlier_stamped_seen = earlier_stamped.get_future();
    std::future<void> later_written_seen = later_written.get_future();

    std::thread earlier([&] {
        const MemoryText text = file.stamp("earlier");
        earlier_stamped.set_value();
        later_written_seen.wait();
        EXPECT_TRUE(file.write(path, text).ok());
    });
    std::thread later([&] {
        earlier_stamped_seen.wait();
        // Stamped only after the wait, which makes this text the newer one.
        EXPECT_TRUE(file.write(path, file.stamp("later")).ok());
        later_written.set_value();
    });
    earlier.join();
    later.join();
    EXPECT_EQ(read_file(path), "later");
}

}  // namespace
}  // namespace kiv::trackers
