/*
 * Pins down how a host name is cut into suffixes, longest first, and how those suffixes are looked
 * up in a plain set, in a JSON map of expiry times and in a JSON map of rows with an expiry and a
 * category. Each suffix carries a key that must equal host_key of the same text, so a suffix of a
 * long name can be compared with a key made from a short one. The current time goes in as a plain
 * number, so these tests need no clock.
 */
#include "core/trackers/verdict/host_match.h"

#include <set>

#include <gtest/gtest.h>

namespace kiv::trackers {
namespace {

TEST(HostMatch, EmptyLabelsCanBeDropped) {
    // Outer spaces and capitals go as well as the empty labels, and a name made only of dots ends
    // up empty.
    EXPECT_EQ(without_empty_labels(" A..B.Example.com.. "), "a.b.example.com");
    EXPECT_EQ(without_empty_labels(".."), "");
}

TEST(HostSuffixes, GivesEverySuffixWithTheKeyOfItsText) {
    const HostSuffixes s("a.b.shop.example");
    ASSERT_EQ(s.size(), 4u);
    const char* expected[] = {"a.b.shop.example", "b.shop.example", "shop.example", "example"};
    for (std::size_t i = 0; i < s.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(s.name(i), expected[i]);
        EXPECT_EQ(s.key(i), host_key(expected[i]));
        // The label count falls by one per step: 4 for the full name, 1 for "example".
        EXPECT_EQ(s.labels(i), 4 - i);
    }
    // Keys tell apart names that share their bytes but not their labels.
    EXPECT_NE(host_key("ab.c"), host_key("a.bc"));
    // An empty label counts in the key, so a doubled dot has to be dropped before two such names
    // can match.
    EXPECT_NE(host_key("a..b"), host_key("a.b"));
    EXPECT_EQ(HostSuffixes("").size(), 0u);
}

TEST(HostSuffixes, KeepsTheShortestSuffixesOfAnAbsurdName) {
    std::string name;
    // This makes 201 labels. The cut falls on the long end, so a listed parent is still found
    // however many labels stand in front of it.
    for (int i = 0; i < 200; ++i) name += "l.";
    name += "example";
    const HostSuffixes s(name);
    ASSERT_EQ(s.size(), HostSuffixes::MAX_SUFFIXES);
    EXPECT_EQ(s.name(s.size() - 1), "example");
    EXPECT_EQ(s.key(s.size() - 2), host_key("l.example"));
}

TEST(HostMatch, SuffixesAndSets) {
    EXPECT_EQ(suffixes("A.b.Shop.Example."),
              (std::vector<std::string>{"a.b.shop.example", "b.shop.example", "shop.example",
                                        "example"}));
    EXPECT_TRUE(suffixes("").empty());

    const std::set<std::string, std::less<>> names = {"shop.example", "com"};
    EXPECT_TRUE(in_set("cdn.shop.example", names));
    EXPECT_TRUE(in_set("SHOP.example.", names));
    EXPECT_TRUE(in_set("anything.com", names));  // a single label matches every name under it
    EXPECT_FALSE(in_set("shop.example.org", names));
    // Matching goes by whole labels: the suffixes here are "myshop.example" and "example", and
    // neither is in the set.
    EXPECT_FALSE(in_set("myshop.example", names));
    EXPECT_FALSE(in_set("cdn.shop.example", std::set<std::string, std::less<>>{}));
}

TEST(HostMatch, LiveUntilReadsNumbersOnly) {
    const Json eased = {{"shop.example", 200.0}, {"old.example", 50}, {"odd.example", "300"}};
    EXPECT_TRUE(live_until("cdn.shop.example", eased, 100));
    EXPECT_FALSE(live_until("old.example", eased, 100));
    // The text "300" would be later than 100 as a number, but a string is not converted.
    EXPECT_FALSE(live_until("odd.example", eased, 100));
    EXPECT_FALSE(live_until("shop.example", Json::object(), 100));
    EXPECT_FALSE(live_until("shop.example", Json::array(), 100));
}

TEST(HostMatch, LiveCategoryTakesTheLongestLiveRow) {
    const Json rows = {
        {"a.shop.example", {50, "ad"}},                             // expired
        {"shop.example", {200, "miner"}}, {"bare.example", {200}},  // no category: tracker
        {"blank.example", {200, ""}},     {"bad.example", "not a row"},
        {"empty.example", Json::array()},
    };
    // The row for a.shop.example ended at 50, so the search goes on to the shorter shop.example,
    // which is live until 200.
    EXPECT_EQ(live_category("x.a.shop.example", rows, 100), "miner");
    EXPECT_EQ(live_category("bare.example", rows, 100), "tracker");
    EXPECT_EQ(live_category("blank.example", rows, 100), "tracker");
    // The default "tracker" needs a live expiry first; a row of the wrong type or with no entries
    // gives no category.
    EXPECT_EQ(live_category("bad.example", rows, 100), std::nullopt);
    EXPECT_EQ(live_category("empty.example", rows, 100), std::nullopt);
    EXPECT_EQ(live_category("shop.example", rows, 300), std::nullopt);
}

}  // namespace
}  // namespace kiv::trackers
