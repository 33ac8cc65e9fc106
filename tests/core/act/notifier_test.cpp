/*
 * Sends notices through DesktopNotifier into channels that only write down what reached them, then
 * compares the record with what was asked. The call's return value says at once whether a notice
 * was admitted; delivery follows on another thread, so the tests wait for it before they read the
 * record. The fixture's fake clock moves cooldowns along without real waiting. The queue test
 * swaps in a channel that blocks until it is released, and the last test asks the host rule
 * directly, with no notifier.
 */
#include "core/act/notifier.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "core/voice/kiv_voice_notices.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

namespace kiv::act {
namespace {

// What reached the desktop channel, with the order the chain ran in.
struct Seen {
    // Guards the lists, which the delivery thread fills while the test thread reads them. A test
    // may also hold it to stall delivery inside a channel.
    std::mutex mutex;
    std::vector<platform::DesktopNotice> desktop;
    std::vector<std::string> balloons;
    std::vector<std::string> marks;
    // The tests set these two switches without the mutex, so change them only while no notice is
    // on its way: before the first one, or after wait_delivered.
    bool desktop_fails = false;
    bool balloon_works = false;
};

// The channels keep a reference to `seen`, so the record has to outlive the notifier that owns
// them. Declare it first, as the fixture does.
NoticeChannels recording(Seen& seen) {
    return {
        .tray_balloon =
            [&seen](const std::string& title, const std::string&) {
                std::lock_guard lock(seen.mutex);
                // The title is kept even when the balloon then reports false and the notice goes
                // on to the desktop, so this list holds attempts, not successes.
                seen.balloons.push_back(title);
                return seen.balloon_works;
            },
        .desktop =
            [&seen](const platform::DesktopNotice& notice) {
                std::lock_guard lock(seen.mutex);
                // Returns before the push, so `desktop` lists only notices the channel accepted.
                // The word "off" is what the log line is later expected to end with.
                if (seen.desktop_fails) return Status::failure(ErrorCode::general_failure, "off");
                seen.desktop.push_back(notice);
                return Status::success();
            },
        .note_visible_stop =
            [&seen](const std::string& host, const std::string& kind) {
                std::lock_guard lock(seen.mutex);
                seen.marks.push_back(host + "/" + kind);
            },
    };
}

// Member order matters: `seen` is built before the notifier and destroyed after it, because the
// notifier's channels write into it.
struct NotifierTest : ::testing::Test {
    test::FakeClock clock;
    Seen seen;
    DesktopNotifier notifier{core::EngineConfig{}, recording(seen)};

    // Waits first and locks second. With the mutex already held, the delivery thread could not
    // record its notice and the wait would not end. The list is returned as a copy, so callers
    // read it without the lock.
    std::vector<platform::DesktopNotice> shown() {
        notifier.wait_delivered();
        std::lock_guard lock(seen.mutex);
        return seen.desktop;
    }
};

TEST_F(NotifierTest, OnlyTheContractsCategoriesToast) {
    // " Money " passes although "bogus" does not, so the category is matched without regard to
    // case or outer spaces. Four of the twelve rows toast, which is the count checked at the end.
    const struct {
        const char* category;
        bool toasts;
    } cases[] = {{"", true},           {"info", true},         {" Money ", true},
                 {"sensor", true},     {"ad", false},          {"ads", false},
                 {"tracker", false},   {"custom", false},      {"anomaly", false},
                 {"dns_block", false}, {"proxy_block", false}, {"bogus", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        EXPECT_EQ(notifier.show_toast({.title = "T", .line = c.category, .category = c.category}),
                  c.toasts);
    }
    EXPECT_EQ(shown().size(), 4u);
}

TEST_F(NotifierTest, AKeyWaitsOutItsCategorysCooldown) {
    const flow::Toast money{
        .title = "Hang on", .line = "x", .key = "money:pay.example", .category = "money"};
    EXPECT_TRUE(notifier.show_toast(money));
    clock.advance(30);
    // A refused try does not restart the wait: the next one comes only 16 s after this and is
    // admitted, because the 45 s run from the first notice.
    EXPECT_FALSE(notifier.show_toast(money));
    clock.advance(16);  // 46 s after the first: money waits 45 s
    EXPECT_TRUE(notifier.show_toast(money));
    EXPECT_EQ(shown().size(), 2u);
}

// The engine's stop: what was queued still reaches the desktop, then the delivery thread ends
// and every later notice is refused, whoever still holds the notifier; a second stop is a no-op.
TEST_F(NotifierTest, StopDeliversWhatWaitsThenRefuses) {
    std::unique_lock hold(seen.mutex);  // the delivery thread waits on the first notice
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(notifier.show_toast({.title = "T",
                                         .line = std::to_string(i),
                                         .key = std::to_string(i),
                                         .category = "info"}));
    }
    // Must come before stop(), which waits for the queued notices; the channel needs this mutex to
    // record them.
    hold.unlock();
    notifier.stop();
    // Read without the mutex: stop() has ended the delivery thread, so nothing else writes to the
    // list.
    EXPECT_EQ(seen.desktop.size(), 3u);
    EXPECT_FALSE(notifier.show_toast({.title = "late", .line = "x", .category = "info"}));
    EXPECT_FALSE(notifier.notify_money_pause("pay.example", "Hang on", "x"));
    notifier.stop();
    EXPECT_EQ(shown().size(), 3u);
}

// A channel that fails hands the notice to the next; with none left the notice is only logged,
// and its key still waits out the cooldown, so a failing desktop is not asked again at once.
TEST_F(NotifierTest, AFailingChannelFallsThroughToTheLogLine) {
    test::LogCapture log;
    seen.desktop_fails = true;
    const flow::Toast toast{.title = "Kiv", .line = "Something", .key = "k", .category = "info"};
    // True means admitted, not shown. The desktop fails later, on the delivery thread, when the
    // caller already has its answer.
    EXPECT_TRUE(notifier.show_toast(toast));
    EXPECT_TRUE(shown().empty());
    // The failure's own words end the line; on Windows the system's error code comes first.
    EXPECT_TRUE(log.contains("Failed to send Windows notification popup: ")) << log.text();
    EXPECT_TRUE(log.contains(": off")) << log.text();
    EXPECT_TRUE(log.contains("DESKTOP ALERT: Kiv - Something")) << log.text();
    EXPECT_FALSE(notifier.show_toast(toast));

    seen.balloon_works = true;
    // Carries no key, so the cooldown still running for "k" does not hold it back.
    EXPECT_TRUE(notifier.show_toast({.title = "B", .line = "b", .category = "info"}));
    notifier.wait_delivered();
    EXPECT_TRUE(log.contains("Tray balloon: B. b")) << log.text();
    EXPECT_TRUE(shown().empty());  // the balloon showed it: the desktop was not asked
}

TEST_F(NotifierTest, ThePersonsSwitchesStopEveryNoticeAndRecordNothing) {
    persist::patch(persist::state::NOTIFICATIONS_ENABLED, false);
    const flow::Toast toast{.title = "T", .line = "l", .key = "same", .category = "info"};
    EXPECT_FALSE(notifier.show_toast(toast));
    EXPECT_FALSE(notifier.notify_high_severity("dns_block", "bad.example", "malware", {}));
    // The same notifier obeys both changes, so the switch is looked up for each notice rather than
    // once at construction.
    persist::patch(persist::state::NOTIFICATIONS_ENABLED, true);
    EXPECT_TRUE(notifier.show_toast(toast));  // nothing was recorded while off

    Seen other;
    // The second switch sits in the engine's configuration and is given to the constructor, which
    // is why this part needs a notifier of its own.
    core::EngineConfig off(Json{{"notifications", {{"desktop", false}}}});
    DesktopNotifier silent(off, recording(other));
    EXPECT_FALSE(silent.show_toast({.title = "T", .line = "l", .category = "info"}));
}

TEST_F(NotifierTest, HighSeverityNoticesAreMalwareAndMinersOnly) {
    // The category decides, not the kind of event: "dns_block" is refused with "custom" here and
    // admitted with malware or miner below.
    EXPECT_FALSE(notifier.notify_high_severity("anomaly_flag", "odd.example", "anomaly", {}));
    EXPECT_FALSE(notifier.notify_high_severity("dns_block", "site.example", "custom", {}));
    EXPECT_TRUE(notifier.notify_high_severity("dns_block", "<b>bad</b>.example", "Malware", {}));
    EXPECT_TRUE(
        notifier.notify_high_severity("dns_block", "coin.example", "miner", Json{{"grew", true}}));
    // The same host again inside malware's 90 s: held back.
    EXPECT_FALSE(notifier.notify_high_severity("dns_block", "<b>bad</b>.example", "malware", {}));

    const auto notices = shown();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].title, voice::notify_malware("<b>bad</b>.example").title);
    // Markup in a host name is text: it reaches the desktop as typed.
    EXPECT_NE(notices[0].body.find("<b>bad</b>.example"), std::string::npos) << notices[0].body;
    EXPECT_EQ(notices[0].timeout_seconds, 12);
    // The "grew" detail has to arrive as the second argument of the miner text, hence the
    // comparison with `true`.
    EXPECT_EQ(notices[1].body, voice::notify_miner("coin.example", true).body);
    // Taken only after shown() has returned, since shown() locks the same mutex.
    std::lock_guard lock(seen.mutex);
    // Two marks for three malware and miner calls: the held-back repeat leaves none. "Malware" is
    // marked in lower case.
    EXPECT_EQ(seen.marks,
              (std::vector<std::string>{"<b>bad</b>.example/malware", "coin.example/miner"}));
}

TEST_F(NotifierTest, VisibleStopsSpeakOnlyForPages) {
    for (const auto& [host, category] :
         std::vector<std::pair<std::string, std::string>>{{"shop.example", "ads"},
                                                          {"", "custom"},
                                                          {".", "custom"},
                                                          {"cdn.shop.example", "custom"},
                                                          {"nodot", "custom"}}) {
        SCOPED_TRACE(host + " " + category);
        EXPECT_FALSE(notifier.notify_visible_stop(host, category, {}));
    }
    // Spaces, capitals and the final dot are dropped from the host, so the plain spelling on the
    // next line meets the same cooldown.
    EXPECT_TRUE(notifier.notify_visible_stop(" Shop.Example. ", "custom", {}));
    EXPECT_FALSE(notifier.notify_visible_stop("shop.example", "custom", {}));  // visible: 120 s
    const auto notices = shown();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, voice::notify_visible_stop("shop.example").title);
    EXPECT_EQ(notices[0].timeout_seconds, 10);
}

TEST_F(NotifierTest, MoneyAndSiteNoticesCarryTheirKeysAndTimes) {
    EXPECT_TRUE(notifier.notify_money_pause("", "Hang on", "Wait a second."));
    // The text differs but the key does not, and the key alone decides the cooldown. The next call
    // names a host and so gets a key of its own.
    EXPECT_FALSE(notifier.notify_money_pause("", "Hang on", "Another line"));  // money:manual
    EXPECT_TRUE(notifier.notify_money_pause("pay.example", "Hang on", "Wait a second."));
    EXPECT_TRUE(notifier.notify_site_tip("shop.example", "This looks like a real site", "p"));
    EXPECT_FALSE(notifier.notify_site_tip("shop.example", "Other", "q"));  // site:shop.example
    const auto notices = shown();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].timeout_seconds, 15);
    EXPECT_EQ(notices[0].body, voice::notify_site("", "Hang on", "Wait a second.").body);
    EXPECT_EQ(notices[2].timeout_seconds, 10);
}

// A desktop that hangs never holds up a caller: the queue takes what it can and counts the rest.
TEST(NotifierQueue, AHangingDesktopDropsAndCountsPastTheBound) {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    int delivered = 0;
    // The lambda uses the locals above by reference, so they are declared before the notifier and
    // outlive its delivery thread.
    DesktopNotifier notifier(core::EngineConfig{}, {.desktop = [&](const platform::DesktopNotice&) {
                                 std::unique_lock lock(mutex);
                                 entered = true;
                                 changed.notify_all();
                                 // Waiting gives the mutex back, which lets the test thread take
                                 // it to see `entered` and later to set `release`.
                                 changed.wait(lock, [&] { return release; });
                                 ++delivered;
                                 return Status::success();
                             }});
    ASSERT_TRUE(notifier.show_toast({.title = "first", .line = "0", .category = "info"}));
    {
        std::unique_lock lock(mutex);
        // The first notice must have left the queue before the flood starts. Were it still
        // waiting, it would take a place and one notice fewer would be admitted.
        changed.wait(lock, [&] { return entered; });
    }
    int admitted = 0;
    // The flood has to be larger than NOTICE_QUEUE_MOST, or nothing would be dropped; raise the
    // 100 if the bound grows past it.
    for (int i = 1; i <= 100; ++i) {
        if (notifier.show_toast({.title = "n", .line = std::to_string(i), .category = "info"}))
            ++admitted;
    }
    EXPECT_EQ(admitted, static_cast<int>(NOTICE_QUEUE_MOST));
    EXPECT_EQ(notifier.dropped(), 100 - NOTICE_QUEUE_MOST);
    {
        std::lock_guard lock(mutex);
        // Stays true, so the notices still queued pass through the channel without blocking again.
        release = true;
    }
    changed.notify_all();
    notifier.wait_delivered();
    std::lock_guard lock(mutex);
    EXPECT_EQ(delivered, 1 + admitted);
}

// "www" still counts as a page while "static" and "telemetry" do not, so the first label decides,
// not the depth of the name. "localhost" has no dot, and "bank.demo" falls to its ending.
TEST(PageLook, InfrastructureAndPracticeHostsAreNoPages) {
    EXPECT_TRUE(worth_a_page_look("shop.example"));
    EXPECT_TRUE(worth_a_page_look("www.shop.example"));
    EXPECT_FALSE(worth_a_page_look("static.shop.example"));
    EXPECT_FALSE(worth_a_page_look("telemetry.shop.example"));
    EXPECT_FALSE(worth_a_page_look("localhost"));
    EXPECT_FALSE(worth_a_page_look("bank.demo"));
}

}  // namespace
}  // namespace kiv::act
