/*
 * Runs the system DNS shield against a fake DNS server on loopback and a fake netsh, so no real
 * adapter is changed and port 53 is not needed. The fixture writes the fake server's port to the
 * bind state; enabling then listens on a free port, passes look-ups on to that server and points
 * the adapters at 127.0.0.1. The tests compare the exact netsh commands recorded after a starting
 * index, since their order shows what was read, changed and put back. The earlier servers are kept
 * in the saved state, which is how disabling, a retry or a start after a crash can find them.
 */
#include "core/trackers/protection/system_dns_shield.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <map>
#include <random>
#include <thread>

#include "common/asio.h"
#include "core/persist/app_state.h"
#include "core/trackers/dns/dns_message.h"
#include "core/trackers/instance/listen_ports.h"
#include "platform/port_probe.h"
#include "platform/tool_recorder.h"
#include "support/loopback_client.h"
#include "support/port_holder.h"

namespace kiv::trackers {
namespace {

namespace net = boost::asio;
using net::ip::udp;
using Argv = std::vector<std::string>;

// A free loopback UDP port from a random start, so tests running side by side in their own
// processes seldom pick the same one.
int free_udp_port() {
    std::random_device random;
    // The remainder is 0 to 14999, so the search starts at most 14999 above PORT_RANGE_LOW.
    const int start = PORT_RANGE_LOW + static_cast<int>(random() % 15000);
    return pick_free_port(start, PortProtocol::udp, {"127.0.0.1"});
}

// A loopback port free for both UDP and TCP, standing in for port 53.
int free_listen_port() {
    // A port free for UDP may still be taken for TCP, so each failed try starts over from a new
    // random port.
    for (;;) {
        const int port = free_udp_port();
        if (platform::can_bind(PortProtocol::tcp, "127.0.0.1", port)) return port;
    }
}

// A stand-in for Kiv's DNS server on a loopback UDP port: the sentinel gets its answer, any
// other name 0.0.0.0.
class FakeDnsServer {
public:
    // On a port the bind state may name (the system's own picks can fall below that range).
    FakeDnsServer()
        : socket_(io_, udp::endpoint(net::ip::address_v4::loopback(),
                                     static_cast<unsigned short>(free_udp_port()))) {
        // The first receive has to be queued before the thread starts: io_.run() returns at once
        // when it has no work, and the server would never answer.
        receive();
        thread_ = std::thread([this] { io_.run(); });
    }
    ~FakeDnsServer() {
        // The socket is closed on the thread that uses it. Closing ends the pending receive with
        // an error, the handler does not queue another, run() is out of work and the join can
        // finish.
        net::post(io_, [this] { socket_.close(); });
        thread_.join();
    }
    int port() const { return socket_.local_endpoint().port(); }

private:
    void receive() {
        socket_.async_receive_from(net::buffer(buffer_), from_, [this](auto ec, std::size_t n) {
            if (ec) return;
            const std::string query(buffer_.data(), n);
            // A packet that does not parse as a question gets no reply, but the loop goes on to
            // the next one.
            if (auto question = parse_question(query)) {
                reply_ = is_sentinel_name(question->name)
                             ? sentinel_answer(query, question->end)
                             : starve_a(query, question->name, question->end);
                // This send blocks until the reply is handed over, so buffer_, from_ and reply_
                // are free for reuse when the next receive is queued.
                socket_.send_to(net::buffer(reply_), from_);
            }
            receive();
        });
    }

    // io_ stands before socket_ because members are built in this order and the socket needs its
    // context; it is also destroyed after it.
    net::io_context io_;
    udp::socket socket_;
    std::array<char, 4096> buffer_{};
    udp::endpoint from_;
    std::string reply_;
    std::thread thread_;
};

// The second adapter has a space in its name, so a parser that splits rows at every space would
// lose "Home" and the commands expected below would not match.
constexpr std::string_view LISTING =
    "Admin State    State          Type             Interface Name\r\n"
    "-------------------------------------------------------------------------\r\n"
    "Enabled        Connected      Dedicated        Ethernet\r\n"
    "Enabled        Connected      Dedicated        Wi-Fi Home\r\n";

// netsh as it answers on a PC with one DHCP adapter and one with two static servers; a
// command named in `failing` fails with an access-denied text.
struct FakeNetsh {
    // Keyed by the whole last argument of the show command, "name=" included.
    std::map<std::string, std::string> dns_output = {
        {"name=Ethernet", "    DNS servers configured through DHCP:  192.168.1.1\r\n"},
        {"name=Wi-Fi Home",
         "    Statically Configured DNS Servers:    9.9.9.9\r\n"
         "                                          149.112.112.112\r\n"
         "    Register with which suffix:           Primary only\r\n"}};
    std::vector<Argv> failing;

    void install() {
        // The callback keeps a pointer to this object and reads failing on each run. A test can
        // therefore change failing after install, and the object has to outlive the last netsh
        // call.
        platform::tools::set_answer("netsh",
                                    [this](const Argv& argv) -> platform::tools::ToolReply {
                                        // Checked before the normal answers and against the full
                                        // argument list, so a test can refuse one command for one
                                        // adapter and let the rest through.
                                        for (const Argv& bad : failing) {
                                            if (argv == bad) return {1, "Access is denied.\r\n"};
                                        }
                                        if (argv == Argv{"netsh", "interface", "show", "interface"})
                                            return {0, std::string(LISTING)};
                                        // Matches the six-part SHOW commands, where argv[3] is
                                        // "show" and argv[5] names the adapter. LIST has four
                                        // parts and was answered above.
                                        if (argv.size() == 6 && argv[3] == "show")
                                            return {0, dns_output[argv[5]]};
                                        // The set and add commands end here and succeed, but
                                        // dns_output does not change: a later show still gives the
                                        // original servers.
                                        return {0, "\r\n"};
                                    });
    }
};

const Argv LIST = {"netsh", "interface", "show", "interface"};
const Argv SHOW_ETH = {"netsh", "interface", "ip", "show", "dnsservers", "name=Ethernet"};
const Argv SHOW_WIFI = {"netsh", "interface", "ip", "show", "dnsservers", "name=Wi-Fi Home"};
const Argv POINT_ETH = {"netsh",         "interface", "ip",        "set",    "dns",
                        "name=Ethernet", "static",    "127.0.0.1", "primary"};
const Argv POINT_WIFI = {"netsh",           "interface", "ip",        "set",    "dns",
                         "name=Wi-Fi Home", "static",    "127.0.0.1", "primary"};
const Argv BACK_ETH = {"netsh", "interface", "ip", "set", "dns", "name=Ethernet", "dhcp"};
const Argv BACK_WIFI_1 = {"netsh",           "interface", "ip",      "set",    "dns",
                          "name=Wi-Fi Home", "static",    "9.9.9.9", "primary"};
// netsh takes one server per command, so the first goes in with set and the second is added at
// index 2.
const Argv BACK_WIFI_2 = {"netsh",           "interface",       "ip",     "add", "dns",
                          "name=Wi-Fi Home", "149.112.112.112", "index=2"};

// Recorded runs pile up over the whole process; a test notes the count first and looks only at
// what came after it.
std::vector<Argv> runs_since(std::size_t first) {
    std::vector<Argv> runs = platform::tools::recorded_runs();
    return {runs.begin() + static_cast<std::ptrdiff_t>(first), runs.end()};
}

// The fixed id makes every query the same bytes, so answers can be compared whole with one built
// in the test.
std::string sentinel_query() { return *build_a_query(SENTINEL_NAME, 0x1234); }

// The answer to the sentinel over UDP, or "" when none comes.
std::string ask_udp(int port) {
    net::io_context io;
    udp::socket socket(io, udp::endpoint(udp::v4(), 0));
    socket.connect(
        udp::endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(port)));
    socket.send(net::buffer(sentinel_query()));
    std::string reply(512, '\0');
    std::size_t size = 0;
    // A blocking receive would hang the test if no answer came. Here run_for gives up after ten
    // seconds with size still 0, and an error such as a refused port also leaves it 0, so both
    // return an empty string.
    socket.async_receive(net::buffer(reply), [&](auto ec, std::size_t n) { size = ec ? 0 : n; });
    io.run_for(std::chrono::seconds(10));
    reply.resize(size);
    return reply;
}

std::string ask_tcp(int port) {
    net::io_context io;
    auto socket = test::connect_loopback(io, port);
    const std::string query = sentinel_query();
    // DNS over TCP puts a two-byte length, high byte first, before each message: a 300-byte query
    // would be framed with 1 and 44.
    std::string framed{static_cast<char>(query.size() >> 8), static_cast<char>(query.size())};
    net::write(socket, net::buffer(framed + query));
    std::array<unsigned char, 2> length{};
    net::read(socket, net::buffer(length));
    // The shift binds tighter than the or, so 1 and 44 give 256 + 44 = 300 bytes to read.
    std::string reply(static_cast<std::size_t>(length[0] << 8 | length[1]), '\0');
    net::read(socket, net::buffer(reply));
    return reply;
}

class SystemDnsShield : public ::testing::Test {
protected:
    // The fake server is already running here, as members are built before SetUp, so its port can
    // be written as the one to forward to.
    void SetUp() override {
        netsh.install();
        ASSERT_TRUE(write_bind_state(dns.port(), PROXY_PREFERRED_PORT).ok());
    }

    // The free port takes the place of 53, which a test could not count on being allowed or able
    // to bind.
    SystemShieldReply enable() { return enable_system_dns_shield({.listen_port = listen_port}); }

    FakeDnsServer dns;
    FakeNetsh netsh;
    int listen_port = free_listen_port();
};

TEST_F(SystemDnsShield, EnableAnswersOnBothTransportsAndDisablePutsEarlierServersBack) {
    const std::size_t before = platform::tools::recorded_runs().size();
    const SystemShieldReply on = enable();
    ASSERT_TRUE(on.ok) << on.error;
    EXPECT_EQ(on.message, "Full local DNS shield on. Ads/trackers never leave as plain DNS.");
    // Every adapter is read before the first one is changed, so the earlier servers are known
    // before any setting is overwritten.
    EXPECT_EQ(runs_since(before),
              (std::vector<Argv>{LIST, SHOW_ETH, SHOW_WIFI, POINT_ETH, POINT_WIFI}));
    EXPECT_TRUE(on.state.enabled);
    EXPECT_TRUE(on.state.listening);
    // The state names the DNS server's own port, not the listen_port passed to enable().
    EXPECT_EQ(on.state.listen_port, dns.port());

    // The PC's look-ups reach the DNS server through port 53's stand-in, over UDP and TCP.
    const std::string expected =
        sentinel_answer(sentinel_query(), parse_question(sentinel_query())->end);
    EXPECT_EQ(ask_udp(listen_port), expected);
    EXPECT_EQ(ask_tcp(listen_port), expected);

    // Another process (the watch) finds the earlier servers in the state file.
    EXPECT_EQ(persist::get(persist::state::SYSTEM_DNS_PREVIOUS),
              Json::parse(R"([{"name":"Ethernet","dhcp":true,"servers":[]},
                              {"name":"Wi-Fi Home","dhcp":false,
                               "servers":["9.9.9.9","149.112.112.112"]}])"));

    const std::size_t enabled = platform::tools::recorded_runs().size();
    const SystemShieldReply off = disable_system_dns_shield();
    EXPECT_TRUE(off.ok) << off.error;
    // A DHCP adapter goes back with one command, while the static one needs a command for each of
    // its two servers, in their first order.
    EXPECT_EQ(runs_since(enabled), (std::vector<Argv>{BACK_ETH, BACK_WIFI_1, BACK_WIFI_2}));
    EXPECT_FALSE(off.state.enabled);
    EXPECT_FALSE(off.state.listening);
    // Both listeners must be gone once disabling returns, or these binds would fail.
    EXPECT_TRUE(platform::can_bind(PortProtocol::udp, "127.0.0.1", listen_port));
    EXPECT_TRUE(platform::can_bind(PortProtocol::tcp, "127.0.0.1", listen_port));

    const std::size_t disabled = platform::tools::recorded_runs().size();
    const SystemShieldReply again = disable_system_dns_shield();
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.message, "Nothing to clear");
    EXPECT_TRUE(runs_since(disabled).empty());
}

TEST_F(SystemDnsShield, StaysOffWithoutTouchingAdaptersWhenNothingWouldAnswer) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Lives outside the cases so that a port taken in arrange() stays taken while enable() runs.
    std::optional<test::PortHolder> held;
    const Case cases[] = {
        {"no bound DNS port", [] { std::filesystem::remove(bind_state_path()); }},
        {"port 53 taken over UDP", [&] { held.emplace("127.0.0.1", listen_port); }},
        {"port 53 taken over TCP",
         [&] { held.emplace("127.0.0.1", listen_port, test::HoldOptions{.tcp = true}); }},
        {"DNS server silent",
         [] {
             // Nothing listens on this port, so the bind state looks valid but the sentinel gets
             // no answer.
             const int closed = free_udp_port();
             ASSERT_TRUE(write_bind_state(closed, PROXY_PREFERRED_PORT).ok());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case, so that each one fails for its own reason: the port is let go
        // and the working bind state is written again.
        held.reset();
        ASSERT_TRUE(write_bind_state(dns.port(), PROXY_PREFERRED_PORT).ok());
        c.arrange();
        const std::size_t before = platform::tools::recorded_runs().size();
        const SystemShieldReply reply = enable();
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.message,
                  "Could not route system DNS. Browser shield still works via proxy + encrypted "
                  "DNS.");
        EXPECT_FALSE(reply.error.empty());
        EXPECT_FALSE(reply.state.enabled);
        EXPECT_FALSE(reply.state.listening);
        // Not even the adapter listing may run: whether look-ups would be answered is settled
        // before netsh is first called.
        EXPECT_TRUE(runs_since(before).empty());
    }
}

TEST_F(SystemDnsShield, RefusedAdapterSettingLeavesModeOffAndAsksForAdmin) {
    netsh.failing = {POINT_ETH, POINT_WIFI};
    const SystemShieldReply reply = enable();
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.state.needs_admin);
    // The error is netsh's own text without its line ending.
    EXPECT_EQ(reply.error, "Access is denied.");
    EXPECT_FALSE(reply.state.enabled);
    EXPECT_FALSE(reply.state.listening);
    // By now the listener had been started, so a refused setting must also close it again.
    EXPECT_TRUE(platform::can_bind(PortProtocol::udp, "127.0.0.1", listen_port));
}

TEST_F(SystemDnsShield, FailedRestoreIsReportedKeptAndRetried) {
    ASSERT_TRUE(enable().ok);
    // Only Ethernet's restore is refused; the Wi-Fi adapter goes back in this same call.
    netsh.failing = {BACK_ETH};
    const SystemShieldReply failed = disable_system_dns_shield();
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, "Could not put DNS back on Ethernet: Access is denied.");
    EXPECT_TRUE(failed.state.enabled);
    // Ethernet still points at 127.0.0.1, so its look-ups are still answered.
    EXPECT_TRUE(failed.state.listening);
    EXPECT_FALSE(ask_udp(listen_port).empty());

    netsh.failing.clear();
    const std::size_t before = platform::tools::recorded_runs().size();
    const SystemShieldReply retried = disable_system_dns_shield();
    EXPECT_TRUE(retried.ok) << retried.error;
    // Wi-Fi was dropped from the saved record when its restore worked, so the retry has Ethernet
    // alone left to do.
    EXPECT_EQ(runs_since(before), (std::vector<Argv>{BACK_ETH}));
    EXPECT_FALSE(retried.state.enabled);
}

TEST_F(SystemDnsShield, EnableAfterACrashKeepsTheFirstSavedServers) {
    // A crashed engine's record: Ethernet had a static server before Kiv pointed it here.
    persist::save_state(
        Json{{"system_dns_shield", true},
             {"system_dns_previous", Json::parse(R"([{"name":"Ethernet","dhcp":false,
                                               "servers":["8.8.8.8"]}])")}});
    const std::size_t before = platform::tools::recorded_runs().size();
    ASSERT_TRUE(enable().ok);
    EXPECT_EQ(runs_since(before), (std::vector<Argv>{LIST, SHOW_WIFI, POINT_ETH, POINT_WIFI}));

    const std::size_t enabled = platform::tools::recorded_runs().size();
    ASSERT_TRUE(disable_system_dns_shield().ok);
    EXPECT_EQ(runs_since(enabled),
              (std::vector<Argv>{{"netsh", "interface", "ip", "set", "dns", "name=Ethernet",
                                  "static", "8.8.8.8", "primary"},
                                 BACK_WIFI_1,
                                 BACK_WIFI_2}));
}

TEST_F(SystemDnsShield, FailedEnableAfterACrashPutsAdaptersBack) {
    persist::save_state(Json{
        {"system_dns_shield", true},
        {"system_dns_previous", Json::parse(R"([{"name":"Ethernet","dhcp":true,"servers":[]}])")}});
    // Holds the listen port over UDP, so enabling fails before it changes an adapter.
    test::PortHolder taken("127.0.0.1", listen_port);
    const std::size_t before = platform::tools::recorded_runs().size();
    EXPECT_FALSE(enable().ok);
    // With the saved mode still on from the crash, Ethernet may point at a server that will not
    // start. The failed enable puts it back, while Wi-Fi, which has no record, is left alone.
    EXPECT_EQ(runs_since(before), (std::vector<Argv>{BACK_ETH}));
    EXPECT_FALSE(get_system_dns_shield_state().enabled);
}

TEST_F(SystemDnsShield, SessionResetKeepsTheEarlierServers) {
    ASSERT_TRUE(enable().ok);
    // The reset must leave the saved servers in place, or disabling would have nothing to put back
    // and the adapters would stay on 127.0.0.1.
    persist::reset_session_to_normal();
    const std::size_t before = platform::tools::recorded_runs().size();
    ASSERT_TRUE(disable_system_dns_shield().ok);
    EXPECT_EQ(runs_since(before), (std::vector<Argv>{BACK_ETH, BACK_WIFI_1, BACK_WIFI_2}));
}

TEST_F(SystemDnsShield, StaleModeIsClearedOnlyWithoutALiveEngine) {
    ASSERT_TRUE(enable().ok);
    // The argument says whether an engine is alive. With one alive the mode is in use, so nothing
    // is cleared and the result is false.
    EXPECT_FALSE(clear_stale_system_dns_shield(true));
    EXPECT_TRUE(get_system_dns_shield_state().enabled);
    const std::size_t before = platform::tools::recorded_runs().size();
    EXPECT_TRUE(clear_stale_system_dns_shield(false));
    EXPECT_EQ(runs_since(before), (std::vector<Argv>{BACK_ETH, BACK_WIFI_1, BACK_WIFI_2}));
    EXPECT_FALSE(get_system_dns_shield_state().enabled);
    // The mode is already off after the first clearing, so a second call finds nothing to do and
    // says so.
    EXPECT_FALSE(clear_stale_system_dns_shield(false));
}

}  // namespace
}  // namespace kiv::trackers
