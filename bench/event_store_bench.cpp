// Sealed appends through the event store (queue, hash, Ed25519 signature, one transaction, signed
// head) beside plain inserts of the same rows into the same schema in one transaction, and the
// activity search through a store of 10,000 rows. Run by hand; at exit prints both append rates
// per batch size and how many plain inserts one sealed append costs.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/logging.h"
#include "core/persist/event_store.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Rates {
    std::map<int, double> sealed;  // rows per second, by batch size
    std::map<int, double> plain;
    fs::path folder;

    ~Rates() {
        for (const auto& [batch, sealed_rate] : sealed) {
            const auto plain_rate = plain.find(batch);
            if (plain_rate == plain.end() || sealed_rate <= 0) continue;
            std::printf(
                "event store, batches of %d: sealed appends %.0f/s, plain inserts %.0f/s, ratio "
                "%.1f : 1\n",
                batch, sealed_rate, plain_rate->second, plain_rate->second / sealed_rate);
        }
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
};

Rates& rates() {
    static Rates instance;
    return instance;
}

// A private data folder for the store, set before anything reads KIV_DATA.
const fs::path& bench_folder() {
    static const fs::path folder = [] {
        fs::path path =
            fs::temp_directory_path() / ("kiv-bench-events-" + std::to_string(::getpid()));
        fs::create_directories(path);
        ::setenv("KIV_DATA", path.c_str(), 1);
        kiv::log::set_levels(kiv::log::Level::warning);
        rates().folder = path;
        return path;
    }();
    return folder;
}

const kiv::Json& details() {
    static const kiv::Json value{{"reason", "tracker_list"}, {"list", "easyprivacy"}, {"hits", 3}};
    return value;
}

void BM_SealedAppend(benchmark::State& state) {
    bench_folder();
    const int batch = static_cast<int>(state.range(0));
    // No rate cap, and a host per row so no row is a repeat: every offer is a sealed row.
    kiv::persist::EventStore store(3650, 3600.0, 100000, std::numeric_limits<int>::max());
    if (!store.connect().get()) {
        state.SkipWithError("could not open the event store");
        return;
    }
    store.purge_all_events().get();
    std::int64_t rows = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            store.offer("dns_block", "px" + std::to_string(rows + i) + ".tracker.example",
                        "tracker", "", details());
        store.flush().get();
        rows += batch;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    store.close().get();
    state.counters["rows_per_second"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    rates().sealed[batch] = static_cast<double>(rows) / seconds;
}

void BM_PlainInsert(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    const fs::path path = bench_folder() / "plain.db";
    fs::remove(path);
    SQLite::Database db(path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=NORMAL;", "PRAGMA busy_timeout=3000;",
          "PRAGMA temp_store=MEMORY;", "PRAGMA cache_size=-8000;"}) {
        db.exec(pragma);
    }
    db.exec(
        "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp REAL NOT NULL, type "
        "TEXT NOT NULL, "
        "domain TEXT NOT NULL, category TEXT NOT NULL, client_ip TEXT NOT NULL, details TEXT, seq "
        "INTEGER, "
        "prev_hash TEXT, event_hash TEXT, sig TEXT)");
    db.exec("CREATE INDEX idx_timestamp ON events(timestamp)");
    db.exec("CREATE INDEX idx_type ON events(type)");
    db.exec("CREATE INDEX idx_category ON events(category)");
    const std::string text = details().dump();
    std::int64_t rows = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        SQLite::Transaction transaction(db);
        SQLite::Statement insert(
            db,
            "INSERT INTO events (timestamp, type, domain, category, client_ip, details) "
            "VALUES (?, 'dns_block', 'px.tracker.example', 'tracker', 'local', ?)");
        for (int i = 0; i < batch; ++i) {
            insert.bind(1, 1766318400.0 + static_cast<double>(rows + i));
            insert.bind(2, text);
            insert.exec();
            insert.reset();
        }
        transaction.commit();
        rows += batch;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["rows_per_second"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    rates().plain[batch] = static_cast<double>(rows) / seconds;
}

// One search of the activity list through 10,000 stored rows: a needle that matches none of them
// (the whole store read, a chunk a step) and one that matches every row (a page of 100 found in
// the first chunk).
void BM_SearchTenThousandRows(benchmark::State& state) {
    bench_folder();
    kiv::persist::EventStore store(3650, 3600.0, 100000, std::numeric_limits<int>::max());
    if (!store.connect().get()) {
        state.SkipWithError("could not open the event store");
        return;
    }
    store.purge_all_events().get();
    for (int i = 0; i < 10000; ++i)
        store.offer("dns_block", "px" + std::to_string(i) + ".tracker.example", "tracker", "",
                    details());
    store.flush().get();
    const std::string needle = state.range(0) == 0 ? "zzqqxxvv" : "tracker";
    std::size_t found = 0;
    for (auto _ : state) found = store.search_activities({needle, 100}).get().size();
    store.close().get();
    state.counters["found"] = static_cast<double>(found);
}

}  // namespace

BENCHMARK(BM_SearchTenThousandRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SealedAppend)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainInsert)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond)->UseRealTime();
