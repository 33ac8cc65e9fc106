// How a flood becomes rows: repeats counted in one row, rows over the rate cap and rows a full
// queue dropped summed per category, and every reader's totals still equal the events offered.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "core/persist/event_store.h"
#include "core/persist/event_store_support.h"
#include "support/fake_clock.h"

namespace kiv::persist {
namespace {

using test::FakeClock;
using test::NOON;
using test::open_store;
using test::raw_db;
using test::scalar;
using test::use_utc;

std::string host(const std::string& prefix, int i) {
    return prefix + std::to_string(i) + ".example";
}

long long summary_rows() {
    return scalar("SELECT COUNT(*) FROM events WHERE type = '" + std::string(SUMMARY_TYPE) + "'");
}

long long events_stored(const std::string& where = "1") {
    return scalar(
        "SELECT COALESCE(SUM(COALESCE(json_extract(details, '$.count'), 1)), 0) "
        "FROM events WHERE " +
        where);
}

void expect_sealed(EventStore& store) {
    EXPECT_EQ(store.seal_status(500).get().status, "sealed");
    EXPECT_EQ(store.export_events(0).get().seal.status, "sealed");
}

TEST(EventStoreFlood, RepeatsInAWindowAreTheFirstRowAtOnceAndOneCountRow) {
    use_utc();
    FakeClock clock(NOON);
    auto store = open_store();
    const Json query{{"query_type", 1}};
    store->offer("dns_block", "t.example", "tracker", "10.0.0.7", query);
    EXPECT_EQ(store->queued(), 1u);
    for (int i = 0; i < 5; ++i) {
        clock.advance(1.0);
        store->offer("dns_block", "t.example", "tracker", "10.0.0.7", query);
    }
    EXPECT_EQ(store->queued(), 1u);  // the repeats are only counted
    const double last_repeat = clock.now();
    // Other details are another event: it gets its own row.
    store->offer("dns_block", "t.example", "tracker", "10.0.0.7", Json{{"query_type", 28}});
    EXPECT_EQ(store->queued(), 2u);

    // The window ends: the next event queues one row carrying the count of the repeats.
    clock.set(NOON + REPEAT_WINDOW_SECONDS);
    store->offer("dns_block", "other.example", "tracker");
    EXPECT_EQ(store->queued(), 4u);
    store->flush().get();

    SQLite::Database db = raw_db();
    SQLite::Statement rows(db, "SELECT timestamp, domain, details FROM events ORDER BY id");
    std::vector<std::tuple<double, std::string, std::string>> stored;
    while (rows.executeStep()) {
        stored.emplace_back(rows.getColumn(0).getDouble(), rows.getColumn(1).getString(),
                            rows.getColumn(2).getString());
    }
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0],
              std::make_tuple(NOON, std::string("t.example"), std::string("{\"query_type\": 1}")));
    EXPECT_EQ(stored[1], std::make_tuple(last_repeat, std::string("t.example"),
                                         std::string("{\"query_type\": 28}")));
    // The count row is the same event with its count, at the time of the last repeat.
    EXPECT_EQ(stored[2], std::make_tuple(last_repeat, std::string("t.example"),
                                         std::string("{\"count\": 5, \"query_type\": 1}")));
    EXPECT_EQ(std::get<1>(stored[3]), "other.example");

    // Every reader adds the count up: 8 events in all, 7 of them for t.example.
    EXPECT_EQ(store->get_stats_today().get().trackers, 8);
    const auto top = store->get_top_blocked_domains(1).get();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].domain, "t.example");
    EXPECT_EQ(top[0].count, 7);
    EXPECT_EQ(store->get_top_domains_by_category().get().tracker.at(0).count, 7);
    const TrackerSnapshot snapshot = store->tracker_snapshot().get();
    EXPECT_EQ(snapshot.today_hits, 8);
    EXPECT_EQ(snapshot.hosts.at(0).today, 7);
    int charted = 0;
    for (const ChartPoint& point : store->get_activity_chart_data(24).get()) charted += point.count;
    EXPECT_EQ(charted, 8);
    expect_sealed(*store);

    // After the window a repeat is a first again, stored at once.
    store->offer("dns_block", "t.example", "tracker", "10.0.0.7", query);
    EXPECT_EQ(store->queued(), 1u);
}

TEST(EventStoreFlood, RowsOverTheRateCapBecomeOneSummaryRowPerCategory) {
    use_utc();
    FakeClock clock(NOON);
    auto store = open_store();
    for (int i = 0; i < MAX_ROWS_PER_SECOND; ++i)
        store->offer("dns_block", host("t", i), "tracker");
    // Over the cap within the same second: counted, not stored one by one.
    for (int i = 0; i < 7; ++i) store->offer("dns_block", host("over", i), "tracker");
    for (int i = 0; i < 3; ++i) store->offer("proxy_block", host("bad", i), "malware");
    // Events dropped before they reached the store join the same sums.
    store->count_unstored("malware", 4);
    // A repeat of a stored host is still counted in that host's own row.
    store->offer("dns_block", host("t", 0), "tracker");
    EXPECT_EQ(store->queued(), static_cast<std::size_t>(MAX_ROWS_PER_SECOND));
    // The next second has room again.
    clock.advance(1.0);
    store->offer("dns_block", "next-second.example", "tracker");
    store->flush().get();

    EXPECT_EQ(summary_rows(), 2);
    EXPECT_EQ(events_stored("type = '" + std::string(SUMMARY_TYPE) + "' AND category = 'tracker'"),
              7);
    EXPECT_EQ(events_stored("type = '" + std::string(SUMMARY_TYPE) + "' AND category = 'malware'"),
              7);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events WHERE domain = 'next-second.example'"), 1);

    const TodayStats stats = store->get_stats_today().get();
    EXPECT_EQ(stats.trackers, MAX_ROWS_PER_SECOND + 7 + 1 + 1);
    EXPECT_EQ(stats.malware, 7);
    // Lists of hosts and of events show no summary row.
    const auto top = store->get_top_blocked_domains(1000).get();
    EXPECT_EQ(top.size(), static_cast<std::size_t>(MAX_ROWS_PER_SECOND + 1));
    for (const TopDomain& row : top) EXPECT_FALSE(row.domain.empty());
    EXPECT_EQ(top.at(0).domain, host("t", 0));
    EXPECT_EQ(top.at(0).count, 2);
    EXPECT_TRUE(store->get_top_domains_by_category().get().malware.empty());
    for (const TrackerHost& tracked : store->tracker_snapshot().get().hosts)
        EXPECT_FALSE(tracked.domain.empty());
    for (const EventRow& row : store->get_recent_activities({.limit = 1000}).get())
        EXPECT_NE(row.type, SUMMARY_TYPE);
    expect_sealed(*store);
}

TEST(EventStoreFlood, AFullQueueDropsItsOldestRowsCountsThemAndStoresTheirSum) {
    use_utc();
    FakeClock clock(NOON);
    // Before connect nothing is written, so the queue fills.
    auto store = std::make_unique<EventStore>(14, 3600.0, 3);
    for (int i = 0; i < 5; ++i) store->offer("dns_block", host("early", i), "tracker");
    store->offer("anomaly_flag", "odd.example", "anomaly");
    EXPECT_EQ(store->queued(), 3u);
    EXPECT_EQ(store->dropped(), 3u);
    ASSERT_TRUE(store->connect().get());
    store->flush().get();
    EXPECT_EQ(summary_rows(), 1);
    EXPECT_EQ(store->get_stats_today().get().trackers, 5);
    EXPECT_EQ(store->get_stats_today().get().anomalies, 1);

    // A flush that fails keeps its rows queued; what no longer fits is dropped and counted.
    {
        SQLite::Database db = raw_db();
        db.exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON events "
            "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    }
    for (int i = 0; i < 3; ++i) store->offer("dns_block", host("late", i), "tracker");
    store->flush().get();
    EXPECT_EQ(store->queued(), 3u);
    for (int i = 3; i < 5; ++i) store->offer("dns_block", host("late", i), "tracker");
    EXPECT_EQ(store->dropped(), 5u);
    {
        SQLite::Database db = raw_db();
        db.exec("DROP TRIGGER refuse");
    }
    store->flush().get();
    EXPECT_EQ(store->get_stats_today().get().trackers, 10);
    EXPECT_EQ(events_stored(), 11);
    expect_sealed(*store);
}

TEST(EventStoreFlood, TenSecondsOfDistinctAndRepeatedNamesLeaveBoundedRowsThatAddUp) {
    use_utc();
    FakeClock clock(NOON);
    auto store = open_store(14, 2000);
    constexpr int STEPS = 10000;  // one step a millisecond for ten seconds
    long long offered = 0;
    std::size_t most_queued = 0;
    for (int step = 0; step < STEPS; ++step) {
        clock.set(NOON + step / 1000.0);
        store->log_event("dns_block", host("flood", step), "tracker");
        store->log_event("proxy_block", host("hot", step % 20), "ad");
        if (step % 7 == 0) store->log_event("dns_block", host("bad", step % 3), "malware");
        offered += step % 7 == 0 ? 3 : 2;
        most_queued = std::max(most_queued, store->queued());
        EXPECT_LE(store->queued(), 2000u);
    }
    // The writer may fall behind ten fake seconds offered at once: what a full queue drops is
    // in the summary rows, so the totals below hold either way.
    store->flush().get();

    // At most the cap's rows a second, a count row for each of them and a few summaries.
    const long long rows = scalar("SELECT COUNT(*) FROM events");
    EXPECT_LE(rows, 2LL * MAX_ROWS_PER_SECOND * 11 + 4);
    EXPECT_LT(rows, offered / 4);
    EXPECT_EQ(events_stored(), offered);
    const TodayStats stats = store->get_stats_today().get();
    EXPECT_EQ(stats.trackers + stats.malware, offered);
    // The hot names are stored with their full counts, unless a full queue dropped some of
    // their rows (a loaded machine): those are in the summary rows, not under their names.
    const auto by_category = store->get_top_domains_by_category(20).get();
    ASSERT_EQ(by_category.tracker.size(), 20u);
    if (most_queued < 2000)
        EXPECT_EQ(by_category.tracker.front().count, STEPS / 20);
    else
        EXPECT_LE(by_category.tracker.front().count, STEPS / 20);
    expect_sealed(*store);
}

}  // namespace
}  // namespace kiv::persist
