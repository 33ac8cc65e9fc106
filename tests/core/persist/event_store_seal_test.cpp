// The sealed chain on a real events.db: tampering in every form reads broken, also after a
// restart and further writes; genuine states read sealed or unsigned.
#include <functional>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/ed25519.h"
#include "common/json_writer.h"
#include "core/persist/event_store.h"
#include "core/persist/event_store_support.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

namespace kiv::persist {
namespace {

using test::open_store;
using test::raw_db;
using test::scalar;
using test::write_clean_log;

constexpr double START = test::CLEAN_LOG_START;

void sql(const std::string& statement) {
    SQLite::Database db = raw_db();
    db.exec(statement);
}

void replace_head_signed_by_another_key() {
    const Json head = load_head();
    const std::string seed = *ed25519_new_seed();
    const std::string message =
        head_message(head["seq"].get<std::int64_t>(), head["hash"].get<std::string>(),
                     head["genesis"].get<std::string>());
    Json forged = head;
    forged["pub"] = base64url_encode(*ed25519_public_of(seed), false);
    forged["sig"] = base64url_encode(*ed25519_sign(seed, message), false);
    ASSERT_TRUE(write_file_atomic(head_path(), write_json(forged, STATE_FILE_JSON)).ok());
}

TEST(EventSeal, TamperTable) {
    test::FakeClock clock(START);
    const struct {
        const char* name;
        std::function<void()> tamper;
        const char* status;
    } cases[] = {
        {"clean log", [] {}, "sealed"},
        {"edit a field", [] { sql("UPDATE events SET domain = 'other.example' WHERE id = 3"); },
         "broken"},
        {"edit the details", [] { sql("UPDATE events SET details = '{\"n\": 30}' WHERE id = 3"); },
         "broken"},
        {"blank a signature", [] { sql("UPDATE events SET sig = '' WHERE id = 3"); }, "broken"},
        {"blank a hash", [] { sql("UPDATE events SET event_hash = '' WHERE id = 3"); }, "broken"},
        {"blank every seal",
         [] { sql("UPDATE events SET event_hash = NULL, sig = NULL, prev_hash = NULL"); },
         "broken"},
        {"delete a row in the middle", [] { sql("DELETE FROM events WHERE id = 3"); }, "broken"},
        {"delete the newest row", [] { sql("DELETE FROM events WHERE id = 5"); }, "broken"},
        {"insert a row",
         [] {
             sql("INSERT INTO events (timestamp, type, domain, category, client_ip, details) "
                 "VALUES (1766318410, 'dns_allow', 'bank.example', 'browse', 'local', '{}')");
         },
         "broken"},
        {"replay a sealed row",
         [] {
             sql("INSERT INTO events (timestamp, type, domain, category, client_ip, details, seq, "
                 "prev_hash, "
                 "event_hash, sig) SELECT timestamp, type, domain, category, client_ip, details, "
                 "seq, prev_hash, "
                 "event_hash, sig FROM events WHERE id = 2");
         },
         "broken"},
        {"edit an old row and unsign all but the newest",
         [] {
             sql("UPDATE events SET domain = 'other.example' WHERE id = 2");
             sql("UPDATE events SET sig = '' WHERE id < 5");
         },
         "broken"},
        {"delete the head", [] { std::filesystem::remove(head_path()); }, "broken"},
        {"replace the head with one signed by another key", replace_head_signed_by_another_key,
         "broken"},
        // Rows written before this PC could sign: a hashed, unsigned prefix before the first signed
        // row.
        {"genuine legacy prefix", [] { sql("UPDATE events SET sig = '' WHERE id <= 2"); },
         "unsigned"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_clean_log(clock, 5);
        c.tamper();
        auto store = open_store(3650);
        ASSERT_NE(store, nullptr);
        const SealStatus after_restart = store->seal_status().get();
        EXPECT_EQ(after_restart.status, c.status);
        EXPECT_EQ(after_restart.ok, std::string(c.status) != "broken");
        // Later writes never launder it: a restart does not re-create, back-fill or re-sign.
        clock.set(START + 100);
        store->offer("dns_block", "later.example", "tracker");
        store->flush().get();
        EXPECT_EQ(store->seal_status().get().status, c.status);
        EXPECT_EQ(store->export_events().get().seal.status, c.status);
        store->close().get();
    }
}

TEST(EventSeal, AHeadLeftBehindByACrashIsCaughtUpWhenTheRowsVerify) {
    test::FakeClock clock(START);
    for (const bool tamper_lagging_row : {false, true}) {
        SCOPED_TRACE(tamper_lagging_row ? "a lagging row was edited" : "clean lagging rows");
        write_clean_log(clock, 3);
        const std::string old_head = read_file(head_path()).value();
        {
            auto store = open_store(3650);
            for (int i = 0; i < 4; ++i)
                store->offer("dns_block", "more" + std::to_string(i) + ".example", "tracker");
            store->close().get();
        }
        // The process ended after the commit and before the head write.
        ASSERT_TRUE(write_file_atomic(head_path(), old_head).ok());
        if (tamper_lagging_row) sql("UPDATE events SET domain = 'x.example' WHERE id = 6");

        auto store = open_store(3650);
        EXPECT_EQ(store->seal_status().get().status, tamper_lagging_row ? "broken" : "sealed");
        EXPECT_EQ(load_head()["seq"], tamper_lagging_row ? 3 : 7);
    }
}

TEST(EventSeal, MigrationSealsTheOldRowsOnceAndNeverLaterOnes) {
    test::FakeClock clock(START);
    {
        SQLite::Database db = raw_db();
        db.exec(
            "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp REAL NOT NULL, "
            "type TEXT NOT NULL, domain TEXT NOT NULL, category TEXT NOT NULL, client_ip TEXT NOT "
            "NULL, details TEXT)");
        db.exec(
            "INSERT INTO events (timestamp, type, domain, category, client_ip, details) VALUES "
            "(1766318401, 'dns_block', 'a.example', 'tracker', 'local', '{}'), "
            "(1766318402, 'dns_block', 'b.example', 'ad', 'local', NULL), "
            "(1766318403, 'hold_pause', 'pay.example', 'money', 'local', 'not json')");
    }
    {
        auto store = open_store(3650);
        const SealStatus status = store->seal_status().get();
        EXPECT_EQ(status.status, "sealed");
        EXPECT_EQ(status.checked, 3);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM events WHERE seq = id"), 3);  // sealed in id order
        store->close().get();
    }
    // A row put in later without a seal is never back-filled.
    sql("INSERT INTO events (timestamp, type, domain, category, client_ip) VALUES (1766318404, "
        "'dns_allow', 'x', 'browse', 'local')");
    auto store = open_store(3650);
    EXPECT_EQ(store->seal_status().get().status, "broken");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events WHERE event_hash IS NULL"), 1);
}

TEST(EventSeal, ClearRefusesToReSealABrokenChain) {
    test::FakeClock clock(START);
    write_clean_log(clock, 5);
    sql("UPDATE events SET domain = 'other.example' WHERE id = 2");
    auto store = open_store(3650);
    const ClearResult result = store->clear_tracker_events().get();
    EXPECT_TRUE(result.refused);
    EXPECT_EQ(result.deleted, 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events"), 5);
    EXPECT_EQ(store->seal_status().get().status, "broken");
}

TEST(EventSeal, ExportChecksRowsTheSampleNeverSees) {
    test::FakeClock clock(START);
    write_clean_log(clock, 100);
    sql("UPDATE events SET domain = 'other.example' WHERE id = 5");
    auto store = open_store(3650);
    EXPECT_EQ(store->seal_status(80).get().status, "sealed");  // the newest 80 rows are intact
    const EventExport exported = store->export_events().get();
    EXPECT_EQ(exported.rows.size(), 100u);
    EXPECT_EQ(exported.seal.status, "broken");
    EXPECT_FALSE(store->clear_tracker_events().get().deleted > 0);
}

// The check of the whole log finds what the sample misses, names the first bad link, keeps its
// verdict and warns only when the log reads broken.
TEST(EventSeal, TheFullCheckJudgesEveryRowAndWarnsOnlyWhenBroken) {
    test::FakeClock clock(START);
    const struct {
        const char* name;
        std::function<void()> tamper;
        const char* status;
        std::int64_t first_bad_seq;
    } cases[] = {
        {"clean log", [] {}, "sealed", 0},
        {"fresh log", test::remove_log_files, "empty", 0},
        {"genuine legacy prefix", [] { sql("UPDATE events SET sig = '' WHERE id <= 5"); },
         "unsigned", 0},
        {"edit a middle row", [] { sql("UPDATE events SET domain = 'x.example' WHERE id = 10"); },
         "broken", 10},
        {"edit the newest row",
         [] { sql("UPDATE events SET details = '{\"n\": 1}' WHERE id = 100"); }, "broken", 100},
        {"delete the newest ten rows", [] { sql("DELETE FROM events WHERE id > 90"); }, "broken",
         91},
        {"delete the head", [] { std::filesystem::remove(head_path()); }, "broken", 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_clean_log(clock, 100);
        c.tamper();
        test::LogCapture log;
        auto store = open_store(3650);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->last_full_check(), std::nullopt);
        const SealStatus full = store->check_whole_chain().get();
        EXPECT_EQ(full.status, c.status);
        EXPECT_EQ(full.first_bad_seq, c.first_bad_seq);
        const std::optional<SealStatus> kept = store->last_full_check();
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->status, c.status);
        const std::string warning = "[WARNING] event_store: Event log reads broken from seq " +
                                    std::to_string(c.first_bad_seq);
        if (std::string(c.status) == "broken") {
            EXPECT_TRUE(log.contains(warning)) << log.text();
        } else {
            EXPECT_FALSE(log.contains("[WARNING]")) << log.text();
        }
        store->close().get();
    }
}

// The check reads the log a chunk at a time, with flushes between the steps: rows stored
// meanwhile are judged too, and a bad row past the first chunk is still found.
TEST(EventSeal, TheFullCheckRunsInStepsBesideFlushes) {
    test::FakeClock clock(START);
    write_clean_log(clock, 1500);
    {
        auto store = open_store(3650);
        auto full = store->check_whole_chain();
        for (int i = 0; i < 10; ++i) store->offer("dns_block", "during.example", "tracker");
        store->flush().get();
        const SealStatus verdict = full.get();
        EXPECT_EQ(verdict.status, "sealed");
        EXPECT_GE(verdict.checked, 1500);
        store->close().get();
    }
    sql("UPDATE events SET domain = 'x.example' WHERE id = 1234");
    auto store = open_store(3650);
    const SealStatus verdict = store->check_whole_chain().get();
    EXPECT_EQ(verdict.status, "broken");
    EXPECT_EQ(verdict.first_bad_seq, 1234);
    EXPECT_EQ(verdict.checked, 1234);
}

// Rows written after the tail was cut chain onto the shortened tail, but the head that named the
// lost rows is never rewritten, so however many rows follow, the log keeps reading broken.
TEST(EventSeal, RowsAfterACutTailNeverMakeTheLogReadWhole) {
    test::FakeClock clock(START);
    write_clean_log(clock, 30);
    sql("DELETE FROM events WHERE id > 20");
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        auto store = open_store(3650);
        EXPECT_EQ(store->check_whole_chain().get().status, "broken");
        for (int i = 0; i < 15; ++i) {
            clock.set(START + 100 + 20 * restart + i);
            store->offer("dns_block", "after.example", "tracker");
        }
        store->flush().get();
        EXPECT_EQ(store->check_whole_chain().get().status, "broken");
        EXPECT_EQ(store->seal_status().get().status, "broken");
        EXPECT_EQ(store->export_events().get().seal.status, "broken");
        EXPECT_EQ(load_head()["seq"], 30);
        store->close().get();
    }
}

}  // namespace
}  // namespace kiv::persist
