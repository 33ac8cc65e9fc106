// The sealed chain on a real events.db: tampering in every form reads broken, also after a
// restart and further writes; genuine states read sealed or unsigned.
#include <functional>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/ed25519.h"
#include "common/json_writer.h"
#include "core/persist/event_store.h"
#include "core/persist/event_store_support.h"
#include "core/persist/witness_key.h"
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
                     head["genesis"].get<std::string>(), head_base(head));
    Json forged = head;
    forged["pub"] = base64url_encode(*ed25519_public_of(seed), false);
    forged["sig"] = base64url_encode(*ed25519_sign(seed, message), false);
    ASSERT_TRUE(write_file_atomic(head_path(), write_json(forged, STATE_FILE_JSON)).ok());
}

// Every row from `from_id` on sealed again, and the head signed again, with another key: a
// whole forged chain that only the installation's own key tells apart.
void reseal_with_another_key(std::int64_t from_id) {
    const std::string seed = *ed25519_new_seed();
    SQLite::Database db = raw_db();
    SQLite::Statement prev(db, "SELECT event_hash FROM events WHERE id = ?");
    prev.bind(1, from_id - 1);
    std::string tail = prev.executeStep() ? prev.getColumn(0).getString() : "";
    std::vector<std::tuple<std::int64_t, std::string, std::string, std::string>> sealed;
    SQLite::Statement rows(db,
                           "SELECT id, timestamp, type, domain, category, client_ip, details, seq "
                           "FROM events WHERE id >= ? ORDER BY id");
    rows.bind(1, from_id);
    std::int64_t seq = 0;
    while (rows.executeStep()) {
        const std::string message = canonical(
            rows.getColumn(1).getDouble(), rows.getColumn(2).getString(), "forged.example",
            rows.getColumn(4).getString(), rows.getColumn(5).getString(),
            *parse_json(rows.getColumn(6).getString()), tail);
        sealed.emplace_back(rows.getColumn(0).getInt64(), tail, digest(message),
                            base64url_encode(*ed25519_sign(seed, message), false));
        tail = std::get<2>(sealed.back());
        seq = rows.getColumn(7).getInt64();
    }
    for (const auto& [id, prev_hash, hash, sig] : sealed) {
        SQLite::Statement update(db,
                                 "UPDATE events SET domain = 'forged.example', prev_hash = ?, "
                                 "event_hash = ?, sig = ? WHERE id = ?");
        update.bind(1, prev_hash);
        update.bind(2, hash);
        update.bind(3, sig);
        update.bind(4, id);
        update.exec();
    }
    Json head = load_head();
    head["seq"] = seq;
    head["hash"] = tail;
    head["pub"] = base64url_encode(*ed25519_public_of(seed), false);
    head["sig"] = base64url_encode(
        *ed25519_sign(seed,
                      head_message(seq, tail, head["genesis"].get<std::string>(), head_base(head))),
        false);
    ASSERT_TRUE(write_file_atomic(head_path(), write_json(head, STATE_FILE_JSON)).ok());
}

void cut_db_file_to(std::uintmax_t size) { std::filesystem::resize_file(test::events_db(), size); }

void remove_db_files() {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(test::events_db().string() + suffix);
    }
}

// A store over whatever the data folder holds, kept even when its database cannot be opened.
std::unique_ptr<EventStore> start_store() {
    auto store = std::make_unique<EventStore>(3650, 3600.0, 2000);
    store->connect().get();
    return store;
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
// verdict, which the seal shows from then on, and warns only when the log reads broken. Rows
// missing from the front or the whole table emptied under a head that names them read broken
// too; a database that cannot be opened reads broken, never empty.
TEST(EventSeal, TheFullCheckJudgesEveryRowAndWarnsOnlyWhenBroken) {
    test::FakeClock clock(START);
    const std::string unreadable = "[ERROR] event_store: Could not open event store";
    const struct {
        const char* name;
        std::function<void()> tamper;
        const char* status;
        std::int64_t first_bad_seq;
        bool opens = true;
    } cases[] = {
        {"clean log", [] {}, "sealed", 0},
        {"fresh log", test::remove_log_files, "empty", 0},
        {"genuine legacy prefix", [] { sql("UPDATE events SET sig = '' WHERE id <= 5"); },
         "unsigned", 0},
        {"edit a middle row", [] { sql("UPDATE events SET domain = 'x.example' WHERE id = 10"); },
         "broken", 10},
        {"edit the newest row",
         [] { sql("UPDATE events SET details = '{\"n\": 1}' WHERE id = 100"); }, "broken", 100},
        {"delete a middle row", [] { sql("DELETE FROM events WHERE id = 10"); }, "broken", 11},
        {"swap two rows",
         [] {
             sql("UPDATE events SET id = -10 WHERE id = 10");
             sql("UPDATE events SET id = 10 WHERE id = 11");
             sql("UPDATE events SET id = 11 WHERE id = -10");
         },
         "broken", 11},
        {"re-seal the rows and the head with another key", [] { reseal_with_another_key(10); },
         "broken", 10},
        {"delete the newest ten rows", [] { sql("DELETE FROM events WHERE id > 90"); }, "broken",
         91},
        {"delete the oldest ten rows", [] { sql("DELETE FROM events WHERE id <= 10"); }, "broken",
         1},
        {"delete every row but the newest", [] { sql("DELETE FROM events WHERE id < 100"); },
         "broken", 1},
        {"delete every row", [] { sql("DELETE FROM events"); }, "broken", 1},
        {"cut the database file to nothing", [] { cut_db_file_to(0); }, "broken", 1},
        {"remove the database file", remove_db_files, "broken", 1},
        {"cut the database file in half", [] { cut_db_file_to(2000); }, "broken", 0, false},
        {"delete the head", [] { std::filesystem::remove(head_path()); }, "broken", 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_clean_log(clock, 100);
        c.tamper();
        test::LogCapture log;
        auto store = start_store();
        EXPECT_EQ(log.contains(unreadable), !c.opens) << log.text();
        EXPECT_EQ(store->last_full_check().has_value(), !c.opens);
        const SealStatus full = store->check_whole_chain().get();
        EXPECT_EQ(full.status, c.status);
        EXPECT_EQ(full.first_bad_seq, c.first_bad_seq);
        const std::optional<SealStatus> kept = store->last_full_check();
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->status, c.status);
        // What the seal shows: the whole log's verdict, with where it broke.
        const Json shown = store->seal_status().get().to_json();
        EXPECT_EQ(shown["status"], c.status);
        if (c.first_bad_seq > 0) {
            EXPECT_EQ(shown["from_seq"], c.first_bad_seq);
            EXPECT_EQ(shown["line"], "Hang on. This list was changed outside Kiv, from line " +
                                         std::to_string(c.first_bad_seq) + " on.");
        } else {
            EXPECT_FALSE(shown.contains("from_seq"));
        }
        if (!c.opens) {
            EXPECT_EQ(shown["line"],
                      "Hang on. Kiv could not open this list. Its file is damaged or was "
                      "replaced.");
        }
        const std::string warning = "[WARNING] event_store: Event log reads broken from seq " +
                                    std::to_string(c.first_bad_seq);
        if (std::string(c.status) == "broken" && c.opens) {
            EXPECT_TRUE(log.contains(warning)) << log.text();
        } else {
            EXPECT_FALSE(log.contains("[WARNING]")) << log.text();
        }
        store->close().get();
    }
}

// Rotation and the row budget delete the oldest links and record the newest one deleted in the
// head: the shorter log reads sealed at once and after a restart, and one row more cut from its
// front still reads broken.
TEST(EventSeal, RotationAndTheRowBudgetKeepTheLogSealed) {
    test::FakeClock clock(START);
    const struct {
        const char* name;
        int retention_days;
        std::int64_t max_rows;
        double rotate_at;
        std::int64_t base_seq;  // the newest link deleted
    } cases[] = {
        {"retention", 1, MAX_STORED_ROWS, START + 86400 + 40.5, 40},
        {"budget", 3650, 50, START + 200, 55},  // past 50 rows, down to nine tenths: 45 kept
        {"both", 1, 50, START + 86400 + 70.5, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_clean_log(clock, 100);
        clock.set(c.rotate_at);
        {
            EventStore store(c.retention_days, 3600.0, 2000, MAX_ROWS_PER_SECOND, c.max_rows);
            ASSERT_TRUE(store.connect().get());
            EXPECT_EQ(scalar("SELECT MIN(seq) FROM events"), c.base_seq + 1);
            EXPECT_EQ(load_head()["base_seq"], c.base_seq);
            EXPECT_EQ(store.check_whole_chain().get().status, "sealed");
            // The budget holds while rows come in, and each rotation moves the base on.
            for (int i = 0; i < 20; ++i)
                store.offer("dns_block", "new.example", "tracker", "", Json{{"i", i}});
            store.flush().get();
            EXPECT_LE(scalar("SELECT COUNT(*) FROM events"), c.max_rows);
            EXPECT_EQ(load_head()["base_seq"], scalar("SELECT MIN(seq) FROM events") - 1);
            EXPECT_EQ(store.check_whole_chain().get().status, "sealed");
            store.close().get();
        }
        {
            auto store = open_store(3650);
            EXPECT_EQ(store->check_whole_chain().get().status, "sealed");
            EXPECT_EQ(store->seal_status().get().status, "sealed");
            store->close().get();
        }
        const long long oldest = scalar("SELECT MIN(id) FROM events");
        sql("DELETE FROM events WHERE id = " + std::to_string(oldest));
        auto store = open_store(3650);
        const SealStatus cut = store->check_whole_chain().get();
        EXPECT_EQ(cut.status, "broken");
        EXPECT_EQ(cut.first_bad_seq, scalar("SELECT MIN(seq) FROM events") - 1);
    }
}

// A row stored after an old one but stamped earlier goes with it, so rotation never opens a gap
// inside the chain.
TEST(EventSeal, RotationCutsTheChainOnlyAtItsFront) {
    test::FakeClock clock(START);
    test::remove_log_files();
    {
        auto store = open_store(3650);
        for (const double at : {START + 10, START + 5, START + 20, START + 30}) {
            clock.set(at);
            store->offer("dns_block", "host.example", "tracker", "", Json{{"at", at}});
        }
        store->close().get();
    }
    clock.set(START + 86400 + 7);  // only the row stamped START + 5 is past a day
    auto store = open_store(1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM events"), 2);
    EXPECT_EQ(store->check_whole_chain().get().status, "sealed");
}

// A head written before the base was signed still verifies; the rows it finds are taken as the
// chain's front once, and the head is written anew with that base.
TEST(EventSeal, AnOlderHeadIsReadAndGivenItsBase) {
    test::FakeClock clock(START);
    write_clean_log(clock, 30);
    sql("DELETE FROM events WHERE id <= 10");  // rotated away while heads named no base
    const Json head = load_head();
    const std::int64_t seq = head["seq"].get<std::int64_t>();
    const std::string hash = head["hash"].get<std::string>();
    const std::string genesis = head["genesis"].get<std::string>();
    const Result<Signature> signature = sign(head_message(seq, hash, genesis));
    ASSERT_TRUE(signature.ok());
    const Json older{{"v", 1},
                     {"seq", seq},
                     {"hash", hash},
                     {"genesis", genesis},
                     {"pub", signature.value.public_text},
                     {"sig", signature.value.sig}};
    EXPECT_TRUE(verify_head(older));
    ASSERT_TRUE(write_file_atomic(head_path(), write_json(older, STATE_FILE_JSON)).ok());
    {
        auto store = open_store(3650);
        EXPECT_EQ(store->check_whole_chain().get().status, "sealed");
        store->close().get();
    }
    EXPECT_EQ(load_head()["v"], HEAD_VERSION);
    EXPECT_EQ(load_head()["base_seq"], 10);
    sql("DELETE FROM events WHERE id = 11");
    auto store = open_store(3650);
    EXPECT_EQ(store->check_whole_chain().get().first_bad_seq, 11);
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
