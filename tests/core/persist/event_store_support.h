// Helpers for the event store tests: a store on the test's own data folder and a second, plain
// SQLite connection to the same file for reading and tampering.
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/persist/event_store.h"
#include "platform/atomic_file.h"
#include "support/fake_clock.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::test {

inline std::filesystem::path events_db() { return data_dir() / "events.db"; }

// 2025-12-21 12:00:00 UTC: the store tests' fake noon. They run with TZ=UTC (use_utc), so local
// midnight is 12 hours earlier.
inline constexpr double NOON = 1766318400.0;

inline void use_utc() {
    test::set_env("TZ", "UTC");
    ::tzset();
}

// A connected store; timers far apart so only the test flushes.
inline std::unique_ptr<persist::EventStore> open_store(int retention_days = 14,
                                                       std::size_t max_queue = 2000) {
    auto store = std::make_unique<persist::EventStore>(retention_days, 3600.0, max_queue);
    if (!store->connect().get()) return nullptr;
    return store;
}

inline SQLite::Database raw_db() {
    make_private_dirs(data_dir());
    SQLite::Database db(events_db().string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.setBusyTimeout(3000);
    return db;
}

inline long long scalar(const std::string& sql) {
    SQLite::Database db = raw_db();
    return db.execAndGet(sql).getInt64();
}

inline void remove_log_files() {
    std::error_code ec;
    for (const char* name : {"events.db", "events.db-wal", "events.db-shm", "log_head.json"}) {
        std::filesystem::remove(data_dir() / name, ec);
    }
}

inline constexpr double CLEAN_LOG_START = 1766318400.0;

// A fresh log of `rows` sealed rows (ids 1..rows, row i at CLEAN_LOG_START + i), written and
// closed.
inline void write_clean_log(FakeClock& clock, int rows) {
    remove_log_files();
    auto store = open_store(3650);
    for (int i = 1; i <= rows; ++i) {
        clock.set(CLEAN_LOG_START + i);
        store->offer("dns_block", "host" + std::to_string(i) + ".example", "tracker", "",
                     Json{{"n", i}});
    }
    store->close().get();
}

}  // namespace kiv::test
