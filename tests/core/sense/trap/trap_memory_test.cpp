// The trap memory over a real SQLite file in the test's data folder, on the test's clock.
#include "core/sense/trap/trap_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/persist/event_store.h"
#include "core/persist/learn_log.h"
#include "support/fake_clock.h"
#include "support/test_data.h"

namespace kiv::sense {
namespace {

namespace fs = std::filesystem;

// The memory's times and the fake clock count in seconds.
constexpr double DAY = 86400.0;

const TrapShape PAY_LOOKALIKE{.source = "visit", .ask = "pay", .why_place = "lookalike"};

fs::path db_file() { return test::data_dir() / "trap_memory.db"; }

// A second connection of the test's own, as the data-rights export opens one.
int64_t count_rows(const std::string& table, const std::string& where = "1") {
    // Opening read-only does not create a file, so some call into the trap memory has to come
    // first. The table and condition are pasted into the SQL as they are, so pass only fixed text;
    // the default condition "1" counts every row.
    SQLite::Database db(db_file().string(), SQLite::OPEN_READONLY);
    return db.execAndGet("SELECT COUNT(*) FROM " + table + " WHERE " + where).getInt64();
}

// Trains with backed set to true. The check is an EXPECT because ASSERT macros cannot be used in a
// function that returns a value, so a failed call is reported and the test carries on with
// whatever value the result holds.
TrainResult trained(std::string_view host, const TrapShape& shape, std::string_view ip = {},
                    std::string_view decision = "check") {
    const Result<TrainResult> result = train(host, shape, decision, true, ip);
    EXPECT_TRUE(result.ok()) << result.status.text();
    return result.value;
}

bool recalled(const TrapShape& probe) {
    const Result<bool> result = recall_shape(probe);
    EXPECT_TRUE(result.ok()) << result.status.text();
    return result.value;
}

bool ip_recalled(std::string_view host, std::string_view ip) {
    const Result<bool> result = recall_ip(host, ip);
    EXPECT_TRUE(result.ok()) << result.status.text();
    return result.value;
}

// Each number gives a shape of its own under its own key, for example ask:pay|audience:brand28 for
// 28. The tests use it to fill the shape table with rows that do not merge.
TrapShape numbered(int i) {
    return TrapShape{.ask = "pay", .audience = "brand" + std::to_string(i)};
}

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TrapMemory, RefusesWhatIsNotABackedLookAndStoresNothing) {
    test::FakeClock clock;
    // This sets up the "forgotten" case and also creates the database, which count_rows needs
    // below even when every training is refused.
    ASSERT_TRUE(forget_host("fine.example").ok());
    struct Case {
        const char* name;
        std::string host;
        TrapShape shape;
        std::string decision;
        bool backed;
    };
    const std::vector<Case> cases = {
        {"walk", "a.example", PAY_LOOKALIKE, "walk", true},
        {"not backed", "a.example", PAY_LOOKALIKE, "check", false},
        {"forgotten", "WWW.Fine.Example.", PAY_LOOKALIKE, "check", true},
        {"empty host", "  ", PAY_LOOKALIKE, "check", true},
        {"no plain field", "a.example",
         TrapShape{.source = "could_not_see", .ask = "", .hide = "tracker_outs"}, "check", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An address goes along with every refused look, so the trap_ip count below shows that a
        // refusal stores no address either.
        const Result<TrainResult> result = train(c.host, c.shape, c.decision, c.backed, "1.2.3.4");
        // A refusal is an ordinary answer, not an error: the status is ok and only trained is
        // false.
        ASSERT_TRUE(result.ok());
        EXPECT_FALSE(result.value.trained);
        EXPECT_FALSE(result.value.new_shape);
    }
    EXPECT_EQ(count_rows("trap_obs"), 0);
    EXPECT_EQ(count_rows("trap_ip"), 0);
    EXPECT_EQ(count_rows("trap_shapes"), 2);  // the clone seeds
}

TEST(TrapMemory, TheFirstTrainingOfAShapeIsNewAndWritesOneLearnNote) {
    test::FakeClock clock;
    // The learn note goes to whichever event store is bound, so the store has to be connected and
    // bound before the first training.
    auto store = std::make_shared<persist::EventStore>(14, 3600.0);
    ASSERT_TRUE(store->connect().get());
    persist::bind(store);

    const TrainResult first = trained(" WWW.Shop.Example. ", PAY_LOOKALIKE, "1.2.3.4");
    EXPECT_TRUE(first.trained);
    EXPECT_TRUE(first.new_shape);
    EXPECT_EQ(first.hits, 1);
    EXPECT_EQ(first.host, "shop.example");
    // The key lists the fields by name, whatever their order in the struct, and leaves out the
    // host.
    EXPECT_EQ(first.shape_key, "ask:pay|source:visit|why_place:lookalike");
    EXPECT_EQ(first.fields, PAY_LOOKALIKE);

    // After 29 days the shape still counts as known, so a second host only raises its hits to 2.
    clock.advance(29 * DAY);
    const TrainResult again = trained("other.example", PAY_LOOKALIKE);
    EXPECT_FALSE(again.new_shape);
    EXPECT_EQ(again.hits, 2);

    // Flush first, so that a note still waiting to be written is counted. A single row then proves
    // that the second training wrote none.
    store->flush().get();
    const std::vector<persist::EventRow> rows = store->get_recent_activities().get();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].domain, "shop.example");
    EXPECT_EQ(rows[0].details["kind"], "rush_shape");
    EXPECT_EQ(rows[0].details["shape"], first.shape_key);
    // Unbind before closing, so that nothing later is sent to a closed store.
    persist::bind(nullptr);
    store->close().get();

    SQLite::Database db(db_file().string(), SQLite::OPEN_READONLY);
    // The stored look keeps the struct's field order, with source first, unlike the key, which
    // starts with ask.
    EXPECT_EQ(db.execAndGet("SELECT look FROM trap_obs WHERE host = 'shop.example'").getString(),
              R"({"source": "visit", "ask": "pay", "why_place": "lookalike"})");
}

TEST(TrapMemory, AShapeLearnedOnOneHostIsRecalledForAnotherExactlyAndAsASubset) {
    test::FakeClock clock;
    trained("shop.example", PAY_LOOKALIKE);
    EXPECT_TRUE(recalled(PAY_LOOKALIKE));  // the host is never part of the shape

    // Adds the shape of audience "brand" with place "lookalike" beside the trained one.
    ASSERT_TRUE(seed_fire_drill("link").ok());
    struct Case {
        const char* name;
        TrapShape probe;
        bool recalled;
    };
    // A stored shape is recalled when the probe has all its fields with equal values; further
    // fields in the probe do no harm. The clone seed ask:pay|why_place:clone is found in a look
    // that also has a source. It does not work the other way round: a probe of source and ask
    // alone lacks the why_place of the trained shape and is not recalled.
    const std::vector<Case> cases = {
        {"clone seed within a larger look",
         TrapShape{.source = "visit", .ask = "pay", .why_place = "clone"}, true},
        {"trained shape within a larger look",
         TrapShape{.source = "visit", .ask = "pay", .audience = "Bank", .why_place = "lookalike"},
         true},
        {"link seed lacks the probe's audience", TrapShape{.why_place = "lookalike"}, false},
        {"one core field in common", TrapShape{.source = "visit", .ask = "pay"}, false},
        {"a field of the shape differs",
         TrapShape{.source = "tab", .ask = "pay", .why_place = "lookalike"}, false},
        {"empty probe", TrapShape{.status = "could_not_see"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recalled(c.probe), c.recalled);
    }
}

TEST(TrapMemory, ShapesAndAddressesCountForThirtyDaysAndAReturningShapeIsNewAgain) {
    test::FakeClock clock;
    trained("shop.example", PAY_LOOKALIKE, "1.2.3.4");
    // The limit is inclusive: at exactly thirty days both still count, and one second later
    // neither does.
    clock.advance(30 * DAY);
    EXPECT_TRUE(recalled(PAY_LOOKALIKE));
    // The spaces around the address are trimmed before it is looked up.
    EXPECT_TRUE(ip_recalled("shop.example", " 1.2.3.4 "));

    clock.advance(1);
    EXPECT_FALSE(recalled(PAY_LOOKALIKE));
    EXPECT_FALSE(ip_recalled("shop.example", "1.2.3.4"));
    const Result<ShapesWatched> watched = shapes_watching();
    ASSERT_TRUE(watched.ok());
    EXPECT_EQ(watched.value.shapes_known, 0);  // the clone seeds are as old

    const TrainResult back = trained("shop.example", PAY_LOOKALIKE);
    // Newness goes by age, not by whether a row exists. The expired row was still in the table, so
    // its count goes on from 1 to 2 although the shape is announced as new.
    EXPECT_TRUE(back.new_shape);
    EXPECT_EQ(back.hits, 2);
}

TEST(TrapMemory, AnAddressIsRecalledOnlyForTheHostTrainedOnIt) {
    test::FakeClock clock;
    trained("bad.example", PAY_LOOKALIKE, "203.0.113.7");
    EXPECT_TRUE(ip_recalled("www.bad.example", "203.0.113.7"));
    // A content network serves unrelated sites from one address.
    EXPECT_FALSE(ip_recalled("news.example", "203.0.113.7"));
    EXPECT_FALSE(ip_recalled("bad.example", "203.0.113.8"));
    // A blank host or address is answered with false and an ok status, not with an error.
    EXPECT_FALSE(ip_recalled("", "203.0.113.7"));
    EXPECT_FALSE(ip_recalled("bad.example", "  "));
}

TEST(TrapMemory, TheCapsTrimTheOldestRows) {
    test::FakeClock clock;
    // Observations: one host and address each, one shape shared by all.
    for (std::size_t i = 0; i < TRAP_MAX_OBS; ++i) {
        // Every row needs its own time, or it would be undefined which one is the oldest and has
        // to go.
        clock.advance(1);
        // Splitting the number at 250 keeps both parts within a valid address: 1999 becomes
        // 10.0.7.249.
        trained("h" + std::to_string(i) + ".example", PAY_LOOKALIKE,
                "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    }
    EXPECT_EQ(count_rows("trap_obs"), 2000);
    // Addresses have a smaller cap than observations. Of h0 to h1999 the newest 800 stay, so h1200
    // is the oldest one kept and h1199 the last one dropped.
    EXPECT_EQ(count_rows("trap_ip"), 800);
    EXPECT_EQ(count_rows("trap_ip", "host = 'h1199.example'"), 0);
    EXPECT_EQ(count_rows("trap_ip", "host = 'h1200.example'"), 1);
    clock.advance(1);
    // One observation over the cap pushes out exactly one row, h0. No address is passed, so
    // trap_ip is not touched.
    trained("newest.example", PAY_LOOKALIKE);
    EXPECT_EQ(count_rows("trap_obs"), 2000);
    EXPECT_EQ(count_rows("trap_obs", "host = 'h0.example'"), 0);
    EXPECT_EQ(count_rows("trap_obs", "host = 'h1.example'"), 1);

    // Shapes: the two clone seeds and the shared shape, then new ones up to the cap. The seeds
    // are the oldest, so the next new shape pushes out the first of them.
    for (int i = 0; i < 497; ++i) {
        clock.advance(1);
        trained("s.example", numbered(i));
    }
    EXPECT_EQ(count_rows("trap_shapes"), 500);
    // Recalling a shape does not renew its time. This seed is recalled here and is still the one
    // dropped by the next new shape.
    EXPECT_TRUE(recalled(TrapShape{.ask = "pay", .why_place = "clone"}));
    clock.advance(1);
    trained("s.example", numbered(497));
    EXPECT_EQ(count_rows("trap_shapes"), 500);
    EXPECT_EQ(count_rows("trap_shapes", "shape_key = 'ask:pay|why_place:clone'"), 0);
    EXPECT_EQ(count_rows("trap_shapes", "shape_key = 'how:clipboard|why_place:clone'"), 1);
}

TEST(TrapMemory, ARepeatedObservationOnlyRenewsItsRow) {
    test::FakeClock clock;
    for (int i = 0; i < 50; ++i) {
        clock.advance(1);
        trained("flood.example", PAY_LOOKALIKE, "1.2.3.4");
    }
    // An observation is told apart by its decision too, so "starve" gets a second row while the
    // fifty "check" trainings share one. The address row is shared by both.
    trained("flood.example", PAY_LOOKALIKE, "1.2.3.4", "starve");
    EXPECT_EQ(count_rows("trap_obs"), 2);
    EXPECT_EQ(count_rows("trap_ip"), 1);
    SQLite::Database db(db_file().string(), SQLite::OPEN_READONLY);
    // The clock has not moved since the fiftieth training, so the row must carry the time of the
    // last repeat and not of the first.
    EXPECT_EQ(db.execAndGet("SELECT at FROM trap_obs WHERE decision = 'check'").getDouble(),
              clock.now());
    // The shape counts every training, repeated or not: 50 with "check", 1 with "starve" and this
    // one make 52.
    EXPECT_EQ(trained("flood.example", PAY_LOOKALIKE).hits, 52);
}

TEST(TrapMemory, ShapesThatDifferOnlyFarIntoALongKeyKeepTheirOwnRows) {
    test::FakeClock clock;
    // The two audiences differ only in their 301st character. If long keys were simply cut, both
    // shapes would land on one row and the second would not be new.
    const std::string title(300, 't');
    const TrainResult one = trained("a.example", TrapShape{.ask = "pay", .audience = title + "1"});
    const TrainResult other =
        trained("b.example", TrapShape{.ask = "pay", .audience = title + "2"});
    EXPECT_TRUE(one.new_shape);
    EXPECT_TRUE(other.new_shape);
    EXPECT_NE(one.shape_key, other.shape_key);
    // Two clone seeds and the two long shapes.
    EXPECT_EQ(count_rows("trap_shapes"), 4);
}

TEST(TrapMemory, ForgettingAHostRemovesOnlyTheShapesItAloneTrained) {
    test::FakeClock clock;
    const TrapShape shared{.ask = "download", .audience = "Shop", .why_place = "lookalike"};
    const TrapShape alone{.how = "shortener", .ask = "pay"};
    // The same shape as a clone seed, so this training raises the hits of an existing row instead
    // of adding one.
    const TrapShape clone_seed{.ask = "pay", .why_place = "clone"};
    trained("bad.example", shared, "1.2.3.4");
    trained("bad.example", alone, "1.2.3.5");
    trained("bad.example", clone_seed);
    trained("other.example", shared, "1.2.3.4");

    ASSERT_TRUE(forget_host("WWW.BAD.EXAMPLE").ok());
    EXPECT_TRUE(recalled(shared));      // other.example trained it too
    EXPECT_TRUE(recalled(clone_seed));  // a seed trained it too
    // No other host and no seed trained this shape, so it goes with its host.
    EXPECT_FALSE(recalled(alone));
    EXPECT_TRUE(is_forgotten("bad.example").value);
    EXPECT_FALSE(is_forgotten("other.example").value);
    EXPECT_FALSE(is_forgotten("").value);
    EXPECT_EQ(count_rows("trap_obs", "host = 'bad.example'"), 0);
    EXPECT_EQ(count_rows("trap_ip", "host = 'bad.example'"), 0);
    // Addresses are stored per host, so the row other.example has for the shared address survives.
    EXPECT_TRUE(ip_recalled("other.example", "1.2.3.4"));
    // Forgetting also bars the host from later training: the call succeeds but stores nothing.
    EXPECT_FALSE(trained("bad.example", alone).trained);

    // With its last trainer forgotten, the shared shape goes as well.
    ASSERT_TRUE(forget_host("other.example").ok());
    EXPECT_FALSE(recalled(shared));
}

TEST(TrapMemory, AShapeWhoseOtherTrainerWasTrimmedAwayOutlivesForgetting) {
    test::FakeClock clock;
    const TrapShape shape{.how = "deep_hops", .ask = "pay"};
    trained("early.example", shape);
    // As many newer observations as the table holds push out the one from early.example, while the
    // shape it trained stays in trap_shapes.
    for (std::size_t i = 0; i < TRAP_MAX_OBS; ++i) {
        clock.advance(1);
        trained("h" + std::to_string(i) + ".example", PAY_LOOKALIKE);
    }
    EXPECT_EQ(count_rows("trap_obs", "host = 'early.example'"), 0);
    // The shape has now been trained twice but has one observation left. Finding no other host in
    // trap_obs therefore does not prove that late.example was its only trainer, and forgetting
    // must leave the shape alone.
    trained("late.example", shape);
    ASSERT_TRUE(forget_host("late.example").ok());
    EXPECT_TRUE(recalled(shape));
}

TEST(TrapMemory, WatchedShapesAreClampedAndUnreadableRowsShowEmpty) {
    test::FakeClock clock;
    for (int i = 0; i < 30; ++i) {
        // Distinct times fix the order of the list, newest first: numbered(29), then numbered(28),
        // and so on.
        clock.advance(1);
        trained("s.example", numbered(i));
    }
    {
        // The pattern matches only the newest shape. The block closes this writing connection
        // before the memory is asked again.
        SQLite::Database db(db_file().string(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE trap_shapes SET fields = 'not json' WHERE shape_key LIKE '%brand29'");
    }
    // Pairs of requested limit and rows returned: 0 stands for the default of 8, a negative limit
    // becomes 1, 5 is taken as it is and 99 is cut to 24. The count of known shapes stays 32
    // throughout, the 30 trained here and two seeds.
    const std::vector<std::pair<int, std::size_t>> limits = {{0, 8}, {-3, 1}, {5, 5}, {99, 24}};
    for (const auto& [limit, rows] : limits) {
        SCOPED_TRACE(limit);
        const Result<ShapesWatched> watched = shapes_watching(limit);
        ASSERT_TRUE(watched.ok());
        EXPECT_EQ(watched.value.shapes_known, 32);
        EXPECT_EQ(watched.value.recent.size(), rows);
        // The damaged row keeps its place and time in the list; only its fields come back empty.
        EXPECT_TRUE(watched.value.recent[0].fields.empty());
        EXPECT_EQ(watched.value.recent[0].at, clock.now());
    }
    const Result<ShapesWatched> watched = shapes_watching(2);
    EXPECT_EQ(watched.value.recent[1].fields, numbered(28));
    EXPECT_EQ(watched.value.recent[1].hits, 1);
    EXPECT_EQ(watched.value.to_json()["recent"][1]["fields"], numbered(28).to_json());
    // An unreadable row is passed over by recall; the key alone still recalls it exactly.
    EXPECT_TRUE(recalled(numbered(29)));
    // The extra source rules out an exact key match, so recall would have to read the stored
    // fields, and those are unreadable.
    EXPECT_FALSE(recalled(TrapShape{.source = "visit", .ask = "pay", .audience = "brand29"}));
}

TEST(TrapMemory, PracticePacksSeedTheirShape) {
    test::FakeClock clock;
    // The pack name is trimmed and its case ignored. An empty or unknown name is not an error.
    ASSERT_TRUE(seed_fire_drill(" GIFT ").ok());
    ASSERT_TRUE(seed_fire_drill("").ok());
    ASSERT_TRUE(seed_fire_drill("unknown").ok());
    // Three rows are the two clone seeds and one more, so the three calls add a single shape. Its
    // hits of 2 show that two of them landed on it.
    EXPECT_EQ(count_rows("trap_shapes"), 3);
    SQLite::Database db(db_file().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(
        db.execAndGet("SELECT hits FROM trap_shapes WHERE shape_key = 'ask:pay|how:clipboard'")
            .getInt(),
        2);
    ASSERT_TRUE(seed_fire_drill("download").ok());
    EXPECT_TRUE(recalled(TrapShape{.source = "process", .how = "process", .ask = "program"}));
}

TEST(TrapMemory, PurgeErasesEveryRowAndLeavesNothingInTheLogFiles) {
    test::FakeClock clock;
    trained("secret-bank-lookalike.example", PAY_LOOKALIKE, "198.51.100.1");
    ASSERT_TRUE(forget_host("secret-forgotten.example").ok());
    // The log has to exist before the purge, or its size of zero afterwards would prove nothing.
    ASSERT_TRUE(fs::exists(db_file().string() + "-wal"));

    purge_all();
    for (const char* table : {"trap_obs", "trap_shapes", "trap_ip", "trap_forgot"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count_rows(table), 0);
    }
    // The log file stays in place but is cut to nothing, because a write-ahead log can still hold
    // rows that are already deleted from the tables.
    EXPECT_EQ(fs::file_size(db_file().string() + "-wal"), 0u);
    for (const std::string suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        // Counting rows cannot show this: SQLite may leave the bytes of deleted rows in free
        // space. Both host names start with "secret-", so one search of the raw bytes covers the
        // observation and the forgotten host.
        const std::string bytes = file_bytes(db_file().string() + suffix);
        EXPECT_EQ(bytes.find("secret-"), std::string::npos);
    }
    // The seeds come back only with the next process.
    trained("later.example", PAY_LOOKALIKE);
    EXPECT_EQ(count_rows("trap_shapes"), 1);
}

TEST(TrapMemory, PurgeDeletesADamagedDatabaseWithItsLogFiles) {
    test::FakeClock clock;
    // No call has reached the trap memory yet, so the test has to create the folder itself.
    fs::create_directories(test::data_dir());
    for (const std::string suffix : {"", "-wal", "-shm"}) {
        std::ofstream out(db_file().string() + suffix, std::ios::binary);
        out << std::string(8192, 'x');
    }
    // A file that is no database makes recall return a failed status; the damaged files are not
    // replaced until the purge.
    EXPECT_FALSE(recall_shape(PAY_LOOKALIKE).ok());

    // A readable database is emptied in place, as in the test above. One that cannot be opened is
    // deleted together with its log files.
    purge_all();
    for (const std::string suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        EXPECT_FALSE(fs::exists(db_file().string() + suffix));
    }
    // The same process can go on: the next training creates a new database.
    EXPECT_TRUE(trained("shop.example", PAY_LOOKALIKE).trained);
}

TEST(TrapMemory, AnOlderFileWithAnEnvelopeColumnIsUpgraded) {
    test::FakeClock clock;
    fs::create_directories(test::data_dir());
    {
        // The old file has to be in place before the first call into the memory, which is when it
        // is opened and upgraded.
        SQLite::Database db(db_file().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // The old observations have an envelope column and neither look nor shape_key. The times
        // have to count as recent on the fake clock, or the recalls below would fail on age alone.
        db.exec(
            "CREATE TABLE trap_obs (id INTEGER PRIMARY KEY AUTOINCREMENT, at REAL NOT NULL, "
            "host TEXT NOT NULL, decision TEXT NOT NULL, backed INTEGER NOT NULL, "
            "envelope TEXT NOT NULL);"
            "CREATE TABLE trap_shapes (shape_key TEXT PRIMARY KEY, fields TEXT NOT NULL, "
            "at REAL NOT NULL, hits INTEGER NOT NULL DEFAULT 1);"
            "INSERT INTO trap_obs (at, host, decision, backed, envelope) VALUES "
            "(1766345678, 'old.example', 'check', 1, '{\"how\": \"tab\", \"ask\": \"pay\"}');"
            "INSERT INTO trap_shapes VALUES ('ask:pay|how:tab', '{\"how\": \"tab\", \"ask\": "
            "\"pay\"}', 1766345678, 1);"
            "INSERT INTO trap_shapes VALUES ('ask:download|how:tab', '{\"how\": \"tab\", \"ask\": "
            "\"download\"}', 1766345678, 1);");
    }
    EXPECT_TRUE(recalled(TrapShape{.how = "tab", .ask = "pay"}));
    // The upgrade carries the envelope text over to look and works out the shape key from it, with
    // the fields sorted by name: how and ask become ask:pay|how:tab. Forgetting needs that key to
    // find the shape a host trained.
    EXPECT_EQ(count_rows("trap_obs", "look LIKE '%tab%' AND shape_key = 'ask:pay|how:tab'"), 1);

    // The shape the old host trained goes with it; one no stored observation trained stays.
    ASSERT_TRUE(forget_host("old.example").ok());
    EXPECT_FALSE(recalled(TrapShape{.how = "tab", .ask = "pay"}));
    EXPECT_TRUE(recalled(TrapShape{.how = "tab", .ask = "download"}));
}

TEST(TrapMemory, CallsFromManyThreadsAllLand) {
    test::FakeClock clock;
    std::vector<std::thread> threads;
    // The thread number is captured by value, because the loop changes t while the threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 25; ++i) {
                // Hosts differ across threads but the shapes are shared, so all four threads
                // compete to insert or raise the same 25 shape rows.
                const std::string host = "t" + std::to_string(t) + "-" + std::to_string(i);
                EXPECT_TRUE(train(host + ".example", numbered(i), "check", true, "1.1.1.1").ok());
                EXPECT_TRUE(recall_shape(numbered(i)).ok());
            }
        });
    // Every thread has to finish before the rows are counted, and before the fake clock goes out
    // of scope.
    for (std::thread& thread : threads) thread.join();
    // 4 threads with 25 hosts each make 100 observations. The 25 shared shapes and two clone seeds
    // make 27, so no shape was stored twice.
    EXPECT_EQ(count_rows("trap_obs"), 100);
    EXPECT_EQ(count_rows("trap_shapes"), 27);
}

}  // namespace
}  // namespace kiv::sense
