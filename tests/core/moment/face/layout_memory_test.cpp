/*
 * Drives the layout memory on a fake clock: remember stores a hash with an expiry time, known and
 * known_set answer from unexpired entries, and note_kit_warn chooses the hash to remember from a
 * warning. Tests of the stored form read the file back after a write. Expiry is reached by moving
 * the clock, so nothing waits in real time.
 */
#include "core/moment/face/layout_memory.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/json.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"

namespace kiv::moment::layout_memory {
namespace {

TEST(LayoutMemory, RemembersForThirtyDaysAndAtLeastAMinute) {
    test::FakeClock clock(1000000.0);
    ASSERT_TRUE(remember(" aaaa ").ok());
    // Ten seconds is raised to the one-minute floor: the entry is still known at 59 s and gone at
    // 61 s.
    ASSERT_TRUE(remember("bbbb", 10).ok());
    EXPECT_TRUE(known("aaaa"));
    EXPECT_TRUE(known("bbbb"));
    clock.advance(59);
    EXPECT_TRUE(known("bbbb"));
    clock.advance(2);
    EXPECT_FALSE(known("bbbb"));
    EXPECT_EQ(known_set(), std::set<std::string>{"aaaa"});
    clock.set(1000000.0 + DEFAULT_SECONDS + 1);
    EXPECT_FALSE(known("aaaa"));
}

TEST(LayoutMemory, TheFileIsOneObjectOfUnexpiredEntries) {
    test::FakeClock clock(1000000.0);
    ASSERT_TRUE(remember("bbbb", 100).ok());
    ASSERT_TRUE(remember("aaaa", 60).ok());
    clock.advance(70);
    // Writing also prunes: aaaa ended at 1000060 and the clock is at 1000070, so it leaves the
    // file, while cccc ends at 1000070 + 100.
    ASSERT_TRUE(remember("cccc", 100).ok());
    const std::optional<std::string> text = read_file(file_path());
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"bbbb": 1000100.0, "cccc": 1000170.0})");
}

TEST(LayoutMemory, ABlankHashWritesNothing) {
    test::FakeClock clock;
    ASSERT_TRUE(remember("   ").ok());
    EXPECT_FALSE(std::filesystem::exists(file_path()));
    EXPECT_EQ(note_kit_warn("", ""), "");
    EXPECT_FALSE(std::filesystem::exists(file_path()));
    EXPECT_FALSE(known(""));
}

TEST(LayoutMemory, AKitWarningRemembersTheHashOrThePageLayout) {
    test::FakeClock clock;
    EXPECT_EQ(note_kit_warn(" 0123 ", "<p>ignored</p>"), "0123");
    EXPECT_EQ(note_kit_warn("", "<p>no form</p>"), "72b4abaee3cdf325c4a4c8003fe77d50");
    EXPECT_TRUE(known("0123"));
    EXPECT_TRUE(known("72b4abaee3cdf325c4a4c8003fe77d50"));
}

TEST(LayoutMemory, WritersOnManyThreadsLoseNoEntry) {
    test::FakeClock clock;
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([t] {
            // Names t * 100 + i with i below 25 never meet across threads, so 8 * 25 = 200 keys
            // must survive; an unguarded read-change-write would leave fewer.
            for (int i = 0; i < 25; ++i) (void)remember("h" + std::to_string(t * 100 + i));
        });
    }
    for (std::thread& writer : writers) writer.join();
    const std::optional<Json> stored = parse_json(read_file(file_path()).value_or(""));
    ASSERT_TRUE(stored && stored->is_object());
    EXPECT_EQ(stored->size(), 200u);
}

}  // namespace
}  // namespace kiv::moment::layout_memory
