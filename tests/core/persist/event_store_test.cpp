/*
 * Exercises EventStore from the first queued row to clearing and export, against a fake clock and
 * a real SQLite file. Rows enter through offer or log_event, wait in a queue, and reach the table,
 * numbered and hash-chained, when a flush runs. Calls hand back futures, so a test waits with
 * get() before it looks at the result. Many checks then read the table through a second plain
 * connection, or compare it with the head file that records the last sequence number and hash.
 * Timestamps come from the clock at the moment a row is offered, so tests set the clock before
 * each offer and return it to NOON before querying.
 */
#include "core/persist/event_store.h"

#include <cstdlib>
#include <ctime>
#include <set>

#include <gtest/gtest.h>

#include "core/persist/event_store_support.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "support/test_os.h"

namespace kiv::persist {
namespace {

using test::FakeClock;
using test::open_store;
using test::raw_db;
using test::scalar;

using test::NOON;
using test::use_utc;
// NOON less 12 * 3600 seconds. It is local midnight only while TZ is UTC, which EventQueries sets
// up; the chart test needs no more than that it falls on a whole Unix hour.
constexpr double MIDNIGHT = NOON - 43200.0;

TEST(EventStore, OfferQueuesAndLogEventFlushesAtSixtyFourRows) {
    FakeClock clock(NOON);
    // The third argument caps the queue at three rows, so the fourth offer below has to push one
    // out. The hour-long timer keeps a timed flush out of the test.
    auto store = std::make_unique<EventStore>(14, 3600.0, 3);
    store->offer("dns_block", "a.example", "tracker");            // before connect: queued
    store->log_event("dns_block", "dropped.example", "tracker");  // before connect: dropped
    store->offer("dns_block", "b.example", "tracker");
    store->offer("dns_block", "c.example", "tracker");
    store->offer("dns_block", "d.example", "tracker");  // a full queue drops its oldest row
    EXPECT_EQ(store->queued(), 3u);
    // Only a.example counts here. The log_event made before connect was turned away without
    // touching this counter.
    EXPECT_EQ(store->dropped(), 1u);
    ASSERT_TRUE(store->connect().get());
    store->flush().get();
    const auto rows = store->get_recent_activities({.limit = 10}).get();
    std::set<std::string> domains;
    for (const auto& row : rows) domains.insert(row.domain);
    EXPECT_EQ(domains, (std::set<std::string>{"b.example", "c.example", "d.example"}));
    store->close().get();

    // The first store was closed before this one opens the same file, so its three rows and the
    // count of the dropped one are already on disk for the totals below.
    store = open_store();
    // Distinct hosts: repeats of one would be counted, not queued.
    const auto host = [](int i) { return "t" + std::to_string(i) + ".example"; };
    // One row short of the flush threshold. The query that follows still sees only the earlier 4,
    // which shows that reading the stats does not flush the queue.
    for (int i = 0; i < 63; ++i) store->log_event("dns_block", host(i), "tracker");
    // Jobs run in order, so a query answers after any flush posted before it. The row dropped
    // above is counted in a summary row: 4 so far.
    EXPECT_EQ(store->get_stats_today().get().trackers, 4);
    // The 64th row posts the flush itself, so the total becomes 4 + 64 = 68 and the queue is empty
    // without any call to flush().
    store->log_event("dns_block", host(63), "tracker");
    EXPECT_EQ(store->get_stats_today().get().trackers, 68);
    EXPECT_EQ(store->queued(), 0u);
}

TEST(EventStore, PendingRowsKeepTheirText) {
    FakeClock clock(NOON);
    auto store = open_store();
    // An empty client address is stored as "local" and null details as "{}", so readers of the
    // table find text in both columns.
    store->offer("device_use", "this-pc", "sensor", "", nullptr);
    store->offer("hold_pause", "caf\xc3\xa9.example", "money", "127.0.0.1",
                 Json{{"z", 1}, {"a", "\xc3\xa9"}});
    store->flush().get();
    // Reads through a plain connection to compare the exact stored text, not what the store's own
    // queries would return. Ordering by id gives the rows in the order they were offered.
    SQLite::Database db = raw_db();
    SQLite::Statement rows(db, "SELECT client_ip, details FROM events ORDER BY id");
    ASSERT_TRUE(rows.executeStep());
    EXPECT_EQ(rows.getColumn(0).getString(), "local");
    EXPECT_EQ(rows.getColumn(1).getString(), "{}");
    ASSERT_TRUE(rows.executeStep());
    EXPECT_EQ(rows.getColumn(0).getString(), "127.0.0.1");
    // Sorted keys, ", " and ": ", non-ASCII kept as it is.
    EXPECT_EQ(rows.getColumn(1).getString(), "{\"a\": \"\xc3\xa9\", \"z\": 1}");
}

TEST(EventStore, ChainFieldsHeadAndOwnerOnlyFiles) {
    FakeClock clock(NOON);
    auto store = open_store();
    const Json start = load_head();
    // Connecting to an empty log already leaves a head file: sequence 0, with the genesis hash
    // standing in as the last hash.
    EXPECT_EQ(start["seq"], 0);
    EXPECT_EQ(start["hash"], start["genesis"]);
    EXPECT_EQ(store->seal_status().get().status, "empty");

    for (const char* host : {"a.example", "b.example", "c.example"})
        store->offer("dns_block", host, "tracker");
    store->flush().get();
    SQLite::Database db = raw_db();
    SQLite::Statement rows(
        db,
        "SELECT seq, prev_hash, event_hash, sig, timestamp, type, domain, category, "
        "client_ip, details FROM events ORDER BY id");
    // The first row must name the genesis hash as its predecessor, so the walk is seeded with it.
    // After that, each row's event_hash is what the next row's prev_hash must equal.
    std::string previous = start["genesis"];
    int seq = 0;
    while (rows.executeStep()) {
        EXPECT_EQ(rows.getColumn(0).getInt(), ++seq);
        EXPECT_EQ(rows.getColumn(1).getString(), previous);
        // Each row verifies on its own from its stored fields.
        EXPECT_TRUE(verify_event(rows.getColumn(4).getDouble(), rows.getColumn(5).getString(),
                                 rows.getColumn(6).getString(), rows.getColumn(7).getString(),
                                 rows.getColumn(8).getString(),
                                 parse_json(rows.getColumn(9).getString()).value(),
                                 rows.getColumn(1).getString(), rows.getColumn(2).getString(),
                                 rows.getColumn(3).getString()));
        previous = rows.getColumn(2).getString();
    }
    EXPECT_EQ(seq, 3);
    // The head must agree with the last row walked, sequence and hash alike; it is the outside
    // record of where the chain ends.
    const Json head = load_head();
    EXPECT_EQ(head["seq"], 3);
    EXPECT_EQ(head["hash"], previous);
    const SealStatus status = store->seal_status().get();
    EXPECT_EQ(status.status, "sealed");
    EXPECT_EQ(status.checked, 3);
    EXPECT_EQ(status.line, "This list is sealed. Kiv can tell if someone changed it.");

    // Runs while the store is still open, because SQLite normally removes the -wal and -shm files
    // once the last connection closes.
    for (const char* name : {"events.db", "events.db-wal", "events.db-shm", "log_head.json"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(test::owner_only(test::data_dir() / name));
    }
}

TEST(EventStore, AFailedFlushRollsBackAndRetriesWithTheSameNumbers) {
    FakeClock clock(NOON);
    test::LogCapture log;
    auto store = open_store();
    store->offer("dns_block", "one.example", "tracker");
    store->flush().get();
    // Keeps the head file's raw text so that the failed flush can be shown to leave it unchanged,
    // byte for byte.
    const std::string head_before = read_file(head_path()).value();

    {
        // The trigger lets two.example in and refuses poison.example, so the batch fails halfway.
        // RAISE(ABORT) undoes only the failing statement; removing the row before it takes a
        // rollback of the whole transaction.
        SQLite::Database db = raw_db();
        db.exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.domain = 'poison.example' "
            "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    }
    store->offer("dns_block", "two.example", "tracker");
    store->offer("dns_block", "poison.example", "tracker");
    store->flush().get();
    EXPECT_TRUE(log.contains("Failed to flush events: disk says no"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events"),
              1);  // the first row of the batch was rolled back
    // Both rows go back to waiting, including the one whose insert had worked, so a later flush
    // can write the whole batch.
    EXPECT_EQ(store->queued(), 2u);
    EXPECT_EQ(read_file(head_path()).value(), head_before);

    {
        SQLite::Database db = raw_db();
        db.exec("DROP TRIGGER refuse");
    }
    // With the trigger gone the same two rows take sequences 2 and 3. Had the failed attempt used
    // up numbers, poison.example would sit above 3 and the chain would have a gap.
    store->flush().get();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events"), 3);
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT seq) FROM events"), 3);
    EXPECT_EQ(scalar("SELECT MAX(seq) FROM events WHERE domain = 'poison.example'"), 3);
    EXPECT_EQ(store->seal_status().get().status, "sealed");
}

TEST(EventStore, RotationDropsOldRowsAndKeepsTheSeal) {
    // Three rows are offered 20 days, 10 days and 0 days before NOON. A limit of 14 days removes
    // the first, and a limit of 7 then removes the second.
    FakeClock clock(NOON - 20 * 86400.0);
    test::LogCapture log;
    auto store = open_store(14);
    store->offer("dns_block", "old.example", "tracker");
    clock.set(NOON - 10 * 86400.0);
    store->offer("dns_block", "middle.example", "tracker");
    clock.set(NOON);
    store->offer("dns_block", "new.example", "tracker");
    store->close().get();
    EXPECT_TRUE(log.contains("Event store connection closed"));

    store = open_store(14);  // connect rotates once
    EXPECT_TRUE(log.contains("Rotated 1 events older than 14 days"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events"), 2);
    // Changing the limit deletes nothing by itself: the 10-day-old row is still there for
    // rotate_events to remove and count.
    store->set_retention_days(7);
    EXPECT_EQ(store->rotate_events().get(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events"), 1);
    // The chain's earliest rows are gone by now, yet the seal must hold for what is left, so
    // losing old rows to rotation must not read as tampering.
    EXPECT_EQ(store->seal_status().get().status, "sealed");
}

TEST(EventStore, PurgeStartsANewChainAndClearReSealsWhatRemains) {
    FakeClock clock(NOON);
    auto store = open_store();
    store->offer("dns_block", "t.example", "tracker");
    store->offer("proxy_block", "a.example", "ad");
    store->offer("dns_block", "evil.example", "malware");
    store->offer("kiv_learn", "this-pc", "learn");
    store->flush().get();
    store->offer("dns_block", "queued.example",
                 "tracker");  // still queued: the clear flushes it first

    // Tracker and ad rows go, malware and learn rows stay. The three deleted are t.example,
    // a.example and queued.example, which was still in the queue when the clear was asked for.
    const ClearResult cleared = store->clear_tracker_events().get();
    EXPECT_FALSE(cleared.refused);
    EXPECT_EQ(cleared.deleted, 3);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events"), 2);
    // The two kept rows were third and fourth in the old chain. Seeing them as 1 and 2 shows that
    // the clear numbered and sealed them afresh.
    EXPECT_EQ(scalar("SELECT MIN(seq) FROM events"), 1);
    EXPECT_EQ(scalar("SELECT MAX(seq) FROM events"), 2);
    const SealStatus after_clear = store->seal_status().get();
    EXPECT_EQ(after_clear.status, "sealed");
    EXPECT_EQ(after_clear.checked, 2);

    store->offer("dns_block", "queued.example", "tracker");
    // Counts the two rows kept by the clear plus the one just offered, so a row still in the queue
    // does not survive a purge by being written afterwards.
    EXPECT_EQ(store->purge_all_events().get(), 3);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events"), 0);
    const Json head = load_head();
    EXPECT_EQ(head["seq"], 0);
    EXPECT_EQ(head["hash"], head["genesis"]);
    EXPECT_EQ(store->seal_status().get().status, "empty");
    store->offer("dns_block", "next.example", "tracker");
    store->flush().get();
    // The first row written after the purge must link to the genesis hash in the purged head, not
    // to a hash from the deleted rows.
    SQLite::Database db = raw_db();
    EXPECT_EQ(db.execAndGet("SELECT prev_hash FROM events").getString(),
              head["genesis"].get<std::string>());
    EXPECT_EQ(store->seal_status().get().status, "sealed");
}

// A row of repeats and a summary row each stand for many blocks: the clear counts those blocks,
// as the day's counts did, beside the rows it deleted.
TEST(EventStore, ClearCountsTheEventsItsRowsStoodFor) {
    FakeClock clock(NOON);
    auto store = open_store();
    for (int i = 0; i < 4; ++i) store->offer("dns_block", "t.example", "tracker");  // 1 + 3 repeats
    store->offer("proxy_block", "a.example", "ad");
    // Adds five tracker events that have no rows of their own; the store keeps them as one summary
    // row. The day's total is then 4 + 1 + 5 = 10, with the malware row counted elsewhere.
    store->count_unstored("tracker", 5);
    store->offer("dns_block", "evil.example", "malware");
    store->flush().get();
    ASSERT_EQ(store->get_stats_today().get().trackers, 10);

    const ClearResult cleared = store->clear_tracker_events().get();
    EXPECT_EQ(cleared.deleted, 4);  // the first block, its repeats, the ad and the summary
    EXPECT_EQ(cleared.events, 10);
    EXPECT_EQ(store->get_stats_today().get().trackers, 0);
    // A second clear finds nothing, so events already reported are not reported again.
    EXPECT_EQ(store->clear_tracker_events().get().events, 0);
}

TEST(EventStore, CloseFlushesAndLaterCallsGiveEmptyResults) {
    FakeClock clock(NOON);
    auto store = open_store();
    store->offer("dns_block", "t.example", "tracker");
    store->close().get();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events"), 1);
    // After close an offer is ignored, yet the futures still complete, so callers waiting on get()
    // do not hang. The row count at the end confirms that late.example was never written.
    store->offer("dns_block", "late.example", "tracker");
    store->flush().get();
    EXPECT_TRUE(store->get_recent_activities().get().empty());
    // "empty" is the closed store's answer, not a finding about the file, which still holds one
    // row. The purge likewise reports 0 and leaves that row alone.
    EXPECT_EQ(store->seal_status().get().status, "empty");
    EXPECT_EQ(store->purge_all_events().get(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events"), 1);
}

// The query table on one fixture: rows written through the store at chosen times.
class EventQueries : public testing::Test {
protected:
    // Writes 30 rows, 14 of them since MIDNIGHT. The time zone is set first because the day's
    // counts start at local midnight, and the 30-day retention keeps the oldest row, just over 8
    // days old, from being rotated away. Changing any row here shifts totals asserted in several
    // tests below.
    void SetUp() override {
        use_utc();
        store_ = open_store(30);
        add(4, "dns_block", "t1.example", "tracker", NOON - 100);
        add(1, "proxy_block", "t1.example", "ad", NOON - 200);
        add(3, "dns_block", "evil.example", "malware", NOON - 300);
        add(1, "dns_block", "pool.example", "miner", NOON - 400);
        add(1, "dns_block", "c.example", "custom", NOON - 500);
        add(1, "dns_block", "ads.example", "ads", NOON - 600);
        add(1, "quiet_clear", "this-pc", "tracker", NOON - 700);
        add(1, "anomaly_flag", "odd.example", "anomaly", NOON - 800);
        add(1, "dns_allow", "ok.example", "browse", NOON - 900);
        // 13 hours before NOON: outside today's counts but inside the 24-hour queries, which tells
        // the two windows apart.
        add(2, "dns_block", "t2.example", "tracker", MIDNIGHT - 3600);  // yesterday, within 24 h
        for (int i = 0; i < 13; ++i) {                                  // 15 tracker hosts in all
            add(1, "dns_block", "h" + std::to_string(i) + ".example", "tracker",
                MIDNIGHT - 2 * 86400.0);
        }
        // Outside the snapshot's 7 days, so it does not compete there, but still part of the full
        // export.
        add(1, "dns_block", "ancient.example", "tracker", MIDNIGHT - 8 * 86400.0);
        // The additions left the clock more than 8 days back. Queries measure "today" and "the
        // last 24 hours" from it, so it has to return to NOON first.
        clock_.set(NOON);
        store_->flush().get();
    }

    // Each time its own row: details differ, so none is counted as a repeat of another.
    void add(int times, const std::string& type, const std::string& domain,
             const std::string& category, double at) {
        clock_.set(at);
        for (int i = 0; i < times; ++i) store_->offer(type, domain, category, "", Json{{"n", i}});
    }

    // Declared before store_ so that it is built first and destroyed last; the fake time is in
    // place for the store's whole life.
    FakeClock clock_{NOON};
    std::unique_ptr<EventStore> store_;
};

TEST_F(EventQueries, StatsToday) {
    // The t2.example rows are less than a day old but fall before midnight; counting them would
    // make trackers 8.
    const TodayStats stats = store_->get_stats_today().get();
    EXPECT_EQ(stats.trackers, 6);  // tracker 4 + ad 1 + the quiet_clear row; "ads" counts nowhere
    EXPECT_EQ(stats.malware, 4);   // a miner counts as malware too
    EXPECT_EQ(stats.miners, 1);
    EXPECT_EQ(stats.anomalies, 1);
    EXPECT_EQ(stats.custom, 1);
}

TEST_F(EventQueries, RecentActivitiesAndAnomalies) {
    // Newest first, the four t1.example tracker rows fill positions 0 to 3, so this page starts at
    // the ad row and goes on into the evil.example rows.
    const auto page = store_->get_recent_activities({.limit = 3, .offset = 4}).get();
    ASSERT_EQ(page.size(), 3u);
    EXPECT_GE(page[0].timestamp, page[1].timestamp);
    EXPECT_TRUE(page[0].sealed);
    const auto today = store_->get_recent_activities({.limit = 100, .since = MIDNIGHT}).get();
    EXPECT_EQ(today.size(), 14u);
    const auto window =
        store_->get_recent_activities({.limit = 100, .since = NOON - 450, .until = NOON - 250})
            .get();
    EXPECT_EQ(window.size(), 4u);                                             // evil x3 and pool
    EXPECT_TRUE(store_->get_recent_activities({.limit = -1}).get().empty());  // never "all rows"
    EXPECT_EQ(store_->get_recent_activities({.limit = 1 << 30}).get().size(), 30u);
    const auto flags = store_->get_anomaly_flags().get();
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].domain, "odd.example");
}

TEST_F(EventQueries, TopDomains) {
    // Covers the last 24 hours, so t2.example takes third place with its 2 rows from yesterday,
    // and the 13 hosts from days earlier do not appear.
    const auto top = store_->get_top_blocked_domains(3).get();
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].to_json(),
              (Json{{"domain", "t1.example"}, {"category", "tracker"}, {"count", 4}}));
    EXPECT_EQ(top[1].to_json(),
              (Json{{"domain", "evil.example"}, {"category", "malware"}, {"count", 3}}));
    EXPECT_EQ(top[2].to_json(),
              (Json{{"domain", "t2.example"}, {"category", "tracker"}, {"count", 2}}));
    // Rows are grouped by their stored category before it is renamed for display, so t1.example
    // appears twice as tracker, once for its 4 tracker rows and once for its ad row.
    int t1_rows = 0;
    for (const auto& row : store_->get_top_blocked_domains(50).get()) {
        EXPECT_NE(row.domain, "ads.example");
        if (row.domain == "t1.example") {
            ++t1_rows;
            EXPECT_EQ(row.category, "tracker");  // the ad row is reported as tracker
        }
    }
    EXPECT_EQ(t1_rows, 2);

    // Here ad and tracker rows of one host are merged, giving t1.example 4 + 1 = 5. The
    // quiet_clear row has category tracker but is no block, so the bucket holds only t1 and t2.
    const TopDomainsByCategory buckets = store_->get_top_domains_by_category().get();
    ASSERT_EQ(buckets.tracker.size(), 2u);
    EXPECT_EQ(buckets.tracker[0].to_json(),
              (Json{{"domain", "t1.example"}, {"category", "tracker"}, {"count", 5}}));
    ASSERT_EQ(buckets.malware.size(), 1u);  // the miner is not in the malware bucket
    EXPECT_EQ(buckets.malware[0].count, 3);
    ASSERT_EQ(buckets.custom.size(), 1u);
    EXPECT_EQ(buckets.custom[0].domain, "c.example");
}

TEST_F(EventQueries, TrackerSnapshotCountsTheTopTwelveOnly) {
    // Fifteen hosts fall within the 7 days and twelve are kept, so three single-hit hosts are cut.
    // The totals cover the kept hosts only: past_hits is 2 + 10 = 12, where all fifteen would give
    // 15.
    const TrackerSnapshot snapshot = store_->tracker_snapshot(7).get();
    ASSERT_EQ(snapshot.hosts.size(), 12u);
    EXPECT_EQ(snapshot.hosts[0].domain, "t1.example");
    EXPECT_EQ(snapshot.hosts[0].today, 5);
    EXPECT_EQ(snapshot.hosts[1].domain, "t2.example");
    EXPECT_EQ(snapshot.hosts[1].past, 2);
    EXPECT_EQ(snapshot.today_hits, 5);
    EXPECT_EQ(snapshot.past_hits, 12);  // t2 and ten of the thirteen single hosts
    EXPECT_EQ(snapshot.today_hosts, 1);
    EXPECT_EQ(snapshot.past_hosts, 11);
}

TEST_F(EventQueries, ExportCarriesTheSealAndChecksEveryRow) {
    // Zero asks for everything up to the cap. The newest row by time was written first in SetUp,
    // so finding it in front shows that the order follows timestamps, not ids.
    const EventExport all = store_->export_events(0).get();
    ASSERT_EQ(all.rows.size(), 30u);
    EXPECT_EQ(all.rows.front().domain, "t1.example");  // newest first
    EXPECT_EQ(all.seal.status, "sealed");
    EXPECT_EQ(all.seal.checked, 30);
    const Json row = all.rows.front().to_json();
    for (const char* key : {"seq", "prev_hash", "event_hash", "sig"})
        EXPECT_TRUE(row.contains(key)) << key;

    // The two newest rows by time sit near the start of the chain, so the check runs on through
    // later rows that are not exported. That is why only a lower bound is asserted.
    const EventExport two = store_->export_events(2).get();
    EXPECT_EQ(two.rows.size(), 2u);
    EXPECT_EQ(two.seal.status, "sealed");
    EXPECT_GE(two.seal.checked, 2);  // every row from the oldest exported one on
    // A negative limit is raised to one row. It is not treated like 0, which means everything, nor
    // like the activity list, which returns nothing for -1.
    EXPECT_EQ(store_->export_events(-5).get().rows.size(), 1u);
}

TEST(EventStore, ChartBucketsAreUnixHours) {
    FakeClock clock(NOON);
    auto store = open_store();
    // The two blocks fall at 9:10 and 9:50, in the same hour, so they share one point stamped 9:00
    // with count 2, although their hosts differ.
    const double nine = MIDNIGHT + 9 * 3600.0;
    clock.set(nine + 600);
    store->offer("dns_block", "a.example", "tracker");
    clock.set(nine + 3000);
    store->offer("dns_block", "b.example", "tracker");
    clock.set(NOON);
    store->flush().get();
    const auto points = store->get_activity_chart_data(24).get();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].to_json(), (Json{{"timestamp", static_cast<std::int64_t>(nine)},
                                         {"category", "tracker"},
                                         {"count", 2}}));
    // A one-hour window ending at NOON starts at 11:00, so the 9:00 bucket drops out.
    EXPECT_TRUE(store->get_activity_chart_data(1).get().empty());
}

TEST(EventStore, ExportNeverGivesMoreThanFiveThousandRows) {
    FakeClock clock(NOON);
    auto store = open_store();
    {
        // Inserts past the store, one row over the cap and in a single transaction for speed.
        // These rows carry no chain fields, so the test checks only how many come back.
        SQLite::Database db = raw_db();
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(db,
                                 "INSERT INTO events (timestamp, type, domain, category, "
                                 "client_ip) VALUES (?, 'dns_block', 'x', 'tracker', 'local')");
        for (int i = 0; i < 5001; ++i) {
            insert.bind(1, NOON - i);
            insert.exec();
            insert.reset();
        }
        // Without the commit, SQLiteCpp's Transaction rolls back when it goes out of scope and the
        // export would find no rows.
        transaction.commit();
    }
    EXPECT_EQ(store->export_events(0).get().rows.size(), 5000u);
    EXPECT_EQ(store->export_events(9000).get().rows.size(), 5000u);
}

}  // namespace
}  // namespace kiv::persist
