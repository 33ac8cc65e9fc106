// The store's search walks the window a chunk at a time, newest first, paging over the matches.
#include <set>

#include <gtest/gtest.h>

#include "core/persist/event_store.h"
#include "core/persist/event_store_support.h"
#include "support/fake_clock.h"

namespace kiv::persist {
namespace {

using test::NOON;

// `rows` rows written straight into the table in one transaction, all at the same time, so a
// search step's boundary falls between rows of equal timestamps.
void insert_same_time_rows(int rows) {
    SQLite::Database db = test::raw_db();
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db,
                             "INSERT INTO events (timestamp, type, domain, category, client_ip, "
                             "details) VALUES (?, 'dns_block', ?, ?, '', '{}')");
    for (int i = 1; i <= rows; ++i) {
        insert.bind(1, NOON - 60.0);
        insert.bind(2, (i % 3 == 0 ? "widget" : "plain") + std::to_string(i) + ".example");
        insert.bind(3, i % 3 == 0 ? "tracker" : "custom");
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

TEST(EventStoreSearch, StepsPastRowsOfEqualTimeWithoutLosingOrRepeatingOne) {
    test::FakeClock clock(NOON);
    auto store = test::open_store(3650);
    ASSERT_TRUE(store);
    insert_same_time_rows(3600);  // 1200 matches over eight steps

    std::vector<std::int64_t> ids;
    for (int offset : {0, 1000}) {
        for (const EventRow& row : store->search_activities({"widget", 1000, offset}).get()) {
            EXPECT_EQ(row.domain.rfind("widget", 0), 0u) << row.domain;
            ids.push_back(row.id);
        }
    }
    ASSERT_EQ(ids.size(), 1200u);
    for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_GT(ids[i - 1], ids[i]);

    EXPECT_EQ(store->search_activities({"widget", 5, 1195}).get().size(), 5u);
    EXPECT_TRUE(store->search_activities({"widget", 5, 1200}).get().empty());
    EXPECT_EQ(store->search_activities({"", 3000}).get().size(), 1000u);  // a page at most
    EXPECT_TRUE(store->search_activities({"widget", 10, 0, NOON}).get().empty());
    store->close().get();
    EXPECT_TRUE(store->search_activities({"widget"}).get().empty());  // closed: nothing
}

}  // namespace
}  // namespace kiv::persist
