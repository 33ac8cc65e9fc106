// The layout memory reads its file once, at its first use: each test here writes the file before
// that first use, in its own process.
#include <gtest/gtest.h>

#include "core/moment/face/layout_memory.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"

namespace kiv::moment::layout_memory {
namespace {

void write_memory_file(std::string_view text) {
    std::filesystem::create_directories(file_path().parent_path());
    ASSERT_TRUE(write_file_atomic(file_path(), text).ok());
}

TEST(LayoutMemoryFile, LoadsOnlyUnexpiredNumberEntries) {
    test::FakeClock clock(1000.0);
    write_memory_file(
        R"({"live": 2000.5, "gone": 999, "text": "3000", "word": "soon", "": 5000, "n": null})");
    EXPECT_EQ(known_set(), (std::set<std::string>{"live", "text"}));
}

TEST(LayoutMemoryFile, AListOrBrokenTextIsAnEmptyMemory) {
    test::FakeClock clock(1000.0);
    write_memory_file(R"(["live", 2000])");
    EXPECT_TRUE(known_set().empty());
}

TEST(LayoutMemoryFile, BrokenTextIsAnEmptyMemoryThatStillTakesNewEntries) {
    test::FakeClock clock(1000.0);
    write_memory_file("{\"live\": 20");
    EXPECT_FALSE(known("live"));
    ASSERT_TRUE(remember("next").ok());
    EXPECT_EQ(*read_file(file_path()), R"({"next": 2593000.0})");
}

}  // namespace
}  // namespace kiv::moment::layout_memory
