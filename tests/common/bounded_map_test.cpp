// The bounded map: which entry a full map pushes out after puts, touches and plain finds, what
// a rewrite does to the order, expiry through find_live and drop_expired, and capacities 0 and 1.
#include "common/bounded_map.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kiv {
namespace {

using Map = BoundedMap<int>;

enum class Op { put, put_in_place, touch, find, find_live, erase, drop_expired };

struct Step {
    Op op;
    std::string_view key;
    double time = Map::NEVER;  // the expiry of a put, the "now" of find_live and drop_expired
};

struct Case {
    std::string_view name;
    std::size_t capacity;
    std::vector<Step> steps;
    std::string_view kept;   // keys oldest first
    std::vector<bool> hits;  // what each touch, find, find_live and erase gave
};

// Values count the puts, so a rewrite is seen in the value.
std::string run(const Case& c, std::vector<bool>* hits) {
    Map map(c.capacity);
    int puts = 0;
    for (const Step& step : c.steps) {
        switch (step.op) {
            case Op::put:
                map.put(step.key, ++puts, step.time);
                break;
            case Op::put_in_place:
                map.put(step.key, ++puts, step.time, Map::Rewrite::keeps_place);
                break;
            case Op::touch:
                hits->push_back(map.touch(step.key) != nullptr);
                break;
            case Op::find:
                hits->push_back(map.find(step.key) != nullptr);
                break;
            case Op::find_live:
                hits->push_back(map.find_live(step.key, step.time) != nullptr);
                break;
            case Op::erase:
                hits->push_back(map.erase(step.key));
                break;
            case Op::drop_expired:
                map.drop_expired(step.time);
                break;
        }
    }
    std::string kept;
    std::size_t entries = 0;
    map.for_each([&](std::string_view key, int) {
        if (entries++ > 0) kept += ' ';
        kept += key;
    });
    EXPECT_EQ(map.size(), entries);
    return kept;
}

TEST(BoundedMap, KeepsTheNewestAndPushesOutTheOldestInItsOrder) {
    const Case cases[] = {
        {"a full map drops the oldest put",
         3,
         {{Op::put, "a"}, {Op::put, "b"}, {Op::put, "c"}, {Op::put, "d"}},
         "b c d",
         {}},
        {"a touch saves the oldest",
         3,
         {{Op::put, "a"}, {Op::put, "b"}, {Op::put, "c"}, {Op::touch, "a"}, {Op::put, "d"}},
         "c a d",
         {true}},
        {"a find leaves the order",
         3,
         {{Op::put, "a"}, {Op::put, "b"}, {Op::put, "c"}, {Op::find, "a"}, {Op::put, "d"}},
         "b c d",
         {true}},
        {"a rewrite makes the key newest and drops nothing",
         3,
         {{Op::put, "a"}, {Op::put, "b"}, {Op::put, "c"}, {Op::put, "a"}},
         "b c a",
         {}},
        {"a rewrite in place keeps the order",
         3,
         {{Op::put, "a"}, {Op::put, "b"}, {Op::put, "c"}, {Op::put_in_place, "a"}, {Op::put, "d"}},
         "b c d",
         {}},
        {"a put in place of a new key adds it newest",
         2,
         {{Op::put, "a"}, {Op::put_in_place, "b"}, {Op::put_in_place, "c"}},
         "b c",
         {}},
        {"an erase makes room",
         2,
         {{Op::put, "a"}, {Op::put, "b"}, {Op::erase, "a"}, {Op::put, "c"}},
         "b c",
         {true}},
        {"capacity 1 holds the last put", 1, {{Op::put, "a"}, {Op::put, "b"}}, "b", {}},
        {"capacity 0 holds nothing", 0, {{Op::put, "a"}, {Op::find, "a"}}, "", {false}},
        {"find_live drops an expired entry",
         3,
         {{Op::put, "a", 10},
          {Op::put, "b"},
          {Op::find_live, "a", 9.5},
          {Op::find_live, "a", 10},
          {Op::find_live, "b", 1e12}},
         "b",
         {true, false, true}},
        {"a find ignores expiry", 3, {{Op::put, "a", 10}, {Op::find, "a"}}, "a", {true}},
        {"a rewrite sets a new expiry",
         3,
         {{Op::put, "a", 10}, {Op::put, "a", 20}, {Op::find_live, "a", 15}},
         "a",
         {true}},
        {"drop_expired stops at the first live entry from the old end",
         4,
         {{Op::put, "a", 5},
          {Op::put, "b", 6},
          {Op::put, "c", 50},
          {Op::put, "d", 7},
          {Op::drop_expired, "", 10}},
         "c d",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        std::vector<bool> hits;
        EXPECT_EQ(run(c, &hits), c.kept);
        EXPECT_EQ(hits, c.hits);
    }
}

TEST(BoundedMap, PutAndTouchOrAddGiveTheStoredValue) {
    BoundedMap<std::string> map(2);
    EXPECT_EQ(*map.put("a", "one"), "one");
    map.touch_or_add("a") += "+";
    map.touch_or_add("b", "two");
    EXPECT_EQ(*map.find("a"), "one+");
    EXPECT_EQ(*map.find("b"), "two");
    const std::string* put = map.put("c", "x", BoundedMap<std::string>::NEVER);
    EXPECT_EQ(put, map.find("c"));
    EXPECT_EQ(BoundedMap<std::string>(0).put("a", "one"), nullptr);
}

TEST(BoundedMap, PredicatesSeeKeysAndValuesOldestFirst) {
    Map map(5);
    for (const char* key : {"a", "b", "c", "d", "e"}) map.put(key, static_cast<int>(key[0] - 'a'));
    std::vector<std::string> seen;
    map.drop_oldest_while([&seen](std::string_view key, int value) {
        seen.emplace_back(key);
        return value < 1;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));  // stops at the first that stays
    map.erase_if([](std::string_view key, int value) { return key == "c" || value == 4; });
    std::vector<int> values;
    map.for_each([&values](std::string_view, int value) { values.push_back(value); });
    EXPECT_EQ(values, (std::vector<int>{1, 3}));
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find("b"), nullptr);
}

// Keys longer than any short-string buffer and keys that share a prefix stay distinct after
// the entries around them come and go.
TEST(BoundedMap, LongKeysSurviveEvictionAroundThem) {
    BoundedMap<int> map(3);
    const std::string long_a(100, 'a');
    const std::string long_b = long_a + "b";
    map.put(long_a, 1);
    map.put(long_b, 2);
    map.put("x", 3);
    map.put("y", 4);  // pushes out long_a
    EXPECT_EQ(map.find(long_a), nullptr);
    ASSERT_NE(map.find(long_b), nullptr);
    EXPECT_EQ(*map.find(long_b), 2);
    EXPECT_EQ(*map.find(std::string_view(long_b).substr(0, 101)), 2);
}

}  // namespace
}  // namespace kiv
