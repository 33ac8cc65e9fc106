// The running program under a flood of blocked names: one client asks listed names as fast as
// the DNS server answers for a while, some names once and some over and over. The event log must
// hold a bounded number of rows whose counts add up to every answered block, and the program's
// memory must not grow with the flood. The upstream is a dead loopback port; only listed names
// are asked, so nothing leaves the machine. The flood's length is load, not a timed assertion.
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/json.h"
#include "core/persist/event_store.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "platform/atomic_file.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"
#include "support/test_data.h"

namespace kiv {
namespace {
namespace asio = boost::asio;
using asio::ip::udp;

constexpr std::string_view SETTINGS =
    "block_page_port: 0\n"
    "upstream_doh: \"https://127.0.0.1:9/dns-query\"\n"
    "upstream_doh_fallbacks: [\"https://127.0.0.1:9/dns-query\"]\n";
constexpr std::string_view LISTENING = "(PAC on proxy port)\n";
constexpr std::string_view READY =
    "Kiv is running. Tray is the product. Press Ctrl+C or Quit Kiv to stop.\n";
constexpr std::string_view FLOOD_ZONE = "flood.test";

// Sanitizer builds keep freed memory in quarantine, so only the plain build can judge growth.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool MEMORY_IS_MEANINGFUL = false;
#else
constexpr bool MEMORY_IS_MEANINGFUL = true;
#endif

// Resident memory of a process in KiB, from its status file; 0 when unreadable.
long resident_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Keeps a window of queries in flight and sends the next as each answer comes back; a timer
// refills the window when datagrams are lost. One name in four is new, the rest cycle through
// a few hosts that repeat.
class Flooder {
public:
    explicit Flooder(int port)
        : socket_(io_, udp::v4()),
          server_(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
          refill_(io_) {}

    // Floods for `length`, and on a machine too busy to reach `answers` in that time on until
    // it does or `longest` has passed; gives the number of block answers received.
    long run(std::chrono::milliseconds length, long answers = 0,
             std::chrono::milliseconds longest = std::chrono::milliseconds(0)) {
        const auto now = std::chrono::steady_clock::now();
        deadline_ = now + length;
        longest_deadline_ = now + std::max(length, longest);
        answers_wanted_ = answers;
        receive();
        refill();
        io_.run();
        io_.restart();
        return answered_;
    }
    long sent() const { return sent_; }

private:
    static constexpr int WINDOW = 128;

    std::string next_name() {
        const long n = sent_++;
        if (n % 4 == 0) return "n" + std::to_string(n) + "." + std::string(FLOOD_ZONE);
        return "repeat" + std::to_string(n % 8) + "." + std::string(FLOOD_ZONE);
    }
    void send_one() {
        auto query = std::make_shared<std::string>(
            test::make_query(static_cast<std::uint16_t>(sent_), next_name()));
        socket_.async_send_to(asio::buffer(*query), server_,
                              [query](const boost::system::error_code&, std::size_t) {});
    }
    bool flooding() const {
        const auto now = std::chrono::steady_clock::now();
        return now < deadline_ || (answered_ < answers_wanted_ && now < longest_deadline_);
    }
    void receive() {
        socket_.async_receive_from(asio::buffer(buffer_), from_,
                                   [this](const boost::system::error_code& ec, std::size_t n) {
                                       if (ec) return;
                                       // A header with no error code: a block answer.
                                       if (n >= 12 && (buffer_[3] & 0x0F) == 0) ++answered_;
                                       // Past the deadline nothing re-arms: a completion
                                       // queued just before the cancel must not leave a
                                       // receive that nothing ends.
                                       if (!flooding()) return;
                                       send_one();
                                       receive();
                                   });
    }
    void refill() {
        if (!flooding()) {
            socket_.cancel();
            return;
        }
        for (int i = 0; i < WINDOW; ++i) send_one();
        refill_.expires_after(std::chrono::milliseconds(200));
        refill_.async_wait([this](const boost::system::error_code& ec) {
            if (!ec) refill();
        });
    }

    asio::io_context io_;
    udp::socket socket_;
    udp::endpoint server_;
    udp::endpoint from_;
    asio::steady_timer refill_;
    std::array<unsigned char, 1500> buffer_{};
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::steady_clock::time_point longest_deadline_;
    long answers_wanted_ = 0;
    long sent_ = 0;
    long answered_ = 0;
};

struct StoredBlocks {
    long rows = 0;
    long events = 0;  // the rows' counts added up
};

// The block rows and the summary rows of blocks that were not stored one by one, and the events
// they stand for.
StoredBlocks stored_flood_blocks() {
    StoredBlocks out;
    SQLite::Database db((test::data_dir() / "events.db").string(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db,
                            "SELECT COUNT(*), SUM(COALESCE(json_extract(details, '$.count'), 1)) "
                            "FROM events WHERE type IN ('dns_block', 'events_not_stored')");
    if (query.executeStep()) {
        out.rows = query.getColumn(0).getInt64();
        out.events = query.getColumn(1).getInt64();
    }
    return out;
}

TEST(EventFloodProgram, KeepsTheLogBoundedWithRightCountsAndMemoryFlat) {
    ASSERT_TRUE(make_private_dirs(trackers::blocklists_dir()));
    ASSERT_TRUE(write_file_atomic(trackers::custom_rules_path(),
                                  trackers::rule_file_text(trackers::CUSTOM_RULES_HEADER,
                                                           {std::string(FLOOD_ZONE)}))
                    .ok());
    const std::filesystem::path program = test::program_with_settings(SETTINGS);
    ASSERT_FALSE(program.empty());
    test::Program kiv(program, {});
    ASSERT_TRUE(kiv.read_until(std::string(LISTENING))) << kiv.output();
    ASSERT_TRUE(kiv.read_until(std::string(READY))) << kiv.output();
    const int port = trackers::load_bind_state().value("dns_port", 0);
    ASSERT_GT(port, 0) << kiv.output();

    Flooder flooder(port);
    const auto flood_start = std::chrono::steady_clock::now();
    // A short first flood brings every table and buffer of the road to its working size.
    flooder.run(std::chrono::seconds(2));
    const long before = resident_kib(kiv.pid());
    constexpr long ENOUGH = 10000;
    const long answered = flooder.run(std::chrono::seconds(10), ENOUGH, std::chrono::seconds(60));
    const long after = resident_kib(kiv.pid());
    ASSERT_GE(answered, ENOUGH) << "the flood hardly reached the server";

    kiv.signal(SIGTERM);
    ASSERT_EQ(kiv.exit_status(), 0) << kiv.output();
    const double writing_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - flood_start).count();
    const StoredBlocks stored = stored_flood_blocks();
    // Every block the server answered is stored or counted; an answer can be lost on the way
    // back, a question on the way there.
    EXPECT_GE(stored.events, answered);
    EXPECT_LE(stored.events, flooder.sent());
    // Distinct names come at a quarter of the rate, far above the store's row budget: one row
    // each would be tens of thousands. The budget bounds the rows whatever rate this machine
    // reached: a second admits so many first rows, each may end its window with one row of
    // repeats, and what was only counted ends it as one summary row.
    const double budget = (2.0 * persist::MAX_ROWS_PER_SECOND + 1) * (writing_seconds + 1);
    EXPECT_LE(stored.rows, static_cast<long>(budget))
        << stored.rows << " rows for " << answered << " blocks in " << writing_seconds << " s";
    if (MEMORY_IS_MEANINGFUL) {
        EXPECT_LT(after - before, 16 * 1024) << before << " KiB before, " << after << " after";
    }
}

}  // namespace
}  // namespace kiv
