#include "core/trackers/feed/live_feed.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/voice/kiv_voice.h"
#include "support/fake_clock.h"

namespace kiv::trackers {
namespace {

const Json NO_DETAILS = Json::object();

std::string host_n(int i) { return "h" + std::to_string(i) + ".example"; }

std::vector<long long> ids_of(const std::vector<LiveCutItem>& items) {
    std::vector<long long> ids;
    for (const auto& item : items) ids.push_back(item.id);
    return ids;
}

TEST(LiveFeed, KeepsOnlyCutsWithTheirCategoryFolded) {
    test::FakeClock clock;
    struct Case {
        const char* type;
        const char* category;
        const char* domain;
    };
    const Case skipped[] = {
        {"dns_block", "ads", "a.example"},
        {"dns_block", "money", "a.example"},
        {"pause", "custom", "a.example"},
        {"proxy_block", "tracker", "  . "},
    };
    for (const auto& c : skipped) {
        SCOPED_TRACE(std::string(c.type) + " " + c.category);
        EXPECT_FALSE(note_cut(c.type, c.domain, c.category, NO_DETAILS));
    }
    EXPECT_TRUE(recent_cuts(24).empty());

    const auto ad = note_cut("DNS_BLOCK", " Stats.G.DoubleClick.NET. ", "Ad", Json::array());
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->id, 1);
    EXPECT_EQ(ad->domain, "stats.g.doubleclick.net");
    EXPECT_EQ(ad->category, "tracker");
    EXPECT_EQ(ad->type, "dns_block");
    EXPECT_EQ(ad->who, voice::quiet_who("stats.g.doubleclick.net"));
    EXPECT_FALSE(ad->who.empty());
    EXPECT_FALSE(ad->attack);
    EXPECT_TRUE(ad->blocked);
    EXPECT_EQ(ad->at, clock.now());

    clock.advance(5);
    const auto miner =
        note_cut("proxy_block", "coin.example", "miner", Json{{"cloaked_as", " cdn.example "}});
    ASSERT_TRUE(miner);
    EXPECT_EQ(miner->id, 2);
    EXPECT_TRUE(miner->attack);
    EXPECT_TRUE(miner->cloaked);
    EXPECT_TRUE(miner->who.empty());
    // What readers get back is what was noted.
    const auto listed = recent_cuts(24);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].to_json(), miner->to_json());
    EXPECT_EQ(listed[1].to_json(), ad->to_json());
}

TEST(LiveFeed, FoldsRepeatsOfTheNewestHostWithinTwoSeconds) {
    test::FakeClock clock;
    for (int i = 0; i < 10; ++i) {
        note_cut("dns_block", "t.example", "tracker", NO_DETAILS);
        clock.advance(1);
    }
    auto items = recent_cuts(24);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].hits, 10);
    EXPECT_EQ(items[0].id, 1);

    // A proxy block of the same host folds in: type and category stay, the line is reworded.
    const Json cloak = {{"cloaked_as", "cname.example"}};
    const auto folded = note_cut("proxy_block", "t.example", "custom", cloak);
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->id, 1);
    EXPECT_EQ(folded->hits, 11);
    EXPECT_EQ(folded->type, "dns_block");
    EXPECT_EQ(folded->category, "tracker");
    EXPECT_EQ(folded->line, voice::translate("proxy_block", "t.example", "custom", cloak));
    EXPECT_TRUE(folded->cloaked);
    EXPECT_EQ(folded->at, clock.now());
    clock.advance(1);
    EXPECT_TRUE(
        note_cut("dns_block", "t.example", "tracker", NO_DETAILS)->cloaked);  // never goes back

    // 2.5 s after the last hit: a new item with the next id.
    clock.advance(2.5);
    EXPECT_EQ(note_cut("dns_block", "t.example", "tracker", NO_DETAILS)->id, 2);

    // Folding looks only at the newest item: A, B, A gives three items.
    clock.advance(10);
    note_cut("dns_block", "a.example", "custom", NO_DETAILS);
    note_cut("dns_block", "b.example", "custom", NO_DETAILS);
    note_cut("dns_block", "a.example", "custom", NO_DETAILS);
    EXPECT_EQ(ids_of(recent_cuts(3)), (std::vector<long long>{5, 4, 3}));
}

TEST(LiveFeed, RecentIsNewestFirstAndBounded) {
    test::FakeClock clock;
    for (int i = 1; i <= 30; ++i) {
        note_cut("dns_block", host_n(i), "custom", NO_DETAILS);
        clock.advance(3);
    }
    struct Case {
        int limit;
        std::size_t size;
    };
    for (const Case c :
         {Case{100, 24}, Case{24, 24}, Case{0, 12}, Case{-3, 12}, Case{1, 1}, Case{5, 5}}) {
        SCOPED_TRACE(c.limit);
        const auto items = recent_cuts(c.limit);
        ASSERT_EQ(items.size(), c.size);
        for (std::size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i].id, 30 - static_cast<long long>(i));
    }
    // The 25th newest fell off.
    EXPECT_EQ(recent_cuts(24).back().domain, host_n(7));

    // Items were noted 3 s apart and the clock is 3 s past the newest.
    EXPECT_EQ(ids_of(recent_cuts(24, 9.0)), (std::vector<long long>{30, 29, 28}));
    EXPECT_TRUE(recent_cuts(24, 2.0).empty());
    ASSERT_TRUE(last_blocked(300));
    EXPECT_EQ(last_blocked(300)->id, 30);
    EXPECT_FALSE(last_blocked(2.0));
    EXPECT_EQ(newest_cut_host(10), host_n(30));

    // Clearing empties the list; ids go on.
    clear_cuts();
    EXPECT_TRUE(recent_cuts(24).empty());
    EXPECT_FALSE(last_blocked(300));
    EXPECT_EQ(note_cut("dns_block", "after.example", "custom", NO_DETAILS)->id, 31);
}

TEST(LiveFeed, SubscribersKeepTheNewest64AndGetEveryFold) {
    test::FakeClock clock;
    const auto reader = subscribe_cuts();
    const auto idle = subscribe_cuts();
    note_cut("dns_block", "fold.example", "custom", NO_DETAILS);
    note_cut("dns_block", "fold.example", "custom", NO_DETAILS);
    // A fold is broadcast again under the same id, with more hits.
    const auto first = reader->pop();
    const auto second = reader->pop();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id, 1);
    EXPECT_EQ(first->hits, 1);
    EXPECT_EQ(second->id, 1);
    EXPECT_EQ(second->hits, 2);
    EXPECT_FALSE(reader->pop());

    for (int i = 2; i <= 80; ++i) note_cut("dns_block", host_n(i), "custom", NO_DETAILS);
    // The subscriber that never read holds the 64 newest (81 pushes), oldest first.
    EXPECT_EQ(idle->size(), FEED_QUEUE_CAP);
    EXPECT_EQ(idle->dropped(), 81u - FEED_QUEUE_CAP);  // each drop counted
    std::vector<long long> got;
    while (const auto item = idle->pop()) got.push_back(item->id);
    ASSERT_EQ(got.size(), 64u);
    EXPECT_EQ(got.front(), 17);
    EXPECT_EQ(got.back(), 80);
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], got[i - 1] + 1);

    unsubscribe_cuts(idle);
    unsubscribe_cuts(idle);  // twice is fine
    while (reader->pop()) {
    }
    note_cut("dns_block", "late.example", "custom", NO_DETAILS);
    EXPECT_EQ(idle->size(), 0u);
    ASSERT_EQ(reader->size(), 1u);
    EXPECT_EQ(reader->pop()->domain, "late.example");

    // A reset drops the subscribers too and starts the ids again.
    reset_cuts();
    EXPECT_TRUE(recent_cuts(24).empty());
    EXPECT_EQ(note_cut("dns_block", "fresh.example", "custom", NO_DETAILS)->id, 1);
    EXPECT_EQ(reader->size(), 0u);
}

// A reader waits on its own thread; a push wakes it, and a close ends its wait for good.
TEST(LiveFeed, AWaitingReaderIsWokenByAPushAndEndedByAClose) {
    test::FakeClock clock;
    const auto queue = subscribe_cuts();
    EXPECT_FALSE(queue->wait_pop(std::chrono::milliseconds(1)));  // nothing yet: its time-out
    std::optional<LiveCutItem> woken;
    std::thread reader([&] { woken = queue->wait_pop(std::chrono::hours(1)); });
    note_cut("dns_block", "wake.example", "custom", NO_DETAILS);
    reader.join();
    ASSERT_TRUE(woken);
    EXPECT_EQ(woken->domain, "wake.example");

    std::optional<LiveCutItem> after_close = LiveCutItem{};
    std::thread waiting([&] { after_close = queue->wait_pop(std::chrono::hours(1)); });
    queue->close();
    waiting.join();
    EXPECT_FALSE(after_close);
    note_cut("dns_block", "late.example", "custom", NO_DETAILS);
    EXPECT_TRUE(queue->closed());
    EXPECT_FALSE(queue->wait_pop(std::chrono::hours(1)));  // closed: no wait at all
    unsubscribe_cuts(queue);
}

}  // namespace
}  // namespace kiv::trackers
