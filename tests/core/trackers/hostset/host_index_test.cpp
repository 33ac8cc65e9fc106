/*
 * Checks two look-up tables keyed by host name. A HostIndex is filled through a Builder, which
 * build() then consumes, and gives back the kind bits filed for exactly that name; a HostMap is
 * built from a list of rows and can also answer for a name through a listed parent.
 */
#include "core/trackers/hostset/host_index.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace kiv::trackers {
namespace {

TEST(HostIndex, FilesNamesWithTheirKindsInFirstOrder) {
    HostIndex::Builder builder;
    builder.add("tracker.example", KIND_TRACKER);
    builder.add("ads.example", KIND_TRACKER);
    builder.add("ads.example", KIND_AD);
    builder.add("bad.example", KIND_MALWARE);
    // An empty name and one of 300 characters are not filed, so the five different names added
    // here give a size of 3.
    builder.add("", KIND_TRACKER);
    builder.add(std::string(300, 'a'), KIND_TRACKER);
    const HostIndex index = std::move(builder).build();

    EXPECT_EQ(index.size(), 3u);
    // Adding a name again merges the new kind into its bits, so ads.example is one name in size()
    // but counts under both kinds.
    EXPECT_EQ(index.find("ads.example"), KIND_TRACKER | KIND_AD);
    EXPECT_EQ(index.find("bad.example"), KIND_MALWARE);
    EXPECT_EQ(index.find("example"), 0);
    EXPECT_EQ(index.count(KIND_TRACKER), 2u);
    EXPECT_EQ(index.count(KIND_AD), 1u);
    EXPECT_EQ(index.count(KIND_MINER), 0u);

    std::vector<std::string> order;
    index.walk([&](std::string_view name, std::uint8_t) {
        order.emplace_back(name);
        // Returning false keeps the walk going; all three names are expected below.
        return false;
    });
    EXPECT_EQ(order, (std::vector<std::string>{"tracker.example", "ads.example", "bad.example"}));
}

TEST(HostIndex, FindsEveryNameOfALargeSetAndNoOther) {
    HostIndex::Builder builder;
    constexpr int count = 50000;
    for (int i = 0; i < count; ++i) builder.add(fmt::format("h{}.example", i), KIND_TRACKER);
    for (int i = 0; i < count; i += 2) builder.add(fmt::format("h{}.example", i), KIND_MINER);
    const HostIndex index = std::move(builder).build();
    ASSERT_EQ(index.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint8_t want = i % 2 == 0 ? (KIND_TRACKER | KIND_MINER) : KIND_TRACKER;
        ASSERT_EQ(index.find(fmt::format("h{}.example", i)), want) << i;
        ASSERT_EQ(index.find(fmt::format("h{}.example.org", i)), 0) << i;
    }
    EXPECT_EQ(HostIndex().find("h1.example"), 0);
}

TEST(HostMap, LaterRowsWinAndSuffixesMatch) {
    const HostMap<int> map({{"shop.example", 1}, {"other.example", 2}, {"shop.example", 3}});
    EXPECT_EQ(map.size(), 2u);
    ASSERT_NE(map.find("shop.example"), nullptr);
    EXPECT_EQ(*map.find("shop.example"), 3);
    EXPECT_EQ(map.find("example"), nullptr);
    // The name itself is not listed: the hit comes from shop.example, two labels up.
    const int* hit = map.match(HostSuffixes("a.b.shop.example"));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(*hit, 3);
    EXPECT_EQ(map.match(HostSuffixes("shop.example.org")), nullptr);
    EXPECT_EQ(map.sorted_names(), (std::vector<std::string>{"other.example", "shop.example"}));
}

}  // namespace
}  // namespace kiv::trackers
