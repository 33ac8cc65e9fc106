/*
 * Runs the connection scan over a fixed connection table, and once over this machine's own, and
 * checks its rows and events. For a connection the scan asks for the address's name, wants that
 * name to lead back to the address, and lets the bound judge decide on it. Listed hosts become
 * rows, and a new blocked site also goes to the bound sink as an event. bind() has to come before
 * a useful tick(), and ticks closer together than the minimum gap return the last rows. The scan
 * is not handed a clock, so the fake one must be alive while it runs.
 */
#include "core/sense/pc/connection_scan.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <map>
#include <thread>

#include "core/trackers/dns/dns_look.h"
#include "support/fake_clock.h"

namespace kiv::sense {
namespace {

namespace asio = boost::asio;

// PTR and forward tables; counts how often each address was asked.
class FakeResolver final : public platform::ReverseResolver {
public:
    std::map<std::string, std::string, std::less<>> ptr;
    std::map<std::string, std::vector<std::string>, std::less<>> forward;
    // Counts an address even when it has no name, so a test can tell a cached name from one that
    // was asked for again.
    std::map<std::string, int, std::less<>> asked;

    std::string name_of(std::string_view ip) override {
        ++asked[std::string(ip)];
        const auto found = ptr.find(ip);
        return found == ptr.end() ? std::string() : found->second;
    }
    std::vector<std::string> addresses_of(std::string_view host) override {
        const auto found = forward.find(host);
        return found == forward.end() ? std::vector<std::string>() : found->second;
    }
    // Names `ip` as `host` both ways.
    void both_ways(const std::string& ip, const std::string& host) {
        ptr[ip] = host;
        forward[host].push_back(ip);
    }
};

// Stands in for the block lists. It matches the whole host only, so a subdomain of a listed name
// passes. One category is written "Miner" on purpose, to show that the scan lower-cases it.
trackers::BlockVerdict listed(std::string_view host) {
    static const std::map<std::string, std::string, std::less<>> LISTS = {
        {"pool.miner.example", "miner"},    {"a.pool.example", "Miner"},
        {"b.pool.example", "miner"},        {"bad.example", "malware"},
        {"pixel.track.example", "tracker"}, {"note.custom.example", "custom"},
        {"login.live.com", "malware"},      {"stats.nhs.uk", "tracker"},
    };
    const auto found = LISTS.find(host);
    return found == LISTS.end() ? trackers::BlockVerdict::pass()
                                : trackers::BlockVerdict::block(found->second);
}

platform::TcpConnection to(std::string ip, std::string process = "app") {
    return {std::move(ip), 443, 1000, std::move(process)};
}

// A scan over a fixed table, with events recorded as they reach the sink.
struct Harness {
    // The members are built in this order, so the clock and the resolver exist before the scan
    // that uses them.
    test::FakeClock clock;
    std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
    std::vector<platform::TcpConnection> table;
    std::vector<flow::FlowEvent> events;
    // The source reads table through this at every scan, so a test can change the table between
    // ticks. It also means that a Harness must stay where it was built and not be copied.
    ConnectionScan scan{
        ScanSources{.connections =
                        [this] {
                            return Result<std::vector<platform::TcpConnection>>{{}, table};
                        },
                    .resolver = resolver}};

    void bind() {
        scan.bind(listed, [this](flow::FlowEvent event) { events.push_back(std::move(event)); });
    }
    // Moves the clock by the full gap first; without that, tick() would hand back the last rows
    // and not look at the changed table.
    std::vector<FeederRow> next_scan() {
        clock.advance(ConnectionScan::MIN_GAP_SECONDS);
        return scan.tick();
    }
};

TEST(ConnectionScan, RealLoopbackMinerIsPostedToTheLoopOnce) {
    test::FakeClock clock;
    // Opens a real connection from this process to itself, so the system's table holds two entries
    // that face ::1, one for each end.
    asio::io_context peers;
    asio::ip::tcp::acceptor acceptor(peers, {asio::ip::make_address("::1"), 0});
    asio::ip::tcp::socket client(peers), server(peers);
    client.connect(acceptor.local_endpoint());
    acceptor.accept(server);

    auto resolver = std::make_shared<FakeResolver>();
    resolver->both_ways("::1", "Pool.Miner.Example.");
    // both_ways() stored the address under the name as written, with capitals and a final dot. The
    // scan asks for the reduced name, so that one needs its own entry.
    resolver->forward["pool.miner.example"] = {"::1"};
    // No connection source is given, so the scan reads this machine's real table.
    ConnectionScan scan(ScanSources{.resolver = resolver});

    asio::io_context engine_loop;
    std::vector<flow::FlowEvent> delivered;
    // The sink only posts, so an event arrives when engine_loop runs. The number of handlers run
    // is then the number of events sent.
    scan.bind(listed, [&](flow::FlowEvent event) {
        asio::post(engine_loop,
                   [&delivered, event = std::move(event)] { delivered.push_back(event); });
    });

    const std::vector<FeederRow> first = scan.tick();
    // Two rows face the miner, but both are the same site and category, so there is one event.
    EXPECT_EQ(engine_loop.run(), 1u);
    ASSERT_EQ(delivered.size(), 1u);
    const flow::FlowEvent& event = delivered[0];
    EXPECT_EQ(event.event_type, flow::PROXY_BLOCK);
    EXPECT_EQ(event.domain, "pool.miner.example");
    EXPECT_EQ(event.category, "miner");
    EXPECT_EQ(event.client_ip, "127.0.0.1");
    EXPECT_EQ(flow::to_json(event.details).at("source"), "feeder_map");

    // Both ends of the held connection are ours and face ::1.
    const auto ours = platform::established_tcp();
    ASSERT_TRUE(ours.ok());
    // The server's remote port is the client's own port, so the entry found is the server end of
    // the connection and carries this test's process name.
    std::string our_name;
    for (const auto& connection : ours.value)
        if (connection.remote_port == server.remote_endpoint().port())
            our_name = connection.process_name;
    ASSERT_FALSE(our_name.empty());
    EXPECT_EQ(std::get<flow::ScanFinding>(event.details).process, our_name);
    // Other programs may also hold connections to ::1 on the machine running the test, so only
    // rows with this process's name are counted.
    const auto our_rows = [&](const std::vector<FeederRow>& rows) {
        return std::count_if(rows.begin(), rows.end(), [&](const FeederRow& row) {
            return row.process == our_name && row.host == "pool.miner.example" &&
                   row.plain == our_name + " hit pool.miner.example. Kiv cut the connection.";
        });
    };
    EXPECT_EQ(our_rows(first), 2);

    for (int later = 0; later < 2; ++later) {
        clock.advance(ConnectionScan::MIN_GAP_SECONDS);
        // run() leaves the loop stopped once it is out of work. Without restart() the next run()
        // would return 0 even with an event waiting, and the check would prove nothing.
        engine_loop.restart();
        EXPECT_EQ(our_rows(scan.tick()), 2);
        EXPECT_EQ(engine_loop.run(), 0u);
    }
    EXPECT_EQ(delivered.size(), 1u);
}

TEST(ConnectionScan, ScanBeforeTheSinkIsBoundMarksNothing) {
    Harness h;
    h.resolver->both_ways("198.51.100.1", "bad.example");
    h.table = {to("198.51.100.1")};
    EXPECT_TRUE(h.scan.tick().empty());  // nothing judges yet
    // There is a judge now but no sink. The row appears, yet the site must not be marked as
    // reported, or the first real sink would never hear of it.
    h.scan.bind(listed, {});
    EXPECT_EQ(h.next_scan().size(), 1u);
    h.bind();
    h.next_scan();
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0].category, "malware");
    // The site has now been delivered once, so the same connection brings no second event.
    h.next_scan();
    EXPECT_EQ(h.events.size(), 1u);
}

// Both hosts belong to pool.example, and "Miner" and "miner" are one category once lower-cased.
// Each connection keeps its row, but one event goes out, for the first host.
TEST(ConnectionScan, OneReportPerSiteAndCategory) {
    Harness h;
    h.bind();
    h.resolver->both_ways("198.51.100.1", "a.pool.example");
    h.resolver->both_ways("198.51.100.2", "b.pool.example");
    h.table = {to("198.51.100.1"), to("198.51.100.2")};
    const auto rows = h.scan.tick();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].category, "miner");  // lower-cased from the verdict
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0].domain, "a.pool.example");
}

TEST(ConnectionScan, TheReportedSetIsBounded) {
    Harness h;
    // Gives every index its own address: 257 becomes 10.0.1.1.
    const auto address = [](std::size_t i) {
        return "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    };
    // One more than the set can hold, so the last report pushes out the first.
    const std::size_t total = ConnectionScan::MAX_REPORTED + 1;
    for (std::size_t i = 0; i < total; ++i)  // each host its own site, so its own report
        h.resolver->both_ways(address(i), "m" + std::to_string(i) + ".example");
    const auto every_host_mines = [](std::string_view) {
        return trackers::BlockVerdict::block("miner");
    };
    h.scan.bind(every_host_mines,
                [&](flow::FlowEvent event) { h.events.push_back(std::move(event)); });
    // A scan takes no more than MAX_CONNECTIONS entries, so the hosts are fed in batches of that
    // size, each with its own scan.
    for (std::size_t first = 0; first < total; first += ConnectionScan::MAX_CONNECTIONS) {
        h.table.clear();
        const std::size_t end = std::min(total, first + ConnectionScan::MAX_CONNECTIONS);
        for (std::size_t i = first; i < end; ++i) h.table.push_back(to(address(i)));
        h.next_scan();
    }
    ASSERT_EQ(h.events.size(), total);
    h.table = {to(address(0))};  // pushed out of the set by the newest: reported again
    h.next_scan();
    EXPECT_EQ(h.events.size(), total + 1);
    // Being reported again put the site back into the set, so this scan stays quiet.
    h.next_scan();
    EXPECT_EQ(h.events.size(), total + 1);
}

// A PTR name is set by whoever runs the address, so it counts only when the name resolves back to
// that address or the DNS server's last answer gave it. "B<a>d.Exa mple." shows the order: the
// name is reduced to bad.example first, and that form is looked up and judged.
TEST(ConnectionScan, NamesMustLeadBackToTheAddress) {
    struct NameCase {
        const char* what;
        const char* ptr;
        std::vector<std::string> forward;
        const char* remembered_ip;  // the DNS server's last answer for the reduced name
        const char* host;           // the row's host, "" for no row
    };
    const std::vector<NameCase> cases = {
        {"confirmed forward", "bad.example", {"198.51.100.9"}, "", "bad.example"},
        {"forward elsewhere", "bad.example", {"192.0.2.1"}, "", ""},
        {"no forward", "bad.example", {}, "", ""},
        {"the DNS server's answer confirms", "bad.example", {}, "198.51.100.9", "bad.example"},
        {"the DNS server's answer points elsewhere", "bad.example", {}, "192.0.2.1", ""},
        {"reduced before it decides", "B<a>d.Exa mple.", {"198.51.100.9"}, "", "bad.example"},
        {"no PTR", "", {"198.51.100.9"}, "", ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        h.bind();
        h.resolver->ptr["198.51.100.9"] = c.ptr;
        h.resolver->forward["bad.example"] = c.forward;
        // The rows that use this have no forward addresses, so only the remembered answer can
        // confirm or deny the name. These answers are shared beyond this Harness, hence the clock
        // step at the end of each case.
        if (*c.remembered_ip != '\0')
            trackers::dns_look::remember("bad.example", c.remembered_ip, "wire");
        h.table = {to("198.51.100.9")};
        const auto rows = h.scan.tick();
        if (*c.host == '\0') {
            EXPECT_TRUE(rows.empty());
        } else {
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].host, c.host);
        }
        h.clock.advance(trackers::dns_look::DEFAULT_TTL_SECONDS +
                        1);  // the next case starts unremembered
    }
}

// Rows are sorted by category, malware before tracker before custom, whatever the table's order.
// Three equal tracker connections give three rows, and an empty process name is shown as
// "unknown".
TEST(ConnectionScan, RowsSentencesAndOrder) {
    Harness h;
    h.bind();
    h.resolver->both_ways("198.51.100.1", "pixel.track.example");
    h.resolver->both_ways("198.51.100.2", "note.custom.example");
    h.resolver->both_ways("198.51.100.3", "bad.example");
    h.resolver->both_ways("198.51.100.4", "login.live.com");
    h.resolver->both_ways("127.0.0.5", "bad.example");
    h.resolver->both_ways("198.51.100.6", "stats.nhs.uk");
    h.table = {to("198.51.100.2", ""), to("198.51.100.1"), to("198.51.100.1"), to("198.51.100.1"),
               to("198.51.100.3"),     to("127.0.0.5"),    to("198.51.100.4"), to("198.51.100.6")};
    const auto rows = h.scan.tick();
    std::vector<std::string> seen;
    for (const FeederRow& row : rows) seen.push_back(row.category + " " + row.process);
    // A never-block host the verdict calls malware still gives a row, but no event; a tracker on
    // a health site is passed over.
    EXPECT_EQ(seen, (std::vector<std::string>{"malware app", "malware app", "tracker app",
                                              "tracker app", "tracker app", "custom unknown"}));
    EXPECT_EQ(rows[0].host, "bad.example");
    EXPECT_EQ(rows[2].plain, rows[4].plain);
    EXPECT_EQ(rows.back().plain, "Something on this PC reached note.custom.example.");
    EXPECT_EQ(rows.back().rail, "socket_live");
    // Of the six rows only bad.example makes an event; the tracker and custom rows are shown
    // without one.
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0].domain, "bad.example");
    EXPECT_EQ(h.resolver->asked.count("127.0.0.5"), 0u);
}

TEST(ConnectionScan, LimitsConnectionsAndRows) {
    Harness h;
    h.bind();
    // Fills the table with 200 different addresses that share one listed name. The number must
    // stay above both limits, or the checks below would not show that anything was cut.
    for (int i = 0; i < 200; ++i) {
        const std::string ip = "198.51.100." + std::to_string(i % 250);
        h.resolver->both_ways(ip, "pixel.track.example");
        h.table.push_back(to(ip));
    }
    EXPECT_EQ(h.scan.tick().size(), ConnectionScan::MAX_ROWS);
    // Connections are cut before the look-ups, so the number of addresses asked shows that limit,
    // while the returned rows show the other.
    EXPECT_EQ(h.resolver->asked.size(), ConnectionScan::MAX_CONNECTIONS);
}

TEST(ConnectionScan, GapAndReverseCache) {
    Harness h;
    h.bind();
    h.resolver->both_ways("198.51.100.1", "pixel.track.example");
    h.table = {to("198.51.100.1")};
    EXPECT_EQ(h.scan.tick().size(), 1u);
    // With the table empty, a row in the next tick can only be a remembered one.
    h.table.clear();
    h.clock.advance(ConnectionScan::MIN_GAP_SECONDS - 1);
    EXPECT_EQ(h.scan.tick().size(), 1u);  // inside the gap: the last rows, no scan
    EXPECT_TRUE(h.next_scan().empty());
    // look() returns the rows of the last scan, which are none by now, and does not scan itself.
    EXPECT_TRUE(h.scan.look().empty());

    h.table = {to("198.51.100.1")};
    h.next_scan();
    // The address was in an earlier scan too, and the empty scan between them did not drop its
    // name from the cache.
    EXPECT_EQ(h.resolver->asked["198.51.100.1"], 1);  // cached
    // Together with the gap that next_scan() adds, this goes past the cache time, so the name has
    // to be asked for again.
    h.clock.advance(ReverseNames::CACHE_SECONDS);
    h.next_scan();
    EXPECT_EQ(h.resolver->asked["198.51.100.1"], 2);
}

TEST(ConnectionScan, ReverseCacheIsBounded) {
    test::FakeClock clock;
    auto resolver = std::make_shared<FakeResolver>();
    ReverseNames names(resolver);
    for (std::size_t i = 0; i <= ReverseNames::MAX_ENTRIES; ++i)
        names.name_of("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    // This has to be asked before 10.0.0.0. Bringing that one back needs room in the full cache
    // and would push out the next oldest, which is this one.
    names.name_of("10.0.0.1");  // kept
    names.name_of("10.0.0.0");  // the oldest, pushed out
    EXPECT_EQ(resolver->asked["10.0.0.1"], 1);
    EXPECT_EQ(resolver->asked["10.0.0.0"], 2);
}

// A resolver that holds the first look-up until the test lets it go.
class HeldResolver final : public platform::ReverseResolver {
public:
    // A promise can be set and its future taken only once, so a second name_of() on this resolver
    // would throw. The test relies on a single look-up.
    std::promise<void> entered;
    std::promise<void> release;
    std::string name_of(std::string_view) override {
        entered.set_value();
        release.get_future().wait();
        return "bad.example";
    }
    std::vector<std::string> addresses_of(std::string_view) override { return {"198.51.100.1"}; }
};

TEST(ConnectionScan, LookAndTickAnswerWhileAScanWaitsOnALookUp) {
    test::FakeClock clock;
    auto resolver = std::make_shared<HeldResolver>();
    ConnectionScan scan(ScanSources{
        .connections =
            [] {
                return Result<std::vector<platform::TcpConnection>>{{}, {to("198.51.100.1")}};
            },
        .resolver = resolver});
    scan.bind(listed, [](flow::FlowEvent) {});
    std::thread worker([&] { scan.tick(); });
    // Waits until the worker is inside the look-up, so the calls below really meet a scan in
    // progress and do not depend on timing.
    resolver->entered.get_future().wait();
    EXPECT_TRUE(scan.look().empty());
    // Steps past the gap so that the gap cannot be why the next tick() returns early. What stops
    // it has to be the scan already running.
    clock.advance(ConnectionScan::MIN_GAP_SECONDS);
    EXPECT_TRUE(scan.tick().empty());  // the running scan is not doubled
    // Binding again must not wait for the scan either. The look-up is released only after this
    // line, so a bind() that waited would hang the test.
    scan.bind(listed, [](flow::FlowEvent) {});
    resolver->release.set_value();
    worker.join();
    // The worker's rows are published once its look-up ends, even though the sink was replaced
    // while it waited.
    EXPECT_EQ(scan.look().size(), 1u);
}

}  // namespace
}  // namespace kiv::sense
