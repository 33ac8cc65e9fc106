// The running program over an event log changed while it was stopped: the start check warns
// where the log broke, and the dashboard's event list says so, with the line where it broke,
// even when the change lies far below the newest rows the list judges on its own.
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/json.h"
#include "core/persist/event_store.h"
#include "core/persist/secret_box.h"
#include "platform/port_probe.h"
#include "support/api_client.h"
#include "support/kiv_program.h"
#include "support/test_data.h"

namespace kiv {
namespace {

constexpr std::string_view READY =
    "Kiv is running. Tray is the product. Press Ctrl+C or Quit Kiv to stop.\n";
constexpr int SEEDED_ROWS = 200;  // more than the event list judges of the newest rows

std::filesystem::path events_db() { return test::data_dir() / "events.db"; }

void sql(const std::string& statement) {
    SQLite::Database db(events_db().string(), SQLite::OPEN_READWRITE);
    db.exec(statement);
}

// Sealed rows stamped now, so the program's retention keeps them.
void seed_log() {
    persist::EventStore store(14, 3600.0, 2000);
    ASSERT_TRUE(store.connect().get());
    for (int i = 1; i <= SEEDED_ROWS; ++i) {
        store.offer("dns_block", "host" + std::to_string(i) + ".example", "tracker", "",
                    Json{{"n", i}});
        if (i % 100 == 0) store.flush().get();
    }
    store.close().get();
}

// Starts the program and gives the seal its event list shows; stops it again.
Json shown_seal(const std::filesystem::path& program, int port, const std::string& start_line) {
    test::Program kiv(program, {});
    EXPECT_TRUE(kiv.read_until(std::string(READY))) << kiv.output();
    EXPECT_TRUE(kiv.read_until(start_line)) << kiv.output();
    test::ApiClient client(port);
    client.set_header("X-Kiv-Token", persist::read_api_token().value_or(""));
    const test::ApiAnswer answer = client.get("/api/events?limit=5");
    EXPECT_EQ(answer.status, 200) << answer.body;
    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
    const Json body = answer.json();
    const Json* seal = find_member(body, "seal");
    return seal != nullptr ? *seal : Json();
}

TEST(EventSealProgram, TheEventListShowsWhereAStoppedLogWasChanged) {
    const int port = platform::system_port(platform::PortProtocol::tcp);
    ASSERT_GT(port, 0);
    const std::filesystem::path program =
        test::program_with_settings("dashboard_port: " + std::to_string(port) + "\n");
    ASSERT_FALSE(program.empty());
    const struct {
        const char* name;
        std::function<void()> tamper;
        std::int64_t from_seq;
    } cases[] = {
        {"edit an old row", [] { sql("UPDATE events SET domain = 'x.example' WHERE seq = 3"); }, 3},
        {"delete every row", [] { sql("DELETE FROM events"); }, 1},
        {"delete every row but the newest",
         [] { sql("DELETE FROM events WHERE id < (SELECT MAX(id) FROM events)"); }, 1},
        {"remove the database file",
         [] {
             for (const char* suffix : {"", "-wal", "-shm"})
                 std::filesystem::remove(events_db().string() + suffix);
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"events.db", "events.db-wal", "events.db-shm", "log_head.json"})
            std::filesystem::remove(test::data_dir() / name);
        seed_log();
        const Json before = shown_seal(program, port, "[INFO] event_store: Event log checked: ");
        EXPECT_EQ(before["status"], "sealed") << before.dump();
        c.tamper();
        const Json after = shown_seal(
            program, port,
            "[WARNING] event_store: Event log reads broken from seq " + std::to_string(c.from_seq));
        EXPECT_EQ(after["status"], "broken") << after.dump();
        EXPECT_EQ(after["ok"], false);
        EXPECT_EQ(after["from_seq"], c.from_seq) << after.dump();
        EXPECT_EQ(after["line"], "Hang on. This list was changed outside Kiv, from line " +
                                     std::to_string(c.from_seq) + " on.");
    }
}

}  // namespace
}  // namespace kiv
