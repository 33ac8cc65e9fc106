// The engine's real parts for the DNS server: made from the listener setup over the real list
// manager, started on the loop, asked by dig and by a raw client, feeding the flow's sink,
// written to the bind state and stopped. The upstream is a DoH resolver on loopback.
#include "core/engine/engine_wiring.h"

#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/persist/event_store_support.h"
#include "core/trackers/dns/dns_message.h"
#include "core/trackers/hostset/kivset.h"
#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/pac/repel.h"
#include "platform/atomic_file.h"
#include "platform/child_process.h"
#include "support/child_process.h"
#include "support/dns_packets.h"
#include "support/fake_clock.h"
#include "support/fake_doh_server.h"
#include "support/fake_waits.h"
#include "support/feed_server.h"
#include "support/log_capture.h"
#include "support/offline_feeds.h"
#include "support/test_data.h"
#include "support/test_tls.h"

namespace kiv::core {
namespace {
using asio::ip::udp;

test::DohReply upstream_reply(const std::string& query) {
    const auto q = trackers::parse_question(query);
    if (!q) return {400, ""};
    // A first-party name whose CNAME leads to a listed tracker.
    if (q->name == "img.shop.example") {
        return {200, test::make_answer(query, {{5, "doubleclick.net"}, {1, "192.0.2.50"}})};
    }
    return {200, test::make_answer(query, {{1, "192.0.2.8"}}, 0x8580)};
}

class Events {
public:
    void add(flow::FlowEvent event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    std::vector<flow::FlowEvent> all() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<flow::FlowEvent> events_;
};

std::string dig(int port, const std::string& name, const std::string& type) {
    const platform::RunResult run = platform::run(
        {"dig", "@127.0.0.1", "-p", std::to_string(port), "+tries=1", "+time=5", name, type},
        {.timeout = std::chrono::milliseconds(20000)});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return run.output;
}

// One query from a raw client, byte for byte.
std::string ask(int port, const std::string& query) {
    asio::io_context io;
    udp::socket client(io, udp::v4());
    client.send_to(asio::buffer(query), udp::endpoint(asio::ip::make_address("127.0.0.1"),
                                                      static_cast<unsigned short>(port)));
    std::array<char, 4096> buffer{};
    const std::size_t got = client.receive(asio::buffer(buffer));
    return std::string(buffer.data(), got);
}

TEST(EngineWiring, DnsServerOverTheListManagerAndALoopbackDohResolver) {
    if (platform::run({"dig", "-v"}).exit_code != 0)
        GTEST_SKIP() << "dig (dnsutils) is not installed";
    ASSERT_TRUE(make_private_dirs(test::data_dir() / "blocklists"));
    ASSERT_TRUE(
        write_file_atomic(test::data_dir() / "blocklists" / "custom_rules.txt", "notice.example\n")
            .ok());
    const test::TestTls tls = test::make_test_tls(test::scratch_dir() / "tls");
    auto upstream = std::make_unique<test::FakeDohServer>(
        tls, [](const std::string&, const std::string& body) { return upstream_reply(body); });
    Json document = default_config();
    document["upstream_doh"] = upstream->url();
    document["upstream_doh_fallbacks"] = Json::array();
    document["doh_extra_ca_file"] = tls.ca_cert.string();
    auto config = std::make_shared<EngineConfig>(std::move(document));

    asio::io_context loop;
    auto guard = asio::make_work_guard(loop);
    const EngineParts parts = default_engine_parts();
    parts.lists->make_blocklist(config);
    parts.listeners->configure_doh(trackers::doh::settings_from_config(*config));
    Events events;
    ListenerSetup setup;
    setup.on_event = [&events](flow::FlowEvent event) { events.add(std::move(event)); };
    setup.pause_check = [](const std::string& host, const auto&) {
        return host == "pay.shop.example" ? moment::PauseVerdict{true, "rush", false}
                                          : moment::PauseVerdict{};
    };
    setup.doh_endpoints = {upstream->url()};
    setup.dns_port = 0;
    parts.listeners->make_dns(loop, setup);
    ASSERT_TRUE(parts.listeners->start_dns().ok);
    const LiveListen live = parts.listeners->live_listen();
    ASSERT_GT(live.dns_port, 0);
    EXPECT_EQ(live.dns_addrs, trackers::loopback_hosts());
    ASSERT_TRUE(parts.listeners->write_bind_state(live).ok());
    EXPECT_EQ(trackers::load_bind_state().at("dns_port"), live.dns_port);
    std::thread runner([&loop] { loop.run(); });
    const int port = live.dns_port;

    const std::string tracker = dig(port, "doubleclick.net", "A");
    EXPECT_NE(tracker.find("status: NOERROR"), std::string::npos) << tracker;
    EXPECT_NE(tracker.find("doubleclick.net.\t300\tIN\tA\t0.0.0.0"), std::string::npos) << tracker;
    const std::string notice = dig(port, "notice.example", "A");
    EXPECT_NE(notice.find("notice.example.\t\t300\tIN\tA\t127.0.0.1"), std::string::npos) << notice;
    const std::string no_data = dig(port, "doubleclick.net", "AAAA");
    EXPECT_NE(no_data.find("status: NOERROR"), std::string::npos) << no_data;
    EXPECT_NE(no_data.find("ANSWER: 0,"), std::string::npos) << no_data;
    const std::string practice = dig(port, "gift.invalid", "A");
    EXPECT_NE(practice.find("status: NXDOMAIN"), std::string::npos) << practice;
    const std::string cloaked = dig(port, "img.shop.example", "A");
    EXPECT_NE(cloaked.find("img.shop.example.\t300\tIN\tA\t0.0.0.0"), std::string::npos) << cloaked;

    const std::string plain = test::make_query(3, "plain.example");
    EXPECT_EQ(ask(port, plain), upstream_reply(plain).body);
    const std::string pay = test::make_query(4, "pay.shop.example");
    EXPECT_EQ(ask(port, pay), upstream_reply(pay).body);

    upstream.reset();  // DoH down
    const std::string down = dig(port, "other.example", "A");
    EXPECT_NE(down.find("status: SERVFAIL"), std::string::npos) << down;
    const std::string probe =
        test::from_hex("beef01000001000000000000036b6976056c6f63616c0570726f62650000010001");
    EXPECT_EQ(ask(port, probe),
              test::from_hex("beef81800001000100000000036b6976056c6f63616c0570726f62650000010001"
                             "036b6976056c6f63616c0570726f626500000100010000012c000400000000"));

    loop.stop();
    runner.join();
    std::vector<std::string> seen;
    for (const flow::FlowEvent& e : events.all())
        seen.push_back(e.event_type + " " + e.domain + " " + e.category);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "dns_block doubleclick.net tracker", "dns_block notice.example custom",
                        "dns_block doubleclick.net tracker", "dns_block img.shop.example tracker",
                        "dns_allow plain.example browse", "hold_pause pay.shop.example money"}));
    const flow::FlowEvent cloak = events.all().at(3);
    EXPECT_EQ(std::get<flow::DnsFacts>(cloak.details).cloak,
              (flow::DnsCloak{"doubleclick.net", "cname_hide"}));
    EXPECT_EQ(std::get<flow::HoldPauseFacts>(events.all().at(5).details).reason, "rush");

    parts.listeners->close_doh();
    parts.listeners->stop_dns();
    parts.process->loop_ended();
}

// Opening the store at start has its writer judge the whole log: an edit deep in it, which the
// sampled status never reads, is logged as a warning.
TEST(EngineWiring, OpeningTheStoreChecksTheWholeEventLog) {
    test::FakeClock clock(test::CLEAN_LOG_START);
    test::write_clean_log(clock, 100);
    test::raw_db().exec("UPDATE events SET domain = 'x.example' WHERE id = 10");
    test::LogCapture log;
    const EngineParts parts = default_engine_parts();
    ASSERT_TRUE(parts.records->open_store({.retention_days = 3650}));
    parts.records->close_store();  // runs after the check on the store's writer
    EXPECT_TRUE(log.contains("[WARNING] event_store: Event log reads broken from seq 10"))
        << log.text();
}

// A bind state whose folder cannot be made comes back as a failed status (the engine logs it and
// goes on); nothing is thrown.
TEST(EngineWiring, ABindStateThatCannotBeWrittenIsAFailedStatus) {
    const std::filesystem::path folder = trackers::bind_state_path().parent_path();
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(make_private_dirs(folder.parent_path()));
    ASSERT_TRUE(write_file_atomic(folder, "a file where the folder goes").ok());
    const EngineParts parts = default_engine_parts();
    Status written;
    EXPECT_NO_THROW(written = parts.listeners->write_bind_state({51234, 51235, {}, {}}));
    EXPECT_EQ(written.code, ErrorCode::cant_write);
    EXPECT_EQ(written.detail, "could not create " + folder.string());
}

// With only a saved compact set and an empty blocklists folder, the engine's list job leaves
// the set as it was: its names are still answered as blocked, and the file is not rewritten.
TEST(EngineWiring, TheListJobWithoutSourcesKeepsTheSavedCompactSet) {
    std::vector<std::string> listed;
    for (int i = 0; i < 4000; ++i) listed.push_back("listed" + std::to_string(i) + ".example");
    ASSERT_TRUE(trackers::build_from_hosts(listed).save().ok());
    const auto before = read_file(trackers::compact_path());
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(make_private_dirs(test::data_dir() / "blocklists"));

    Json document = default_config();
    test::keep_feeds_offline(document);
    auto config = std::make_shared<EngineConfig>(std::move(document));
    asio::io_context loop;
    asio::thread_pool pool(1);
    const EngineParts parts = default_engine_parts();
    parts.lists->make_blocklist(config);
    bool finished = false;
    LoopEvent stop(loop.get_executor());
    stop.set();  // the refresh loops end at once
    RealWaits waits;
    asio::co_spawn(
        loop, parts.lists->list_job(pool, stop, waits),
        [&](std::exception_ptr error, Status ended) { finished = !error && ended.ok(); });
    loop.run();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(read_file(trackers::compact_path()) == before) << "the saved set was rewritten";

    loop.restart();
    ListenerSetup setup;
    setup.dns_port = 0;
    parts.listeners->make_dns(loop, setup);
    ASSERT_TRUE(parts.listeners->start_dns().ok);
    const int port = parts.listeners->live_listen().dns_port;
    std::thread runner([&loop] { loop.run(); });
    // A name under the listed one that is no site: a site-shaped one would be asked about.
    const std::string answer = ask(port, test::make_query(7, "cdn.listed1234.example"));
    loop.stop();
    runner.join();
    ASSERT_GE(answer.size(), 12u);
    EXPECT_EQ(test::read16(answer, 6), 1);                              // one answer
    EXPECT_EQ(answer.substr(answer.size() - 4), std::string(4, '\0'));  // 0.0.0.0
    parts.listeners->stop_dns();
}

// `kiv --compile-lists` in a child builds compact.kivset from feeds on a loopback HTTPS server;
// the running engine's swap watch binds it, and the DNS server starves a listed name without a
// restart.
TEST(EngineWiring, TheSwapWatchBindsWhatACompileChildBuiltFromTheFeeds) {
    const test::TestTls tls = test::make_test_tls(test::scratch_dir() / "tls");
    test::FeedServer feeds(tls);
    std::string hosts = "0.0.0.0 fed-tracker.example\n";
    for (int i = 0; i < 30; ++i) hosts += "0.0.0.0 h" + std::to_string(i) + ".fed.example\n";
    feeds.serve("/hosts", hosts);
    feeds.serve("/malware", "0.0.0.0 bad1.example\n0.0.0.0 bad2.example\n");
    const std::filesystem::path settings = test::scratch_dir() / "compile" / "settings.yaml";
    ASSERT_TRUE(make_private_dirs(settings.parent_path()));
    // The CA file in single quotes, where YAML takes a Windows path's backslashes as they are.
    ASSERT_TRUE(write_file_atomic(
                    settings, "blocklists:\n  unified_hosts: \"" + feeds.url("/hosts") +
                                  "\"\nthreat_feeds:\n  urlhaus: \"" + feeds.url("/malware") +
                                  "\"\ntesting:\n  feed_gate:\n    hosts:\n      - " +
                                  std::string(test::TEST_TLS_NAME) +
                                  "\n    addresses:\n      - 127.0.0.1\n    resolve:\n      " +
                                  std::string(test::TEST_TLS_NAME) + ": 127.0.0.1\n    ca_file: '" +
                                  tls.ca_cert.string() + "'\n")
                    .ok());

    Json document = default_config();
    test::keep_feeds_offline(document);
    auto config = std::make_shared<EngineConfig>(std::move(document));
    asio::io_context loop;
    const EngineParts parts = default_engine_parts();
    parts.lists->make_blocklist(config);
    ListenerSetup setup;
    setup.dns_port = 0;
    parts.listeners->make_dns(loop, setup);
    ASSERT_TRUE(parts.listeners->start_dns().ok);
    const int port = parts.listeners->live_listen().dns_port;

    LoopEvent stop(loop.get_executor());
    test::FakeWaits waits;
    waits.run_out = {"kivset swap check"};
    int checks = 0;
    std::string compile_output;
    int compile_status = -1;
    waits.on_wait = [&](const std::string& what, double) {
        if (what != "kivset swap check") return;
        if (checks == 0) {  // after the watch's first look
            test::Program compile(KIV_BINARY, {"--compile-lists"},
                                  {.environment = {{"KIV_CONFIG", settings.string()}}});
            compile_status = compile.exit_status();
            compile_output = compile.output();
        }
        if (++checks == 3) stop.set();
    };
    std::promise<void> ended;
    asio::co_spawn(loop, parts.lists->compile_job(stop, waits),
                   [&](std::exception_ptr, Status) { ended.set_value(); });
    std::thread runner([&loop] { loop.run(); });
    ended.get_future().wait();
    const std::string answer = ask(port, test::make_query(9, "cdn.fed-tracker.example"));
    loop.stop();
    runner.join();
    parts.listeners->stop_dns();
    ASSERT_EQ(compile_status, 0) << compile_output;
    EXPECT_NE(compile_output.find("[INFO] blocklist: List unified_hosts.txt gave 31 hosts"),
              std::string::npos)
        << compile_output;
    ASSERT_GE(answer.size(), 12u);
    EXPECT_EQ(test::read16(answer, 6), 1);
    EXPECT_EQ(answer.substr(answer.size() - 4), std::string(4, '\0'));  // 0.0.0.0
}

// The start binds the fire tails to the engine's own list manager: a starved host is
// remembered as a cloaked tracker (a manager made later reads it back from its file), and
// once the engine lets the manager go a starve remembers nothing.
TEST(EngineWiring, TheFireTailsRememberThroughTheEnginesListManager) {
    const auto config = std::make_shared<EngineConfig>(default_config());
    const EngineParts parts = default_engine_parts();
    parts.lists->make_blocklist(config);
    const auto remembered = [] {
        std::vector<std::string> hosts;
        for (const auto& [host, row] : trackers::BlocklistManager(default_config()).cloak_memory())
            hosts.push_back(host + " " + row.category);
        return hosts;
    };

    trackers::repel::starve({"early.shop.example"});
    EXPECT_TRUE(remembered().empty());

    parts.lists->bind_fire_tails();
    EXPECT_EQ(trackers::repel::starve({"px.shop.example", "beacon.shop.example"}, "ad"),
              (std::vector<std::string>{"px.shop.example", "beacon.shop.example"}));
    EXPECT_EQ(remembered(),
              (std::vector<std::string>{"beacon.shop.example ad", "px.shop.example ad"}));

    parts.lists->stop_lists();
    trackers::repel::starve({"late.shop.example"});
    EXPECT_EQ(remembered().size(), 2u);
}

}  // namespace
}  // namespace kiv::core
