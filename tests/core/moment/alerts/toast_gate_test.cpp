// The toast contract applied to each toast: refused categories, each category's cooldown window
// on Kiv's clock, the default key, the bounded key memory and the notifier's debug lines.
#include "core/moment/alerts/toast_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/logging.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"

namespace kiv::moment {
namespace {

// An empty key leaves the gate to build its default one from the category, title and message.
ToastAsk ask(std::string_view category, std::string_view message = "Kiv stepped in.",
             std::string_view key = {}) {
    return {.category = category, .title = "Hang on", .message = message, .key = key};
}

// Take money with its 45 s: sent at 0, refused at 44.5, sent at 45, refused again at 89.5. Had the
// refusal at 44.5 restarted the window, the ask at 45 would be refused too.
TEST(ToastGate, EachCategoryToastsOnceInItsCooldownWindow) {
    const std::pair<std::string, double> windows[] = {
        {"info", 180},  {"site", 90},    {"miner", 90},   {"money", 45},
        {"stuck", 120}, {"sensor", 120}, {"malware", 90}, {"visible", 120},
    };
    for (const auto& [category, seconds] : windows) {
        SCOPED_TRACE(category);
        // The gate is handed no clock; the fake one governs it just by being alive. A new pair for
        // each category keeps the windows apart.
        test::FakeClock clock;
        ToastGate gate;
        EXPECT_EQ(gate.admit(ask(category)), ToastAnswer::send);
        clock.advance(seconds - 0.5);
        EXPECT_EQ(gate.admit(ask(category)), ToastAnswer::rate_limited);
        clock.advance(0.5);
        EXPECT_EQ(gate.admit(ask(category)), ToastAnswer::send);
        // The window starts again at the last toast sent, not at the refused one.
        clock.advance(seconds - 0.5);
        EXPECT_EQ(gate.admit(ask(category)), ToastAnswer::rate_limited);
    }
}

TEST(ToastGate, RefusedCategoriesNeverToastNorSilenceTheirKey) {
    test::FakeClock clock;
    ToastGate gate;
    // The refused asks share one key with the money ask after them. That one is sent, so a denied
    // toast must leave no time behind under its key.
    for (std::string_view category : {"tracker", "ads", "custom", "anomaly", "dns_block",
                                      "proxy_block", "browse", "cpu", " AD "}) {
        EXPECT_EQ(gate.admit(ask(category, "line", "shared-key")), ToastAnswer::denied) << category;
    }
    EXPECT_EQ(gate.admit(ask("money", "line", "shared-key")), ToastAnswer::send);
}

TEST(ToastGate, DefaultKeyIsTheCategoryTitleAndFirst48CharactersOfTheMessage) {
    test::FakeClock clock;
    ToastGate gate;
    // The first two messages differ only from their 49th character on, so they share a key, and "
    // Money " counts as money. The asks after them each change one part, the message, the category
    // or the title, and pass.
    const std::string start(48, 'm');
    EXPECT_EQ(gate.admit(ask("money", start + " one")), ToastAnswer::send);
    EXPECT_EQ(gate.admit(ask(" Money ", start + " two")), ToastAnswer::rate_limited);
    EXPECT_EQ(gate.admit(ask("money", "another line")), ToastAnswer::send);
    EXPECT_EQ(gate.admit(ask("site", start + " one")), ToastAnswer::send);
    const std::string first = start + " one";
    ToastAsk other_title = ask("money", first);
    other_title.title = "Heads up";
    EXPECT_EQ(gate.admit(other_title), ToastAnswer::send);

    // Characters, not bytes: thirty accented letters are sixty bytes, so the 31st character
    // still tells these two apart.
    std::string accented;
    for (int i = 0; i < 30; ++i) accented += "\xc3\xa9";
    EXPECT_EQ(gate.admit(ask("money", accented + "A")), ToastAnswer::send);
    EXPECT_EQ(gate.admit(ask("money", accented + "B")), ToastAnswer::send);
}

TEST(ToastGate, CallersKeyStandsForTheToastWhateverItsText) {
    test::FakeClock clock;
    ToastGate gate;
    // Once a key is given the text no longer counts: new words under an old key are refused, and
    // old words under a new key pass.
    EXPECT_EQ(gate.admit(ask("money", "first", "money:shop.example")), ToastAnswer::send);
    EXPECT_EQ(gate.admit(ask("money", "second", "money:shop.example")), ToastAnswer::rate_limited);
    EXPECT_EQ(gate.admit(ask("money", "first", "money:bank.example")), ToastAnswer::send);
}

TEST(ToastGate, KeepsTheTimesOf200KeysAndDropsTheOldestForANewOne) {
    test::FakeClock clock;
    ToastGate gate;
    auto key = [](int i) { return "key-" + std::to_string(i); };
    // 0.1 s apart, so every key is still inside the 45 s money window at the end.
    for (int i = 0; i <= static_cast<int>(ToastGate::MAX_KEYS); ++i) {
        EXPECT_EQ(gate.admit(ask("money", "line", key(i))), ToastAnswer::send) << i;
        clock.advance(0.1);
    }
    // This refusal does not renew key 1, which is still the oldest and goes when key 0 returns.
    EXPECT_EQ(gate.admit(ask("money", "line", key(1))), ToastAnswer::rate_limited);
    EXPECT_EQ(gate.admit(ask("money", "line", key(0))), ToastAnswer::send);
    // Taking key 0 back in dropped key 1, then the oldest.
    EXPECT_EQ(gate.admit(ask("money", "line", key(1))), ToastAnswer::send);
    EXPECT_EQ(gate.admit(ask("money", "line", key(200))), ToastAnswer::rate_limited);
}

TEST(ToastGate, ClockSetBackSilencesNothing) {
    test::FakeClock clock;
    ToastGate gate;
    EXPECT_EQ(gate.admit(ask("money")), ToastAnswer::send);
    // The last toast now lies an hour in the future. Waiting for the clock to catch up would mute
    // the key for over an hour, so the ask passes, and its own time starts the window that refuses
    // the one 10 s later.
    clock.advance(-3600);
    EXPECT_EQ(gate.admit(ask("money")), ToastAnswer::send);
    clock.advance(10);
    EXPECT_EQ(gate.admit(ask("money")), ToastAnswer::rate_limited);
}

TEST(ToastGate, OneToastOfAKeyPassesWhenManyThreadsAskAtOnce) {
    // The clock stands still, so all 400 asks fall in one window. Checking the last time and
    // recording the new one must be a single step, or two threads could both find no earlier
    // toast.
    test::FakeClock clock;
    ToastGate gate;
    std::atomic<int> sent{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                if (gate.admit(ask("sensor")) == ToastAnswer::send) ++sent;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(sent.load(), 1);
}

TEST(ToastGate, LogsEachRefusalAtDebugLevel) {
    test::FakeClock clock;
    // Refusals are logged at debug level, so that level has to be on first. The inner block ends
    // the capture before the level goes back to info.
    log::set_levels(log::Level::debug);
    {
        test::LogCapture logs;
        ToastGate gate;
        gate.admit(ask(" Tracker "));
        // The first money ask is sent and the second refused. A denied line names the category, a
        // suppressed one the key.
        gate.admit(ask("money", "line", "money:shop.example"));
        gate.admit(ask("money", "line", "money:shop.example"));
        EXPECT_TRUE(
            logs.contains("[DEBUG] notifier: Notification denied (toast contract): tracker"))
            << logs.text();
        EXPECT_TRUE(logs.contains(
            "[DEBUG] notifier: Notification suppressed (rate limited): money:shop.example"))
            << logs.text();
    }
    log::set_levels(log::Level::info);
}

}  // namespace
}  // namespace kiv::moment
