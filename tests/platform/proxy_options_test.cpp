/*
 * Exercises the proxy settings kept for each connection, the notices that announce a change, and
 * the older proxy values in the registry. Settings are written and then read back through the
 * matching call, and injected faults stand in for a system that refuses. Several tests count on
 * starting from a fresh profile, with nothing stored and no notices recorded.
 */
#include "platform/proxy_options.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/fault_injection.h"
#include "platform/registry.h"
#include "support/test_data.h"
#include "support/test_os.h"

namespace kiv::platform::proxy {
namespace {

TEST(ProxyOptions, AFreshProfileHasOnlyTheDefaultConnectionGoingDirect) {
    EXPECT_EQ(connection_names(), std::vector<std::string>{""});
    const auto fresh = query("");
    EXPECT_TRUE(fresh.ok()) << fresh.status.text();
    EXPECT_EQ(fresh.value, ConnectionOptions{}) << "the default connection starts direct";
    // An unknown connection is an error, not a direct one, so callers can tell the two apart.
    EXPECT_EQ(query("Dial-up").status.code, ErrorCode::file_not_found);
    const Status set_direct = set("", {FLAG_DIRECT, "", "", ""});
    ASSERT_TRUE(set_direct.ok()) << set_direct.text();
    // Direct set on purpose reads back equal to the untouched default, so the value does not tell
    // whether anyone has set it.
    EXPECT_EQ(query("").value, ConnectionOptions{});
}

TEST(ProxyOptions, ConnectionListsLiveInThePlatformDataFolder) {
    const ConnectionOptions vpn{FLAG_DIRECT | FLAG_AUTO_DETECT, "gw:80", "<local>", ""};
    ASSERT_TRUE(set("Office VPN", vpn).ok());
    ASSERT_TRUE(set("", {FLAG_DIRECT, "", "", ""}).ok());
    EXPECT_EQ(query("office vpn").value, vpn) << "names compare without case";
    // Another spelling must update the stored entry, not add a second one; the list below still
    // shows "Office VPN", the spelling used first.
    ASSERT_TRUE(set("OFFICE VPN", vpn).ok());
    EXPECT_EQ(connection_names(), (std::vector<std::string>{"", "Office VPN"}));
    if (test::linux_backend()) {
        EXPECT_TRUE(std::filesystem::exists(test::data_dir() / "platform" / "proxy_options.json"));
    }
}

// Settings-changed and the broadcast: the notices Wine's WinINet answers too.
TEST(ProxyOptions, NoticesAreRecordedInOrderAndAFailedOneIsNot) {
    ASSERT_TRUE(notify(Notice::settings_changed).ok());
    ASSERT_TRUE(notify(Notice::broadcast).ok());
    EXPECT_EQ(recorded_notices(),
              (std::vector<Notice>{Notice::settings_changed, Notice::broadcast}));
    faults::fail_once("proxy_options.notify", ErrorCode::access_denied);
    EXPECT_EQ(notify(Notice::settings_changed).code, ErrorCode::access_denied);
    EXPECT_EQ(recorded_notices().size(), 2u);
}

TEST(ProxyOptions, CallsCanBeMadeToFail) {
    // All three failures are armed before the first call, so each call must use up its own and
    // leave the others waiting.
    for (const char* call : {"proxy_options.set", "proxy_options.query", "proxy_options.notify"})
        faults::fail_once(call, ErrorCode::access_denied);
    EXPECT_EQ(set("", {}).code, ErrorCode::access_denied);
    EXPECT_EQ(query("").status.code, ErrorCode::access_denied);
    EXPECT_EQ(notify(Notice::broadcast).code, ErrorCode::access_denied);
    EXPECT_TRUE(recorded_notices().empty());
    EXPECT_TRUE(notify(Notice::broadcast).ok()) << "only once";
}

TEST(ProxyOptions, TheLegacyValuesGoThroughTheRegistry) {
    EXPECT_EQ(read_legacy().status.code, ErrorCode::file_not_found);
    const LegacyValues values{true, "p:1", "http://x/proxy.pac", "<local>"};
    ASSERT_TRUE(write_legacy(values).ok());
    EXPECT_EQ(read_legacy().value, values);
    // The write before this one stored a script address. This one gives none, so AutoConfigURL has
    // to disappear from the key.
    ASSERT_TRUE(write_legacy({false, "", "", "<local>"}).ok());
    // The key itself is listed because the check is about which value names exist, which
    // read_legacy() does not show.
    const auto names =
        current_user().values("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    ASSERT_TRUE(names.ok());
    for (const NamedValue& v : names.value) EXPECT_NE(v.name, "AutoConfigURL");
    // The legacy values are written through the registry, so a refused value write there must fail
    // the whole call.
    faults::fail_once("registry.set_value", ErrorCode::access_denied);
    EXPECT_FALSE(write_legacy(values).ok());
}

}  // namespace
}  // namespace kiv::platform::proxy
