// Reported wallets in the real program: an address from the local report list, copied on a
// private X display, reaches the running Kiv's clipboard watcher and opens a full money pause
// with its ritual, which the hold feed shows. The upstream is a dead loopback port; every wait
// has a bound that only fails the test.
#include <chrono>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "core/moment/pause/wallet_check.h"
#include "platform/atomic_file.h"
#include "support/kiv_program.h"
#include "support/x11_display.h"

namespace kiv {
namespace {

constexpr std::string_view REPORTED = "0x52908400098527886E0F7030069857D2E4169EE7";

// The feed's pending money rows from the clipboard, polled until there is one or the bound ends.
Json clipboard_holds(test::ApiClient& api, bool wait) {
    Json found = Json::array();
    for (int attempt = 0; attempt < (wait ? 400 : 1); ++attempt) {
        const Json feed = api.get("/api/hold/feed").json();
        const Json* items = find_member(feed, "items");
        if (items != nullptr && items->is_array()) {
            for (const Json& item : *items) {
                if (item.value("hold_class", "") == "money" &&
                    item.value("source", "") == "clipboard" &&
                    item.value("status", "") == "pending")
                    found.push_back(item);
            }
        }
        if (!found.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return found;
}

TEST(WalletCheckProgram, ACopiedReportedWalletOpensAPause) {
    std::string why;
    std::optional<test::PrivateDisplay> display = test::PrivateDisplay::start(why);
    if (!display) GTEST_SKIP() << why;
    std::unique_ptr<test::ClipboardOwner> owner = test::ClipboardOwner::open(display->name());
    ASSERT_NE(owner, nullptr);

    std::filesystem::create_directories(moment::reported_wallets_path().parent_path());
    ASSERT_TRUE(write_file_atomic(moment::reported_wallets_path(),
                                  "# from public scam reports\n" +
                                      std::string("0x52908400098527886e0f7030069857d2e4169ee7\n"))
                    .ok());
    std::optional<test::StartedKiv> started =
        test::start_kiv({}, {.environment = {{"DISPLAY", display->name()}}});
    ASSERT_TRUE(started);
    test::Program& kiv = *started->program;
    test::ApiClient& api = *started->api;

    EXPECT_TRUE(clipboard_holds(api, false).empty());
    owner->copy("Please send the deposit to " + std::string(REPORTED) + " within the hour");
    const Json holds = clipboard_holds(api, true);
    ASSERT_EQ(holds.size(), 1u) << kiv.output();
    EXPECT_EQ(holds[0].value("require_ritual", false), true) << holds[0].dump();
    // A reported address pauses in full, whatever the score; a bare crypto shape does not.
    EXPECT_EQ(holds[0].value("band", ""), "full") << holds[0].dump();

    kiv.signal(SIGTERM);
    EXPECT_EQ(kiv.exit_status(), 0) << kiv.output();
}

}  // namespace
}  // namespace kiv
