// The real `kiv` program and the person's data rights: a blocked look-up reaches the export, the
// notice's acknowledgement and the retention hold across a restart, and an erase through the API
// leaves no event row while the log still verifies. The upstream is a dead loopback port and
// only a listed name is asked, so nothing leaves the machine. Every wait has a generous bound
// that only fails the test.
#include <array>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "common/json.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"

namespace kiv {
namespace {
namespace asio = boost::asio;
using asio::ip::udp;

constexpr std::string_view TRACKER = "doubleclick.net";

void ask_name(int port, std::string_view name) {
    asio::io_context io;
    udp::socket client(io, udp::v4());
    client.send_to(
        asio::buffer(test::make_query(7, name)),
        udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    std::array<char, 4096> buffer{};
    client.receive(asio::buffer(buffer));
}

// Polls the Trackers card (which writes what is queued) until it counts the block.
bool block_stored(test::ApiClient& client) {
    for (int i = 0; i < 400; ++i) {
        if (client.get("/api/trackers").json().value("today_hits", 0) >= 1) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void stop(test::Program& kiv) {
    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

TEST(ComplianceProgram, ExportTakesTheBlockAndEraseLeavesAVerifiedEmptyLog) {
    std::optional<test::StartedKiv> started = test::start_kiv();
    ASSERT_TRUE(started);
    test::ApiClient& client = *started->api;

    const Json fresh = client.get("/api/privacy").json();
    EXPECT_EQ(fresh["acknowledged"], false) << fresh.dump();
    EXPECT_EQ(fresh["compliance_summary"]["export_path"], "/api/compliance/export");
    const test::ApiAnswer acknowledged = client.post("/api/privacy/acknowledge", "");
    ASSERT_EQ(acknowledged.status, 200) << acknowledged.body;
    EXPECT_EQ(acknowledged.json()["acknowledged"], true);

    EXPECT_EQ(client.post("/api/compliance/retention", R"({"days": 366})").status, 422);
    const Json kept = client.post("/api/compliance/retention", R"({"days": 30})").json();
    EXPECT_EQ(kept["retention_days"], 30) << kept.dump();

    ask_name(started->dns_port, TRACKER);
    ASSERT_TRUE(block_stored(client)) << started->program->output();

    const test::ApiAnswer exported = client.get("/api/compliance/export");
    ASSERT_EQ(exported.status, 200) << exported.body;
    const std::string disposition = exported.header("Content-Disposition").value_or("");
    EXPECT_EQ(disposition.rfind("attachment; filename=\"kiv-local-export-", 0), 0u) << disposition;
    EXPECT_EQ(exported.body.find("_box\""), std::string::npos);
    const Json document = exported.json();
    bool listed = false;
    for (const Json& event : document["events"])
        listed = listed || event.value("domain", "") == TRACKER;
    EXPECT_TRUE(listed) << exported.body.substr(0, 2000);
    EXPECT_EQ(document["privacy"]["acknowledged"], true);

    const test::ApiAnswer refused =
        client.post("/api/compliance/erase", R"({"scope": "all", "confirm": "CLEAR it"})");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["detail"], "Type CLEAR to confirm erasure");
    const test::ApiAnswer erased =
        client.post("/api/compliance/erase", R"({"scope": "all", "confirm": " clear "})");
    ASSERT_EQ(erased.status, 200) << erased.body;
    EXPECT_EQ(erased.json()["ok"], true) << erased.body;
    EXPECT_GE(erased.json()["cleared"]["events"], 1) << erased.body;

    // Every row the first export held is gone; a row written since would be a new event.
    const double newest_before = document["events"][0].value("timestamp", 0.0);
    const Json after = client.get("/api/compliance/export").json();
    for (const Json& event : after["events"])
        EXPECT_GT(event.value("timestamp", 0.0), newest_before) << event.dump();
    EXPECT_EQ(after["log_seal"]["ok"], true) << after["log_seal"].dump();
    stop(*started->program);

    // A second start on the same data folder: the erase, the acknowledgement and the choice of
    // retention all held.
    std::optional<test::StartedKiv> again = test::start_kiv();
    ASSERT_TRUE(again);
    const Json privacy = again->api->get("/api/privacy").json();
    EXPECT_EQ(privacy["acknowledged"], true);
    EXPECT_EQ(privacy["retention_days"], 30);
    const Json restarted = again->api->get("/api/compliance/export").json();
    for (const Json& event : restarted["events"])
        EXPECT_GT(event.value("timestamp", 0.0), newest_before) << event.dump();
    EXPECT_EQ(restarted["log_seal"]["ok"], true);
    stop(*again->program);
}

}  // namespace
}  // namespace kiv
