// The DNS server over real UDP sockets on the loopbacks, with a loopback DoH resolver behind
// it and, where it is installed, dig as the client.
#include "core/trackers/dns/dns_resolver.h"

#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "common/crypto.h"
#include "core/trackers/dns/dns_message.h"
#include "core/trackers/dns/dns_resolver_harness.h"
#include "core/trackers/instance/listen_ports.h"
#include "platform/child_process.h"
#include "support/fake_doh_server.h"
#include "support/log_capture.h"
#include "support/port_holder.h"
#include "support/test_data.h"

namespace kiv::trackers {
namespace {
namespace asio = boost::asio;
using asio::ip::udp;
using test::from_hex;
using test::make_answer;
using test::make_query;
using test::read16;
using test_support::Harness;

const std::string PROBE =
    from_hex("beef01000001000000000000036b6976056c6f63616c0570726f62650000010001");
// Compared whole with what comes back, so a change of a single byte in the server's probe answer
// fails these tests.
const std::string PROBE_REPLY = from_hex(
    "beef81800001000100000000036b6976056c6f63616c0570726f62650000010001"
    "036b6976056c6f63616c0570726f626500000100010000012c000400000000");

// A UDP client on the harness loop that keeps every reply it gets.
class Client {
public:
    // The first receive is armed at once, so replies are collected whenever the loop runs. The
    // handlers hold `this`, so a Client must not be moved.
    Client(asio::io_context& loop, bool v6) : socket_(loop, v6 ? udp::v6() : udp::v4()) { arm(); }
    void send(const std::string& bytes, const std::string& address, int port) {
        socket_.send_to(asio::buffer(bytes), udp::endpoint(asio::ip::make_address(address),
                                                           static_cast<unsigned short>(port)));
    }
    std::vector<std::string> replies;

private:
    void arm() {
        // One receive is outstanding at a time, which lets them all share `buffer_` and `from_`;
        // the bytes are copied out before the next receive is armed.
        socket_.async_receive_from(asio::buffer(buffer_), from_,
                                   [this](const boost::system::error_code& ec, std::size_t n) {
                                       // Destroying the Client closes the socket, and the pending
                                       // receive ends with an error. This return comes before any
                                       // member is touched, as the object is gone by then: the v6
                                       // client below dies while the loop still has work to run.
                                       if (ec) return;
                                       replies.emplace_back(buffer_.data(), n);
                                       arm();
                                   });
    }
    udp::socket socket_;
    udp::endpoint from_;
    std::array<char, 65536> buffer_{};
};

DNSResolverOptions both_loopbacks(int port = 0) {
    DNSResolverOptions options;
    options.listen_port = port;
    options.listen_addresses = {"127.0.0.1"};
    // Hosts without IPv6 loopback run with one address, so tests take a list of size 2 to mean
    // that ::1 is served too.
    if (ipv6_loopback_available()) options.listen_addresses.push_back("::1");
    return options;
}

// With no forward hook the resolver uses its real DoH client, whose sole endpoint is a loopback
// port where nothing is expected to answer. The probe must be answered by the server itself, and
// on the same port for both address families.
TEST(DnsResolverSocket, ProbeGetsItsReplyOnBothLoopbacksWithUpstreamDown) {
    test::LogCapture logs;
    Harness h;
    DNSResolverHooks hooks = h.hooks();
    hooks.forward = nullptr;  // the real DoH client, pointed at nothing
    DNSResolverOptions options = both_loopbacks();
    options.doh.endpoints = {"https://127.0.0.1:9/dns-query"};
    DNSResolver& resolver = h.make(hooks, options);
    ASSERT_TRUE(resolver.start().ok);
    const int port = resolver.live_port();
    EXPECT_GT(port, 0);
    EXPECT_TRUE(resolver.listening());
    EXPECT_EQ(resolver.listen_addresses(), options.listen_addresses);
    EXPECT_TRUE(logs.contains("[INFO] dns_resolver: DNS resolver listening on 127.0.0.1:" +
                              std::to_string(port)));

    Client v4(h.loop, false);
    v4.send(PROBE, "127.0.0.1", port);
    h.run_until([&] { return v4.replies.size() == 1; });
    EXPECT_EQ(hex_encode(v4.replies.at(0)), hex_encode(PROBE_REPLY));
    if (options.listen_addresses.size() == 2) {
        EXPECT_TRUE(logs.contains("[INFO] dns_resolver: DNS resolver listening on ::1:" +
                                  std::to_string(port)));
        Client v6(h.loop, true);
        v6.send(PROBE, "::1", port);
        h.run_until([&] { return v6.replies.size() == 1; });
        EXPECT_EQ(v6.replies.at(0), PROBE_REPLY);
    }
    // Upstream really is down: a forwarded name gets SERVFAIL.
    const std::string query = make_query(7, "down.example");
    v4.send(query, "127.0.0.1", port);
    h.run_until([&] { return v4.replies.size() == 2; });
    // servfail() takes the query and the offset where its question ends; a query from make_query
    // ends there, so its size serves.
    EXPECT_EQ(v4.replies.at(1), servfail(query, query.size()));
    resolver.stop();
    doh::close();
}

// A forward takes a slot until its reply is done. With `park` set, MAX_IN_FLIGHT queries fill the
// slots and stay there, so a query that needs the upstream is turned away while one the server
// answers itself is not.
TEST(DnsResolverSocket, FullSlotsHoldBackForwardsOnly) {
    Harness h;
    h.park = true;  // an upstream that never answers
    DNSResolver& resolver = h.make();
    ASSERT_TRUE(resolver.start().ok);
    const int port = resolver.live_port();
    Client client(h.loop, false);
    for (std::uint16_t id = 1; id <= MAX_IN_FLIGHT; ++id)
        client.send(make_query(id, "n" + std::to_string(id) + ".example"), "127.0.0.1", port);
    h.run_until([&] { return h.parked.size() == static_cast<std::size_t>(MAX_IN_FLIGHT); });

    // Every slot is taken: answers built here still come, and one more forward is told
    // SERVFAIL at once rather than left unanswered.
    const std::string unlisted = make_query(101, "one.more.example");
    const std::string listed = make_query(102, "ads.tracker.example");
    const std::string practice = make_query(103, "gift.invalid");
    for (const std::string& query : {unlisted, listed, practice, PROBE})
        client.send(query, "127.0.0.1", port);
    h.run_until([&] { return client.replies.size() == 4; });
    std::map<std::uint16_t, std::string> early;
    for (const std::string& reply : client.replies) early[read16(reply, 0)] = reply;
    EXPECT_EQ(early.at(101), servfail(unlisted, unlisted.size()));
    EXPECT_EQ(read16(early.at(102), 2), 0x8180);
    EXPECT_EQ(test_support::answer_address(early.at(102), listed.size()), "0.0.0.0");
    // 0x8183 is a response with code 3, NXDOMAIN; 0x8180 above is the same flags with code 0.
    EXPECT_EQ(read16(early.at(103), 2), 0x8183);
    EXPECT_EQ(early.at(0xbeef), PROBE_REPLY);
    EXPECT_EQ(h.parked.size(), static_cast<std::size_t>(MAX_IN_FLIGHT));
    EXPECT_EQ(h.stats().at("forwards_no_slot"), 1);

    // Answering each parked forward by hand frees its slot. The list is cleared afterwards, not
    // during the walk, so the iteration stays valid.
    for (auto& [query, done] : h.parked) done(make_answer(query, {{1, "192.0.2.1"}}));
    h.parked.clear();
    h.run_until([&] { return client.replies.size() == 4 + MAX_IN_FLIGHT; });
    std::set<std::uint16_t> ids;
    // The first four replies were checked above. As many distinct IDs as replies means that no
    // parked query was answered twice or left out.
    for (std::size_t i = 4; i < client.replies.size(); ++i)
        ids.insert(read16(client.replies[i], 0));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(MAX_IN_FLIGHT));

    // The slots are free again: the next forward goes upstream.
    h.park = false;
    client.send(make_query(500, "again.example"), "127.0.0.1", port);
    h.run_until([&] { return client.replies.size() == 5 + MAX_IN_FLIGHT; });
    EXPECT_EQ(read16(client.replies.back(), 2), 0x8180);
    EXPECT_EQ(h.upstream_calls, MAX_IN_FLIGHT + 1);
    EXPECT_EQ(h.stats().at("forwards_no_slot"), 1);
}

// Datagrams that are not standard queries, each followed by the probe: the probe's reply
// coming back shows the datagram before it was read.
TEST(DnsResolverSocket, ResponsesAreDroppedAndOtherOpcodesRefused) {
    Harness h;
    DNSResolver& resolver = h.make();
    ASSERT_TRUE(resolver.start().ok);
    const int port = resolver.live_port();
    const std::string query = make_query(0x0A0A, "ads.tracker.example");
    // The last argument is the flags word, whose bits 11 to 14 hold the opcode: 0x2400 is opcode
    // 4, NOTIFY, with the authoritative bit set, and 0x2800 is opcode 5, UPDATE. Type 6 is SOA.
    const std::string notify = make_query(0x0B0B, "zone.example", 6, 0x2400);
    const std::string update = make_query(0x0C0C, "zone.example", 6, 0x2800);
    struct Case {
        const char* what;
        std::string datagram;
        std::optional<std::string> reply;
    };
    const Case cases[] = {
        {"a spoofed answer", make_answer(query, {{1, "192.0.2.9"}}), std::nullopt},
        {"a reply the server itself built", starve_a(query, "ads.tracker.example", query.size()),
         std::nullopt},
        {"NOTIFY", notify, notimp(notify)},
        {"UPDATE", update, notimp(update)},
    };
    Client client(h.loop, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.replies.clear();
        client.send(c.datagram, "127.0.0.1", port);
        client.send(PROBE, "127.0.0.1", port);
        // Waits for the probe's reply to be last rather than for a count, so an unexpected reply
        // to the datagram is caught by the size checks below.
        h.run_until(
            [&] { return !client.replies.empty() && client.replies.back() == PROBE_REPLY; });
        if (c.reply) {
            ASSERT_EQ(client.replies.size(), 2u);
            EXPECT_EQ(hex_encode(client.replies[0]), hex_encode(*c.reply));
        } else {
            EXPECT_EQ(client.replies.size(), 1u);
        }
    }
    EXPECT_EQ(h.stats().at("dropped_responses"), 2);
    EXPECT_EQ(h.stats().at("not_implemented"), 2);
    EXPECT_EQ(h.upstream_calls, 0);
    EXPECT_TRUE(h.take_events().empty());
}

// An endpoint is the server's own when address and port both match a socket it has open. The test
// checks before start(), then with one of the two changed, and after stop(), when nothing may
// match.
TEST(DnsResolverSocket, ItsOwnSocketsAreKnownAsSenders) {
    Harness h;
    DNSResolver& resolver = h.make(h.hooks(), both_loopbacks());
    EXPECT_FALSE(resolver.is_own_endpoint(udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)));
    ASSERT_TRUE(resolver.start().ok);
    const auto port = static_cast<unsigned short>(resolver.live_port());
    const auto at = [](const char* address, unsigned short p) {
        return udp::endpoint(asio::ip::make_address(address), p);
    };
    EXPECT_TRUE(resolver.is_own_endpoint(at("127.0.0.1", port)));
    EXPECT_FALSE(resolver.is_own_endpoint(at("127.0.0.1", port + 1)));
    EXPECT_FALSE(resolver.is_own_endpoint(at("127.0.0.2", port)));
    EXPECT_EQ(resolver.is_own_endpoint(at("::1", port)), resolver.listen_addresses().size() == 2);
    EXPECT_FALSE(resolver.is_own_endpoint(at("::1", port + 1)));
    // The test's own socket is an ordinary client.
    Client client(h.loop, false);
    client.send(PROBE, "127.0.0.1", port);
    h.run_until([&] { return client.replies.size() == 1; });
    // The client shares the server's address but not its port, so it must not be dropped as the
    // server itself.
    EXPECT_EQ(h.stats().at("dropped_own_source"), 0);
    resolver.stop();
    EXPECT_FALSE(resolver.is_own_endpoint(at("127.0.0.1", port)));
}

TEST(DnsResolverSocket, StartStopAndRestart) {
    test::LogCapture logs;
    Harness h;
    DNSResolver& resolver = h.make();
    ASSERT_TRUE(resolver.start().ok);
    const int port = resolver.live_port();
    resolver.stop();
    EXPECT_FALSE(resolver.listening());
    EXPECT_TRUE(logs.contains("[INFO] dns_resolver: DNS resolver stopped"));
    h.loop.poll();
    ASSERT_TRUE(resolver.start().ok);  // the watchdog's restart
    // Port 0 was asked for, yet the restart must take the port chosen the first time, or clients
    // pointed at it would lose the server.
    EXPECT_EQ(resolver.live_port(), port);
    Client client(h.loop, false);
    client.send(PROBE, "127.0.0.1", port);
    h.run_until([&] { return client.replies.size() == 1; });

    bool stopped = false;
    resolver.stop_async([&] { stopped = true; });
    h.run_until([&] { return stopped; });
    EXPECT_FALSE(resolver.listening());
}

TEST(DnsResolverSocket, BindFailures) {
    test::LogCapture logs;
    {
        // Ports the system picks, so tests side by side never meet on one.
        test::PortHolder taken("127.0.0.1", 0);
        ASSERT_TRUE(taken.ok());
        Harness h;
        const ListenStart start = h.make(h.hooks(), both_loopbacks(taken.port())).start();
        EXPECT_FALSE(start.ok);
        EXPECT_EQ(start.error, "Address already in use");
        EXPECT_FALSE(h.resolver->listening());
    }
    for (const char* address : {"0.0.0.0", "192.0.2.1", "::", "not an address"}) {
        SCOPED_TRACE(address);
        Harness h;
        DNSResolverOptions options = Harness::any_port();
        options.listen_addresses = {"127.0.0.1", address};
        const ListenStart start = h.make(h.hooks(), options).start();
        EXPECT_FALSE(start.ok);
        EXPECT_EQ(start.error,
                  std::string("DNS listens on loopback addresses only, not ") + address);
        EXPECT_FALSE(h.resolver->listening());
    }
    if (!ipv6_loopback_available()) return;
    test::PortHolder taken_v6("::1", 0);
    ASSERT_TRUE(taken_v6.ok());
    const int port = taken_v6.port();
    {
        Harness h;
        DNSResolver& resolver = h.make(h.hooks(), both_loopbacks(port));
        ASSERT_TRUE(resolver.start().ok);
        EXPECT_TRUE(
            logs.contains("[INFO] dns_resolver: DNS ::1 bind skipped: Address already in use"));
        EXPECT_EQ(resolver.listen_addresses(), std::vector<std::string>{"127.0.0.1"});
    }
    Harness h;
    DNSResolverOptions only_v6;
    only_v6.listen_port = port;
    // With ::1 the sole address and its port taken, skipping it leaves nothing to listen on, so
    // start() has to fail.
    only_v6.listen_addresses = {"::1"};
    EXPECT_EQ(h.make(h.hooks(), only_v6).start().error,
              "DNS bind failed on all loopback addresses");
}

// A DoH resolver on loopback that answers by the asked name.
test::DohReply upstream_reply(const std::string& query) {
    const std::optional<DnsQuestion> q = parse_question(query);
    if (!q) return {400, ""};
    if (q->name == "metrics.shop.example") {
        // A CNAME record (type 5) to a listed host, then the A record: the shape of a tracker
        // hidden behind the site's own name.
        return {200, make_answer(query, {{5, "ads.tracker.example"}, {1, "192.0.2.50"}})};
    }
    // 0x8580 has the authoritative bit (0x0400), which the server's own 0x8180 answers lack, so an
    // answer passed through can be told from one built by the server.
    if (q->name == "plain.example") return {200, make_answer(query, {{1, "192.0.2.44"}}, 0x8580)};
    return {200, make_answer(query, {{1, "192.0.2.1"}})};
}

DNSResolverHooks live_hooks(Harness& h) {
    DNSResolverHooks hooks = h.hooks();
    // Without this hook the resolver forwards through its real DoH client, so `upstream`, `park`
    // and `upstream_calls` of the harness play no part.
    hooks.forward = nullptr;
    auto verdict = hooks.verdict;
    // Stands in for the list manager's hidden-tracker test: a CNAME target that the verdict blocks.
    hooks.hidden_tracker = [verdict](std::string_view,
                                     std::string_view wire) -> std::optional<CloakHit> {
        const std::string target = "ads.tracker.example";
        // Looks for the encoded name in the raw message, which works when the target is written
        // out in full and not through a compression pointer.
        if (std::string(wire).find(test::wire_name(target)) == std::string::npos)
            return std::nullopt;
        const BlockVerdict v = verdict(target);
        if (!v.blocked) return std::nullopt;
        return CloakHit{target, v.category};
    };
    return hooks;
}

TEST(DnsResolverSocket, ForwardedAnswersComeBackByteForByte) {
    const test::TestTls tls = test::make_test_tls(test::scratch_dir() / "tls");
    test::FakeDohServer upstream(
        tls, [](const std::string&, const std::string& body) { return upstream_reply(body); });
    Harness h;
    DNSResolverOptions options = Harness::any_port();
    options.doh = {{upstream.url()}, 0, 0, tls.ca_cert.string()};
    DNSResolver& resolver = h.make(live_hooks(h), options);
    ASSERT_TRUE(resolver.start().ok);
    Client client(h.loop, false);
    // Mixed case, and flags 0x0120 with the AD bit (0x0020) beside recursion desired. Both must
    // reach the upstream as sent: the body recorded there is compared with this query, ID
    // included.
    const std::string query = make_query(0x5150, "Plain.Example", 1, 0x0120);
    client.send(query, "127.0.0.1", resolver.live_port());
    h.run_until([&] { return client.replies.size() == 1; });
    EXPECT_EQ(hex_encode(client.replies[0]), hex_encode(upstream_reply(query).body));
    ASSERT_EQ(upstream.requests().size(), 1u);
    EXPECT_EQ(upstream.requests()[0].body, query);
    resolver.stop();
    doh::close();
}

// `count` labels "a" in front of `tail`, as a query.
std::string deep_query(std::uint16_t id, int count, const std::string& tail) {
    std::string name;
    for (int i = 0; i < count; ++i) name += "a.";
    return make_query(id, name + tail);
}

// A query asking `first` and then `second` in one message.
std::string two_questions(std::uint16_t id, const std::string& first, const std::string& second) {
    std::string query = make_query(id, first);
    // Byte 5 is the low byte of the question count. The second question is a name followed by type
    // 1 and class 1, and the length 4 is needed as the text starts with a zero byte.
    query[5] = 2;
    return query + test::wire_name(second) + std::string("\x00\x01\x00\x01", 4);
}

TEST(DnsResolverSocket, NamesNotReadWholeNeverReachTheUpstream) {
    const test::TestTls tls = test::make_test_tls(test::scratch_dir() / "tls");
    test::FakeDohServer upstream(
        tls, [](const std::string&, const std::string& body) { return upstream_reply(body); });
    Harness h;
    DNSResolverOptions options = Harness::any_port();
    options.doh = {{upstream.url()}, 0, 0, tls.ca_cert.string()};
    DNSResolver& resolver = h.make(live_hooks(h), options);
    ASSERT_TRUE(resolver.start().ok);
    const std::string type_and_class("\x00\x01\x00\x01", 4);
    // Just the 12-byte header, so the first byte of a name appended to it is at offset 12, or
    // 0x0C, where both pointers below point.
    const std::string header = make_query(0x0D03, "x").substr(0, 12);
    struct Case {
        const char* what;
        std::string query;
        bool blocked;  // else FORMERR
    };
    // Each leading "a" label takes 2 octets. 119 of them are 238, and 17 for tracker.example with
    // its closing zero makes 255, the longest name DNS allows; 130 of them come to 277 and must be
    // refused. The 63-label case checks that a deep name is still matched by its suffix. The
    // literals are split after \x01, as the hex escape would otherwise take in the a or b that
    // follows.
    const Case cases[] = {
        {"63 labels in front of a listed name", deep_query(0x0D01, 63, "ads.tracker.example"),
         true},
        {"255 octets ending in a listed name", deep_query(0x0D02, 119, "tracker.example"), true},
        {"a name over 255 octets", deep_query(0x0D03, 130, "tracker.example"), false},
        {"a pointer loop", header + "\xC0\x0C" + type_and_class, false},
        {"labels and a pointer back to them",
         header +
             "\x01"
             "a\x01"
             "b\xC0\x0C" +
             type_and_class,
         false},
        {"a plain name, then a listed one",
         two_questions(0x0D04, "plain.example", "ads.tracker.example"), false},
        {"a listed name, then a plain one",
         two_questions(0x0D05, "ads.tracker.example", "plain.example"), false},
    };
    Client client(h.loop, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.replies.clear();
        client.send(c.query, "127.0.0.1", resolver.live_port());
        h.run_until([&] { return client.replies.size() == 1; });
        const std::string& reply = client.replies[0];
        if (c.blocked) {
            EXPECT_EQ(read16(reply, 2), 0x8180);
            EXPECT_EQ(test_support::answer_address(reply, c.query.size()), "0.0.0.0");
        } else {
            EXPECT_EQ(hex_encode(reply), hex_encode(formerr(c.query)));
        }
    }
    // The upstream was there all along.
    client.replies.clear();
    const std::string plain = make_query(0x0D0F, "plain.example");
    client.send(plain, "127.0.0.1", resolver.live_port());
    h.run_until([&] { return client.replies.size() == 1; });
    // A single request, the plain one: none of the seven queries above went upstream.
    ASSERT_EQ(upstream.requests().size(), 1u);
    EXPECT_EQ(upstream.requests()[0].body, plain);
    EXPECT_EQ(h.stats().at("unreadable_questions"), 5);
    EXPECT_EQ(h.stats().at("blocked_queries"), 2);
    resolver.stop();
    doh::close();
}

std::string dig(int port, const std::string& server, const std::string& name,
                const std::string& type) {
    // One try per call, so a query raises its event once. dig's own 5 seconds end well before the
    // 20 allowed for the process. An exit code of 0 means that a reply came, whatever its status,
    // so SERVFAIL and NXDOMAIN pass here too.
    const platform::RunResult run = platform::run(
        {"dig", "@" + server, "-p", std::to_string(port), "+tries=1", "+time=5", name, type},
        {.timeout = std::chrono::milliseconds(20000)});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return run.output;
}

TEST(DnsResolverSocket, DigAgainstTheRunningServer) {
    if (platform::run({"dig", "-v"}).exit_code != 0)
        GTEST_SKIP() << "dig (dnsutils) is not installed";
    const test::TestTls tls = test::make_test_tls(test::scratch_dir() / "tls");
    // Held by pointer so that the test can shut it down halfway while the resolver goes on.
    auto upstream = std::make_unique<test::FakeDohServer>(
        tls, [](const std::string&, const std::string& body) { return upstream_reply(body); });
    Harness h;
    // Set before the loop thread starts, since that thread reads the map without a lock.
    h.listed["notice.example"] = "custom";
    DNSResolverOptions options = both_loopbacks();
    options.doh = {{upstream->url()}, 0, 0, tls.ca_cert.string()};
    DNSResolver& resolver = h.make(live_hooks(h), options);
    ASSERT_TRUE(resolver.start().ok);
    const int port = resolver.live_port();
    // The loop needs its own thread, as dig blocks this one. Until join() the checks are all
    // EXPECT: an ASSERT would return early and destroy a joinable thread, which ends the process.
    std::thread loop([&h] { h.loop.run(); });

    const std::string tracker = dig(port, "127.0.0.1", "ads.tracker.example", "A");
    EXPECT_NE(tracker.find("status: NOERROR"), std::string::npos) << tracker;
    EXPECT_NE(tracker.find("ads.tracker.example.\t300\tIN\tA\t0.0.0.0"), std::string::npos)
        << tracker;

    const std::string notice = dig(port, "127.0.0.1", "notice.example", "A");
    EXPECT_NE(notice.find("notice.example.\t\t300\tIN\tA\t127.0.0.1"), std::string::npos) << notice;

    const std::string aaaa = dig(port, "127.0.0.1", "ads.tracker.example", "AAAA");
    EXPECT_NE(aaaa.find("status: NOERROR"), std::string::npos) << aaaa;
    EXPECT_NE(aaaa.find("ANSWER: 0,"), std::string::npos) << aaaa;

    const std::string practice = dig(port, "127.0.0.1", "gift.invalid", "A");
    EXPECT_NE(practice.find("status: NXDOMAIN"), std::string::npos) << practice;

    const std::string cloaked = dig(port, "127.0.0.1", "metrics.shop.example", "A");
    EXPECT_NE(cloaked.find("metrics.shop.example.\t300\tIN\tA\t0.0.0.0"), std::string::npos)
        << cloaked;

    const std::string plain = dig(port, "127.0.0.1", "plain.example", "A");
    EXPECT_NE(plain.find("status: NOERROR"), std::string::npos) << plain;
    // The TTL of 60 comes from the upstream's answer; the server's own answers use 300.
    EXPECT_NE(plain.find("plain.example.\t\t60\tIN\tA\t192.0.2.44"), std::string::npos) << plain;

    if (ipv6_loopback_available()) {
        const std::string probe = dig(port, "::1", "kiv.local.probe", "A");
        EXPECT_NE(probe.find("kiv.local.probe.\t300\tIN\tA\t0.0.0.0"), std::string::npos) << probe;
    }

    upstream.reset();  // DoH down
    // A name not asked before, so no cached answer can cover for the lost upstream.
    const std::string down = dig(port, "127.0.0.1", "other.example", "A");
    EXPECT_NE(down.find("status: SERVFAIL"), std::string::npos) << down;
    const std::string probe = dig(port, "127.0.0.1", "kiv.local.probe", "A");
    EXPECT_NE(probe.find("kiv.local.probe.\t300\tIN\tA\t0.0.0.0"), std::string::npos) << probe;

    // The work guard keeps run() going, so it has to be stopped. Events are taken after join(),
    // when the loop can add no more.
    h.loop.stop();
    loop.join();
    doh::close();
    std::vector<flow::FlowEvent> events = h.take_events();
    std::vector<std::string> seen;
    for (const flow::FlowEvent& e : events)
        seen.push_back(e.event_type + " " + e.domain + " " + e.category);
    // In the order asked. gift.invalid, the probe and the failed other.example are absent, as they
    // raise no event.
    EXPECT_EQ(seen,
              (std::vector<std::string>{
                  "dns_block ads.tracker.example tracker", "dns_block notice.example custom",
                  "dns_block ads.tracker.example tracker", "dns_block metrics.shop.example tracker",
                  "dns_allow plain.example browse"}));
    const auto cloak = std::find_if(events.begin(), events.end(), [](const flow::FlowEvent& e) {
        return e.domain == "metrics.shop.example";
    });
    ASSERT_NE(cloak, events.end());
    EXPECT_EQ(std::get<flow::DnsFacts>(cloak->details).cloak,
              (flow::DnsCloak{"ads.tracker.example", "cname_hide"}));
}

}  // namespace
}  // namespace kiv::trackers
