// The real `kiv` program asking about a listed name that looks like a real site: a DNS question
// for it is let through and opens one ask, whose notice reaches the desktop (the recording
// stand-in's DATA/platform/desktop_notices.jsonl), whose card the pending route and the alert
// inbox list; a host under it that is no site stays starved. Continue through the API lets the
// whole registrable name load; Block on another name keeps it starved. At the stop the notifier
// is let go before the program ends. The upstream is a dead loopback port, so a name let through
// answers "server failure" and a starved one is answered by Kiv itself; every wait has a
// generous bound that only fails the test.
#include <array>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/ip/udp.hpp>

#include "common/asio.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/voice/kiv_voice_notices.h"
#include "platform/atomic_file.h"
#include "support/dns_packets.h"
#include "support/kiv_program.h"
#include "support/test_data.h"

namespace kiv {
namespace {

using asio::ip::udp;

constexpr int STARVED = 0;      // answered by Kiv
constexpr int LET_THROUGH = 2;  // sent on to the dead upstream

int rcode_of(int port, std::string_view name) {
    static std::uint16_t id = 1;
    asio::io_context io;
    udp::socket client(io, udp::v4());
    client.send_to(
        asio::buffer(test::make_query(id++, name)),
        udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    std::array<char, 4096> buffer{};
    const std::size_t got = client.receive(asio::buffer(buffer));
    return got < 12 ? -1 : buffer[3] & 0x0F;
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

template <class Done>
bool eventually(Done&& done) {
    for (int attempt = 0; attempt < 1200; ++attempt) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

bool lists_item(const Json& alerts, std::string_view id) {
    const Json* items = find_member(alerts, "items");
    if (items == nullptr || !items->is_array()) return false;
    for (const Json& item : *items) {
        if (item.value("id", "") == id) return true;
    }
    return false;
}

TEST(QuietSiteProgram, ADnsQuestionOpensTheAskAndTheAnswersChangeTheVerdict) {
    ASSERT_TRUE(make_private_dirs(trackers::blocklists_dir()));
    ASSERT_TRUE(
        write_file_atomic(trackers::privacy_shield_path(), "bakery-town.com\nflorist-lane.com\n")
            .ok());
    std::optional<test::StartedKiv> started = test::start_kiv();
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;
    test::ApiClient& api = *started->api;
    ASSERT_TRUE(kiv.read_until("Privacy shield added 2")) << kiv.output();
    const int dns = started->dns_port;

    EXPECT_EQ(rcode_of(dns, "shop.bakery-town.com"), STARVED) << "no site: starved";
    EXPECT_EQ(rcode_of(dns, "www.bakery-town.com"), LET_THROUGH) << "a site: asked, loads";
    Json pending;
    ASSERT_TRUE(eventually([&] {
        pending = api.get("/api/quiet-site/pending").json();
        return pending.value("item", Json()).is_object();
    })) << pending.dump()
        << kiv.output();
    EXPECT_EQ(pending["items"].size(), 1u);
    EXPECT_EQ(pending["item"]["domain"], "bakery-town.com");
    EXPECT_EQ(pending["item"]["headline"], "This looks like a real site");
    EXPECT_TRUE(lists_item(api.get("/api/alerts").json(), "check:quiet-site:bakery-town.com"));

    const std::filesystem::path notices = test::data_dir() / "platform" / "desktop_notices.jsonl";
    const voice::ToastText expected =
        voice::notify_site("bakery-town.com", "This looks like a real site",
                           pending["item"]["plain"].get<std::string>());
    ASSERT_TRUE(eventually([&] {
        return file_text(notices).find(Json(expected.body).dump()) != std::string::npos;
    })) << file_text(notices)
        << kiv.output();

    const test::ApiAnswer go =
        api.post("/api/quiet-site/continue", R"({"domain": "www.bakery-town.com"})");
    ASSERT_EQ(go.status, 200) << go.body;
    EXPECT_EQ(go.json()["line"], "bakery-town.com can load. Kiv still watches fake links.");
    EXPECT_EQ(rcode_of(dns, "static.shop.bakery-town.com"), LET_THROUGH) << "continued";
    EXPECT_TRUE(api.get("/api/quiet-site/pending").json()["items"].empty());

    const test::ApiAnswer stop =
        api.post("/api/quiet-site/block", R"({"domain": "florist-lane.com"})");
    ASSERT_EQ(stop.status, 200) << stop.body;
    EXPECT_EQ(rcode_of(dns, "florist-lane.com"), STARVED) << "blocked: never asked";
    EXPECT_TRUE(api.get("/api/quiet-site/pending").json()["items"].empty());

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
    EXPECT_EQ(kiv.output().find("The notifier did not send its last notices in time"),
              std::string::npos);
}

}  // namespace
}  // namespace kiv
