// Crash safety: writer processes are killed with SIGKILL at arbitrary points during flushes; the
// log they leave behind must read sealed, hold no row twice and keep every acknowledged row.
#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/persist/event_store.h"
#include "core/persist/event_store_support.h"
#include "core/persist/witness_key.h"
#include "support/forked_child.h"

namespace kiv::persist {
namespace {

constexpr int ROUNDS = 20;

long long duplicated_seqs() {
    return test::scalar("SELECT COUNT(seq) - COUNT(DISTINCT seq) FROM events");
}

long long highest_n() {
    return test::scalar(
        "SELECT COALESCE(MAX(CAST(json_extract(details, '$.n') AS INTEGER)), 0) FROM events");
}

// Reports what the last kill left ('S' sound, 'B' not), then writes batches for ever, sending the
// highest number of each batch once its flush has returned.
int writer_child(test::ForkedChild::Pipe& to_test, unsigned seed) {
    std::mt19937 random(seed);
    // No rate cap: every acknowledged row must be its own row.
    EventStore store(3650, 3600.0, 5000, std::numeric_limits<int>::max());
    if (!store.connect().get()) return 3;
    const std::string status = store.seal_status(500).get().status;
    const char verdict =
        (status == "sealed" || status == "empty") && duplicated_seqs() == 0 ? 'S' : 'B';
    if (!to_test.send(&verdict, 1)) return 4;
    std::int64_t n = highest_n();
    while (true) {
        const int batch = 1 + static_cast<int>(random() % 80);
        for (int i = 0; i < batch; ++i)
            store.offer("dns_block", "crash.example", "tracker", "", Json{{"n", ++n}});
        store.flush().get();
        if (!to_test.send(&n, sizeof n)) return 5;
    }
}

TEST(EventStoreCrash, KilledWritersLeaveASealedLogWithoutDuplicates) {
    ASSERT_TRUE(persist::ensure_keys().ok());  // one installation key for every child
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::int64_t acknowledged = 0;

    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const unsigned child_seed = static_cast<unsigned>(random());
        test::ForkedChild writer(
            [&](test::ForkedChild::Pipe& to_test) { return writer_child(to_test, child_seed); });
        ASSERT_TRUE(writer.started());
        char verdict = '?';
        const bool told = writer.receive(&verdict, 1);
        // Let it run for a few flushes, then kill it wherever it is.
        const int flushes = 1 + static_cast<int>(random() % 6);
        for (int i = 0; told && i < flushes; ++i) {
            std::int64_t n = 0;
            if (!writer.receive(&n, sizeof n)) break;
            acknowledged = std::max(acknowledged, n);
        }
        // A random moment within the next flush or two: not a wait for anything, only a scatter
        // of the kill point.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        writer.kill();
        writer.wait();
        ASSERT_TRUE(told);
        EXPECT_EQ(verdict, 'S');
    }

    auto store = test::open_store(3650);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->seal_status(500).get().status, "sealed");
    EXPECT_EQ(store->export_events().get().seal.status, "sealed");
    EXPECT_EQ(duplicated_seqs(), 0);
    EXPECT_EQ(
        test::scalar("SELECT COUNT(*) - COUNT(DISTINCT json_extract(details, '$.n')) FROM events"),
        0);
    // Every acknowledged row is there: only rows still queued at a kill may be missing.
    EXPECT_GT(acknowledged, 0);
    EXPECT_EQ(
        test::scalar(
            "SELECT COUNT(*) FROM events WHERE CAST(json_extract(details, '$.n') AS INTEGER) <= " +
            std::to_string(acknowledged)),
        acknowledged);
}

}  // namespace
}  // namespace kiv::persist
