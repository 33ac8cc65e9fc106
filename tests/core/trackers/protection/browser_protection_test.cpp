/*
 * Runs the switching of the proxy settings on and off against a real loopback PAC server. enable()
 * backs up the person's settings and points each connection at the PAC URL, and disable() puts
 * them back and drops the backup. ensure_browsing_safe() also restores but leaves protection
 * wanted, so keep_water() can switch it on again. The settings, the backup file and the configured
 * port are shared between these calls, so the order within a test matters. Injected write faults
 * show which of them survive a failure.
 */
#include "core/trackers/protection/browser_protection.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/trackers/instance/listen_ports.h"
#include "core/trackers/pac/pac.h"
#include "core/trackers/protection/proxy_backup.h"
#include "platform/atomic_file.h"
#include "platform/fault_injection.h"
#include "platform/proxy_options.h"
#include "platform/registry.h"
#include "support/httplib_warm_up.h"
#include "support/log_capture.h"
#include "support/test_data.h"

namespace kiv::trackers::browser_protection {
namespace {
namespace px = platform::proxy;
using px::ConnectionOptions;
using px::LegacyValues;

// The manual-proxy and auto-detect bits are left out, so comparing with this value also proves
// that both were switched off.
constexpr std::uint32_t KIV_FLAGS = px::FLAG_DIRECT | px::FLAG_AUTO_CONFIG;

// Kiv's proxy as far as these operations see it: a loopback listener that serves the PAC the
// proxy would serve (or a body set for it) and counts the fetches.
class PacServer {
public:
    // Binding comes before the thread starts, so port() is valid as soon as the constructor
    // returns. The handler asks for pac_bytes() on each fetch and therefore follows a later
    // rebuild of the PAC.
    PacServer() {
        test::warm_up_httplib();
        server_.Get("/proxy.pac", [this](const httplib::Request&, httplib::Response& reply) {
            ++fetches_;
            reply.set_content(body_.empty() ? pac_bytes() : body_, std::string(PAC_CONTENT_TYPE));
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~PacServer() { stop(); }
    // Tests call this to play a dead proxy, and the destructor calls it again; the joinable()
    // check makes the second call harmless. The thread must be joined before the members go,
    // because it uses them and destroying a joinable std::thread ends the program.
    void stop() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    int fetches() const { return fetches_; }
    // An empty body brings back the built PAC.
    void serve(std::string body) { body_ = std::move(body); }

private:
    httplib::Server server_;
    int port_ = 0;
    // Atomic because the server's threads count while the test thread reads.
    std::atomic<int> fetches_ = 0;
    std::string body_;  // set before the fetches that read it
    std::thread thread_;
};

// The person's own settings: a manual server typed in but off, automatic detection on, and a
// VPN connection with its own server and PAC.
const LegacyValues PERSON_LEGACY{false, "proxy.corp:3128", "", "*.corp;<local>"};
const ConnectionOptions PERSON_DEFAULT{px::FLAG_DIRECT | px::FLAG_AUTO_DETECT, "proxy.corp:3128",
                                       "*.corp;<local>", ""};
// Every flag and every text field is filled, so anything a backup loses shows up in the comparison
// after a restore.
const ConnectionOptions PERSON_VPN{
    px::FLAG_DIRECT | px::FLAG_MANUAL_PROXY | px::FLAG_AUTO_CONFIG | px::FLAG_AUTO_DETECT,
    "vpn-gw:8080", "*.vpn.example", "http://wpad.vpn.example/proxy.pac"};
constexpr std::string_view VPN = "Office VPN";

// The arguments replace only the legacy values and the default connection, which has the empty
// name. The VPN connection gets the same options in any case, so tests can check that a named
// connection is restored too.
void seed_person(const LegacyValues& legacy = PERSON_LEGACY,
                 const ConnectionOptions& default_connection = PERSON_DEFAULT) {
    ASSERT_TRUE(px::write_legacy(legacy).ok());
    ASSERT_TRUE(px::set("", default_connection).ok());
    ASSERT_TRUE(px::set(VPN, PERSON_VPN).ok());
}

// The result's status is not checked here; a failed query shows up only as options that differ
// from the expected ones.
ConnectionOptions options_of(std::string_view connection) { return px::query(connection).value; }

// Everything a proxy write can touch: the legacy registry values and the option-list file
// (the policy keys elsewhere in the hive are not this module's).
std::string settings_files() {
    // Flattens the settings into one text, so that comparing it before and after a call shows
    // whether the call changed any of them. An option file that cannot be read adds nothing.
    const auto values = platform::current_user().values(
        "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    std::string out;
    for (const platform::NamedValue& v : values.value)
        out += v.name + "=" + v.value.data + std::to_string(v.value.number) + "\n";
    return out + read_file(test::data_dir() / "platform" / "proxy_options.json").value_or("");
}

class BrowserProtection : public ::testing::Test {
protected:
    // The fixture is built anew for each test, so each has its own server and port. The port must
    // be configured before enable(), which builds the PAC URL from it.
    void SetUp() override { configure("127.0.0.1", proxy.port(), 8123); }
    PacServer proxy;
};

TEST_F(BrowserProtection, EnableAndDisableGiveThePersonsSettingsBackExactly) {
    seed_person();
    ASSERT_TRUE(enable());
    const std::string url = pac_url("127.0.0.1", proxy.port());
    // The person may be online through any of these connections, so checking the default one alone
    // would miss a VPN left on its old proxy.
    for (const std::string& name : px::connection_names()) {
        SCOPED_TRACE(name);
        EXPECT_EQ(options_of(name),
                  (ConnectionOptions{KIV_FLAGS, "", std::string(DEFAULT_BYPASS), url}));
    }
    EXPECT_EQ(px::read_legacy().value, (LegacyValues{false, "", url, std::string(DEFAULT_BYPASS)}));
    EXPECT_TRUE(is_hold_proxy_active());
    EXPECT_TRUE(get_state().enabled);
    EXPECT_EQ(get_state().dashboard_port, 8123);

    ASSERT_TRUE(disable());
    EXPECT_EQ(px::read_legacy().value, PERSON_LEGACY);
    EXPECT_EQ(options_of(""), PERSON_DEFAULT);
    EXPECT_EQ(options_of(VPN), PERSON_VPN);
    EXPECT_FALSE(proxy_backup_exists());
    EXPECT_FALSE(is_hold_proxy_active());
    EXPECT_FALSE(get_state().enabled);

    const std::string restored = settings_files();
    // No backup is left at this point, so a second disable() has to report success without
    // touching the settings.
    EXPECT_TRUE(disable());
    EXPECT_EQ(settings_files(), restored) << "a second restore wrote something";
}

TEST_F(BrowserProtection, ASecondEnableKeepsTheFirstBackup) {
    seed_person();
    ASSERT_TRUE(enable());
    const std::optional<std::string> first = read_file(proxy_backup_path());
    // The settings now hold the PAC URL written by the first enable(). Backing them up again would
    // replace the only copy of the person's own.
    ASSERT_TRUE(enable());
    EXPECT_EQ(read_file(proxy_backup_path()), first);
    ASSERT_TRUE(disable());
    EXPECT_EQ(options_of(VPN), PERSON_VPN);
}

TEST_F(BrowserProtection, WritesSendTheNoticesAndUrgentOnesSkipTheSecondRound) {
    using N = px::Notice;
    const std::vector<N> round = {N::proxy_settings_changed, N::settings_changed, N::refresh};
    seed_person();
    // The recorded notices pile up, so the test remembers the count and compares only what each
    // call adds.
    const std::size_t before = px::recorded_notices().size();
    ASSERT_TRUE(enable());
    // A normal write sends the round of three twice and then one broadcast, seven notices in all;
    // the urgent restore below sends just the three.
    std::vector<N> expected = round;
    expected.insert(expected.end(), round.begin(), round.end());
    expected.push_back(N::broadcast);
    std::vector<N> notices = px::recorded_notices();
    EXPECT_EQ(std::vector<N>(notices.begin() + static_cast<long>(before), notices.end()), expected);

    const std::size_t after_enable = notices.size();
    ASSERT_TRUE(ensure_browsing_safe());
    notices = px::recorded_notices();
    EXPECT_EQ(std::vector<N>(notices.begin() + static_cast<long>(after_enable), notices.end()),
              round);
}

TEST_F(BrowserProtection, OnlyKivsOwnPacUrlCountsAsKivs) {
    const std::string port = std::to_string(proxy.port());
    // Case, surrounding spaces and the spelling of the loopback address do not matter, but the
    // port and path must match. A URL without a port does not count, even on localhost.
    const struct {
        std::string url;
        bool kivs;
    } cases[] = {
        {"http://127.0.0.1:" + port + "/proxy.pac", true},
        {" HTTP://LocalHost:" + port + "/proxy.pac ", true},
        {"http://[::1]:" + port + "/proxy.pac", true},
        {"http://127.0.0.1:8888/proxy.pac", false},
        {"http://localhost/proxy.pac", false},
        {"http://127.0.0.1:" + port + "/other.pac", false},
        {"http://wpad.example/proxy.pac", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(px::write_legacy({false, "", c.url, "<local>"}).ok());
        EXPECT_EQ(is_hold_proxy_active(), c.kivs);
    }
}

TEST_F(BrowserProtection, AnotherToolsLocalPacIsKeptAndPutBack) {
    // Host and path are the same as for the program's own PAC, so only the port tells them apart.
    const std::string other = "http://127.0.0.1:8888/proxy.pac";
    const LegacyValues legacy{false, "", other, "<local>"};
    const ConnectionOptions tool{KIV_FLAGS, "", "<local>", other};
    seed_person(legacy, tool);
    const std::string before = settings_files();
    EXPECT_FALSE(ensure_browsing_safe());
    EXPECT_FALSE(clear_stale_if_orphaned());
    EXPECT_EQ(settings_files(), before);

    // Taking over is still allowed when the person asks for it; the backup then has to keep the
    // other tool's URL.
    ASSERT_TRUE(enable());
    ASSERT_TRUE(disable());
    EXPECT_EQ(px::read_legacy().value, legacy);
    EXPECT_EQ(options_of(""), tool);
}

TEST_F(BrowserProtection, KivsOwnLeftoverIsBackedUpAsDirectBrowsing) {
    // Sets up what a run that ended without restoring leaves behind.
    const std::string leftover = pac_url("127.0.0.1", proxy.port());
    seed_person({false, "", leftover, ""}, {KIV_FLAGS, "", "", leftover});
    ASSERT_TRUE(enable());
    ASSERT_TRUE(disable());
    // Backing up the leftover as it stands would make disable() point the browser at the proxy
    // again. It becomes a direct connection without a PAC, and the empty bypass list becomes the
    // default one.
    EXPECT_EQ(px::read_legacy().value, (LegacyValues{false, "", "", std::string(DEFAULT_BYPASS)}));
    EXPECT_EQ(options_of(""),
              (ConnectionOptions{px::FLAG_DIRECT, "", std::string(DEFAULT_BYPASS), ""}));
    EXPECT_EQ(options_of(VPN), PERSON_VPN);
}

TEST_F(BrowserProtection, KeepWaterOnlyPutsBackProtectionThatIsStillWanted) {
    seed_person();
    EXPECT_FALSE(keep_water()) << "never enabled, as when auto_enable is false";
    EXPECT_FALSE(is_hold_proxy_active());

    ASSERT_TRUE(enable());
    // This turns the settings off but not the wish for protection, which is why the keep_water()
    // below may switch them on again.
    ASSERT_TRUE(ensure_browsing_safe());  // the watchdog's restore before a restart
    EXPECT_FALSE(is_hold_proxy_active());
    const int fetches = proxy.fetches();
    EXPECT_TRUE(keep_water());
    EXPECT_TRUE(is_hold_proxy_active());
    EXPECT_TRUE(get_state().enabled);
    EXPECT_EQ(proxy.fetches(), fetches) << "keep_water fetched the PAC from its own proxy";

    ASSERT_TRUE(disable());  // the person's switch
    // Unlike the restore above, disable() withdraws the wish as well, so keep_water() must leave
    // the settings alone.
    EXPECT_FALSE(keep_water());
    EXPECT_FALSE(is_hold_proxy_active());
    EXPECT_EQ(options_of(VPN), PERSON_VPN);
}

TEST_F(BrowserProtection, KeepWaterWaitsForAnAnsweringProxy) {
    seed_person();
    ASSERT_TRUE(enable());
    ASSERT_TRUE(ensure_browsing_safe());
    // Up to here the steps match the previous test, where keep_water() succeeded, so the stopped
    // server is the only reason for the refusal.
    proxy.stop();
    EXPECT_FALSE(keep_water());
    EXPECT_FALSE(is_hold_proxy_active());
}

TEST_F(BrowserProtection, VerifyPacIntegrityComparesTheServedBodyWithTheBuiltOne) {
    // The server hands out pac_bytes(), so after the rebuild the served and the built text agree.
    // The check then has to fail for a different body, for no answer and for port 0.
    rebuild_pac("127.0.0.1", proxy.port(), true);
    EXPECT_TRUE(verify_pac_integrity());
    proxy.serve("function FindProxyForURL(url, host) { return \"PROXY evil:1\"; }\n");
    EXPECT_FALSE(verify_pac_integrity());
    proxy.stop();
    EXPECT_FALSE(verify_pac_integrity());
    configure("127.0.0.1", 0, 8000);
    EXPECT_FALSE(verify_pac_integrity());
}

TEST_F(BrowserProtection, AStaleProxyIsClearedOnlyWhenNothingListens) {
    seed_person();
    ASSERT_TRUE(enable());
    // The proxy still accepts connections, so the settings are in use and must stay. Only after
    // stop() do they point at a closed port.
    EXPECT_FALSE(clear_stale_if_orphaned());
    EXPECT_TRUE(is_hold_proxy_active());
    proxy.stop();
    test::LogCapture log;
    EXPECT_TRUE(clear_stale_if_orphaned());
    EXPECT_TRUE(
        log.contains("Kiv proxy was left on without a live engine. Restoring normal browsing"));
    EXPECT_EQ(options_of(VPN), PERSON_VPN);
    EXPECT_EQ(px::read_legacy().value, PERSON_LEGACY);
}

TEST_F(BrowserProtection, ALeftoverOnTheLastLivePortIsKivs) {
    // The URL below uses 50999, not the port given to configure(), so it can be recognised only
    // through this saved state.
    write_bind_state(51234, 50999);
    const std::string leftover = "http://127.0.0.1:50999/proxy.pac";
    ASSERT_TRUE(px::write_legacy({false, "", leftover, ""}).ok());
    EXPECT_TRUE(is_hold_proxy_active());
    EXPECT_TRUE(ensure_browsing_safe());
    // No enable() ran in this test to make a backup, and the restore still has to remove the
    // leftover URL.
    EXPECT_EQ(px::read_legacy().value.pac_url, "");
}

TEST_F(BrowserProtection, FailedWritesReportFalseAndKeepTheBackup) {
    seed_person();
    platform::faults::fail_always("proxy_options.set", ErrorCode::access_denied);
    {
        test::LogCapture log;
        EXPECT_FALSE(enable());
        // The 5 is the Windows error number for access denied, matching the injected fault.
        EXPECT_TRUE(
            log.contains("[ERROR] browser_protection: InternetSetOption PER_CONNECTION failed: 5"));
        EXPECT_TRUE(log.contains("Kiv water did not stick. AutoConfigURL missing"));
    }
    EXPECT_EQ(px::read_legacy().value, PERSON_LEGACY)
        << "a failed normal write mirrored the registry";
    platform::faults::clear("proxy_options.set");

    ASSERT_TRUE(enable());
    platform::faults::fail_always("proxy_options.set", ErrorCode::access_denied);
    // A failed restore must keep the backup, the only copy of the person's settings, and stay
    // enabled. The retry below, once the fault is cleared, succeeds from that same backup.
    EXPECT_FALSE(disable());
    EXPECT_TRUE(proxy_backup_exists());
    EXPECT_TRUE(get_state().enabled);
    platform::faults::clear("proxy_options.set");
    EXPECT_TRUE(disable({.from_watch = true}));
    EXPECT_EQ(options_of(VPN), PERSON_VPN);
    EXPECT_EQ(px::read_legacy().value, PERSON_LEGACY);
}

TEST_F(BrowserProtection, AnUrgentRestoreThatCannotSetTheConnectionsStillMirrorsTheRegistry) {
    seed_person();
    ASSERT_TRUE(enable());
    platform::faults::fail_always("proxy_options.set", ErrorCode::access_denied);
    // An urgent restore writes the registry values even though the connections were refused, and
    // reports success. In the previous test the same fault made a normal enable() return false
    // with those values untouched.
    EXPECT_TRUE(disable({.urgent = true}));
    platform::faults::clear("proxy_options.set");
    EXPECT_EQ(px::read_legacy().value, PERSON_LEGACY);
}

}  // namespace
}  // namespace kiv::trackers::browser_protection
