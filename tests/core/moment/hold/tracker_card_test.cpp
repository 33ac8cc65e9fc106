// The Trackers card: its summary line over synthesized rows, and the card and its clear-off over
// a real event store on the test's own SQLite file, the real live feed and the registry stand-in.
#include "core/moment/hold/tracker_card.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/persist/event_store_support.h"
#include "core/trackers/protection/ad_opt_outs.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

using test::NOON;
using trackers::LiveCutItem;

// Noon less 12 hours (43200 seconds) is the start of today, which holds because SetUp switches the
// tests to UTC. Rows at or after this moment count as today, earlier ones as past.
constexpr double MIDNIGHT = NOON - 43200.0;
constexpr double DAY = 86400.0;
const std::string WATCHING = "Blocking is on. No trackers yet.";

// Builds a live row as a tracker stopped by DNS. An empty line or owner is a case of its own, in
// which the card has to find a name from the domain.
LiveCutItem live(std::string domain, std::string line, std::string who = "") {
    LiveCutItem item;
    item.domain = std::move(domain);
    item.line = std::move(line);
    item.who = std::move(who);
    item.category = "tracker";
    item.type = "dns_block";
    return item;
}

// The total is derived from the two parts, so a row cannot contradict itself: 3 today and 1 past
// give 4.
persist::TrackerHost host(std::string domain, int today, int past) {
    return {std::move(domain), today + past, today, past};
}

struct LineCase {
    const char* name;
    std::vector<LiveCutItem> now;
    std::vector<persist::TrackerHost> hosts;
    std::string expected;
};

// The counts as the store sums them from its host rows.
persist::TrackerSnapshot counted(const std::vector<persist::TrackerHost>& hosts) {
    // Just the hit sums and the rows are filled in; the host counts keep their defaults, as the
    // summary line under test is expected to work without them.
    persist::TrackerSnapshot counts;
    for (const auto& row : hosts) {
        counts.today_hits += row.today;
        counts.past_hits += row.past;
    }
    counts.hosts = hosts;
    return counts;
}

// The order of the cases is the order of precedence: a live row's own line, then names from live
// and today's rows, then the invitation to clear, else watching. In the second case four hosts are
// named, two of them live; the line spells out those two and counts the rest as "2 more". The last
// case has 3 past hits but also 2 from today, so it does not reach the invitation.
TEST(TrackerCardLine, FirstMatchWins) {
    const LineCase cases[] = {
        {"the newest live row's own line, trimmed",
         {live("connect.facebook.net", "  Stopped Meta on this page  "),
          live("doubleclick.net", "Stopped Google ads")},
         {host("criteo.com", 2, 0)},
         "Stopped Meta on this page"},
        {"a blank live line names the live hosts first, then today's host rows",
         {live("connect.facebook.net", "   "), live("t.example", "", "Acme Analytics")},
         {host("doubleclick.net", 3, 1), host("criteo.com", 1, 0)},
         "Stopped Meta, Acme Analytics, and 2 more."},
        {"a host both live and stored, in another case, is named once",
         {live(" DoubleClick.NET ", "")},
         {host("doubleclick.net", 2, 0), host("criteo.com", 0, 4)},
         "Stopped Google ads."},
        {"today's host rows alone name the hosts",
         {},
         {host("doubleclick.net", 1, 0), host("criteo.com", 1, 2)},
         "Stopped Google ads and Criteo."},
        {"no hits at all: watching", {}, {}, WATCHING},
        {"hits only in the week before invite clearing",
         {},
         {host("doubleclick.net", 0, 5), host("criteo.com", 0, 1)},
         "Kiv already stopped trackers earlier. You can clear those off this PC."},
        {"hits today on hosts with no name: watching", {}, {host("  ", 2, 3)}, WATCHING},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Enriching first gives the stored rows their owners and lines, which naming then draws
        // on. The raw rows still go to the counts, so both come from the same input.
        const std::vector<TrackerCardHost> hosts = tracker_check::enrich_hosts(c.hosts);
        const auto named = tracker_check::named_from_snap(c.now, hosts);
        EXPECT_EQ(tracker_check::summary_line(counted(c.hosts), c.now, named), c.expected);
    }
}

TEST(TrackerCardLine, NamedHostsKeepTheirStoredFormAndTheBestOwner) {
    const std::vector<LiveCutItem> now = {live(" DoubleClick.net ", ""),
                                          live("t.example", "", "Acme Analytics"), live(" ", "")};
    const std::vector<TrackerCardHost> hosts = tracker_check::enrich_hosts(
        std::vector{host("doubleclick.net", 2, 0), host("criteo.com", 0, 3),
                    host("CRITEO.net", 1, 0), host("T.example", 1, 0)});
    const auto named = tracker_check::named_from_snap(now, hosts);
    std::vector<std::string> seen;
    for (const auto& row : named) seen.push_back(row.domain + "|" + row.who);
    EXPECT_EQ(seen, (std::vector<std::string>{"DoubleClick.net|Google advertising",
                                              "t.example|Acme Analytics", "CRITEO.net|Criteo"}));
}

class TrackerCardStore : public ::testing::Test {
protected:
    // The live feed is shared by the whole process, so cuts noted by an earlier test are removed
    // before this one starts. The time zone is set before the store opens because the split into
    // today and past depends on it.
    void SetUp() override {
        test::use_utc();
        trackers::reset_cuts();
        store_ = test::open_store(3650);
        ASSERT_TRUE(store_);
    }
    // Waits until the store has really closed, so its file is free for the next test. The pointer
    // can be null here, since TearDown also runs after a failed assertion in SetUp.
    void TearDown() override {
        if (store_) store_->close().get();
    }

    // The clock is moved before the offers, so an event carries the time it was offered at and not
    // the time it is written. That lets seed place rows on different days with a single flush at
    // its end.
    void block(double at, const char* type, const std::string& domain, const char* category,
               int times = 1) {
        clock_.set(at);
        // Distinct details keep each a row of its own, as blocks apart in time would be.
        for (int i = 0; i < times; ++i)
            store_->offer(type, domain, category, "", Json{{"n", seeded_++}});
    }

    // Today: doubleclick 3, criteo 1 (ad); the week before: doubleclick 2, criteo.net 4; older
    // than the week: 5 more; and blocks of other kinds.
    void seed() {
        // The distances are chosen around the limits: one day and three days before midnight fall
        // in the week before, ten days fall outside it. The malware, custom and allowed rows must
        // stay out of the card's counts and survive a clear.
        block(NOON - 60, "dns_block", "doubleclick.net", "tracker", 3);
        block(NOON - 50, "proxy_block", "criteo.com", "ad");
        block(MIDNIGHT - DAY, "dns_block", "doubleclick.net", "tracker", 2);
        block(MIDNIGHT - 3 * DAY, "proxy_block", "criteo.net", "tracker", 4);
        block(MIDNIGHT - 10 * DAY, "dns_block", "old.example", "tracker", 5);
        block(NOON - 40, "dns_block", "evil.example", "malware", 2);
        block(NOON - 30, "proxy_block", "mine.example", "custom");
        block(NOON - 20, "dns_allow", "fine.example", "browse");
        // Offers are queued, so this waits for the writes. After it the clock returns to noon, the
        // "now" that the tests read the card at.
        store_->flush().get();
        clock_.set(NOON);
    }

    // Rows left, as "type category domain".
    std::vector<std::string> kinds_left() {
        // The limit of 100 is well above the 19 seeded rows, so none is cut off. Sorting makes the
        // result independent of the order in which the store returns them.
        std::vector<std::string> rows;
        for (const auto& row : store_->get_recent_activities({.limit = 100}).get())
            rows.push_back(row.type + " " + row.category + " " + row.domain);
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Declared before the store so that it is built first and destroyed last; the store depends on
    // the fake time for as long as it lives.
    test::FakeClock clock_{NOON};
    std::unique_ptr<persist::EventStore> store_;
    int seeded_ = 0;
};

TEST_F(TrackerCardStore, WithoutAStoreTheCardReadsZerosAndTheLiveFeed) {
    ASSERT_TRUE(trackers::note_cut("dns_block", "doubleclick.net", "tracker", Json::object()));
    const Json card = tracker_check::snapshot(nullptr).to_json();
    EXPECT_EQ(card["ok"], true);
    EXPECT_EQ(card["title"], "Trackers");
    EXPECT_TRUE(card["cleared_at"].is_null());
    for (const char* count : {"today_hits", "past_hits", "today_hosts", "past_hosts"})
        EXPECT_EQ(card[count], 0) << count;
    EXPECT_EQ(card["hosts"], Json::array());
    ASSERT_EQ(card["now"].size(), 1u);
    EXPECT_EQ(card["now"][0]["domain"], "doubleclick.net");
    // With no stored rows the newest live row decides the summary, so both fields must hold the
    // same text.
    EXPECT_EQ(card["line"], card["now"][0]["line"]);
    EXPECT_EQ(card["honest"],
              "Kiv can stop trackers on this PC and clear that trail here. Kiv cannot erase lists "
              "companies already sold.");
    // The key appears only after a clear-off. A plain read leaves the field unset, which differs
    // from a clear that removed 0 rows.
    EXPECT_FALSE(card.contains("cleared"));
}

// The seeded rows give 3 + 1 = 4 hits today and 2 + 4 = 6 in the week before. There are two hosts
// on either side but three rows in all, because doubleclick.net is in both and is merged into one
// row with count 5. The five hits on old.example are too old to appear.
TEST_F(TrackerCardStore, TheCardCountsTodayAndTheWeekBeforeWithOwnersAndLines) {
    seed();
    const TrackerCard card = tracker_check::snapshot(store_.get());
    EXPECT_EQ(card.today_hits, 4);
    EXPECT_EQ(card.past_hits, 6);
    EXPECT_EQ(card.today_hosts, 2);
    EXPECT_EQ(card.past_hosts, 2);
    const Json hosts = card.to_json()["hosts"];
    ASSERT_EQ(hosts.size(), 3u) << hosts.dump();
    EXPECT_EQ(hosts[0], (Json{{"domain", "doubleclick.net"},
                              {"count", 5},
                              {"today", 3},
                              {"past", 2},
                              {"who", "Google advertising"},
                              {"line", "Stopped Google ads"}}));
    // The rows run from the highest total down: 5, 4, 1. So criteo.net stands before criteo.com
    // although it had no hit today.
    EXPECT_EQ(hosts[1]["domain"], "criteo.net");
    EXPECT_EQ(hosts[2]["domain"], "criteo.com");
    // Criteo is named for criteo.com, which had a hit today; criteo.net with its past hits alone
    // adds nothing to the line.
    EXPECT_EQ(card.line, "Stopped Google ads and Criteo.");
}

TEST_F(TrackerCardStore, ClearOffTakesOnlyTheTrackerTrailAndSaysSo) {
    seed();
    // One tracker and one malware row go into the live feed, to show that the feed is emptied as a
    // whole while the store is cleared by category.
    ASSERT_TRUE(trackers::note_cut("dns_block", "doubleclick.net", "tracker", Json::object()));
    ASSERT_TRUE(trackers::note_cut("dns_block", "evil.example", "malware", Json::object()));

    const TrackerCard card = tracker_check::clear_off(store_.get());
    ASSERT_TRUE(card.cleared);
    // The sum is 3 + 1 + 2 + 4 + 5 = 15, so the clear reaches further back than the 10 hits the
    // card shows.
    EXPECT_EQ(*card.cleared, 15);  // every tracker and ad block, the week before and older too
    EXPECT_EQ(card.line,
              "Cleared off this PC. No trackers for now. Kiv cannot erase lists companies already "
              "sold.");
    EXPECT_EQ(card.today_hits + card.past_hits + card.today_hosts + card.past_hosts, 0);
    EXPECT_TRUE(card.hosts.empty());
    EXPECT_TRUE(card.now.empty());  // the malware row's live row went too
    EXPECT_TRUE(trackers::recent_cuts(24).empty());
    EXPECT_EQ(card.to_json()["cleared"], 15);

    // The clear-off also records itself in the store. The flush makes sure that this row is
    // written before the rows are read back.
    store_->flush().get();
    // Of the 19 seeded rows, 4 are of other kinds and stay. The fifth row here is the record of
    // the clear itself; it has the category tracker too, yet is not removed by the clear that
    // wrote it.
    EXPECT_EQ(kinds_left(), (std::vector<std::string>{
                                "dns_allow browse fine.example", "dns_block malware evil.example",
                                "dns_block malware evil.example", "proxy_block custom mine.example",
                                "quiet_clear tracker this-pc"}));
    const auto rows = store_->get_recent_activities({.limit = 1}).get();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].client_ip, "127.0.0.1");
    // The row keeps how many were removed and the fake clock's noon as text, so the trail shows
    // that a clear took place without naming the hosts that were cleared.
    EXPECT_EQ(rows[0].details, (Json{{"cleared", 15}, {"when", "2025-12-21T12:00:00"}}));
    // Deleting rows from the log must leave its seal valid, so a clear made by the program itself
    // is not mistaken for a change from outside.
    EXPECT_EQ(store_->seal_status().get().status, "sealed");
    EXPECT_TRUE(trackers::ad_id_status().ad_id_off);
}

TEST_F(TrackerCardStore, ClearOffWithoutAStoreStillEmptiesTheFeedAndTurnsTheIdOff) {
    ASSERT_TRUE(trackers::note_cut("dns_block", "doubleclick.net", "tracker", Json::object()));
    const TrackerCard card = tracker_check::clear_off(nullptr);
    // The field must be set and hold 0; an unset one would not compare equal. Nothing could be
    // deleted, but a clear-off did run.
    EXPECT_EQ(card.cleared, 0);
    EXPECT_TRUE(trackers::recent_cuts(24).empty());
    EXPECT_TRUE(trackers::ad_id_status().ad_id_off);
    // The fixture's own store is open but was not passed in. Flushing and finding it empty shows
    // that the clear-off did not write to it by some other way.
    store_->flush().get();
    EXPECT_TRUE(store_->get_recent_activities({.limit = 5}).get().empty());
}

// A log changed outside Kiv is not re-sealed by a clear: nothing is deleted, and the clear-off
// says 0 and logs that.
TEST_F(TrackerCardStore, ARefusedDeleteCountsNone) {
    seed();
    // The store is closed before the file is edited directly, so its own connection is out of the
    // way and its rows are on disk. The inner block then ends the raw connection before the store
    // opens again.
    store_->close().get();
    {
        SQLite::Database db = test::raw_db();
        // Just the domain changes, so the row still counts as a block by type, category and time.
        // That is why today's hits are still 4 below, while the seal no longer fits the row.
        db.exec("UPDATE events SET domain = 'other.example' WHERE id = 2");
    }
    store_ = test::open_store(3650);
    ASSERT_TRUE(store_);
    const TrackerCard card = tracker_check::clear_off(store_.get());
    EXPECT_EQ(card.cleared, 0);
    EXPECT_EQ(card.today_hits, 4);
    store_->flush().get();
    const auto rows = store_->get_recent_activities({.limit = 1}).get();
    ASSERT_EQ(rows.size(), 1u);
    // The attempt is recorded even though nothing was deleted, with 0 as its count, so the record
    // agrees with what the card reported.
    EXPECT_EQ(rows[0].type, "quiet_clear");
    EXPECT_EQ(rows[0].details["cleared"], 0);
}

}  // namespace
}  // namespace kiv::moment
