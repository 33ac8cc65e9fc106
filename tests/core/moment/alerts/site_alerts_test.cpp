// The heads-up site alert store: the 120 s dedupe, the whisper budget and the moment signal,
// the hour an alert stays pending (in every operation), the answers, the bound of 4000 on the
// alerts and the dedupe memory, and the shared store on the real Moment Score.
#include "core/moment/alerts/site_alerts.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "support/json_keys.h"

namespace kiv::moment {
namespace {

using site_alerts::Store;

// Stands in for the Moment Score: a whisper budget and the signals recorded.
struct FakeScore {
    std::mutex mutex;  // the store may be called from several threads
    int whispers_left = 100;
    bool budget_fails = false;
    std::vector<std::string> signals;  // "kind|domain|reason|rail"

    // Both lambdas capture this, so the fake has to outlive the store that holds them. The tests
    // declare the score before the store, which makes the store go first.
    site_alerts::ScoreCalls calls() {
        return {.consume_whisper = [this]() -> Result<bool> {
                    std::lock_guard lock(mutex);
                    // Checked before the count, so a failing budget is an error and not a refusal.
                    // The store treats the two differently: a refusal stops the alert, an error
                    // lets it through.
                    if (budget_fails) return {Status::failure(ErrorCode::not_supported)};
                    if (whispers_left == 0) return {.value = false};
                    --whispers_left;
                    return {.value = true};
                },
                .record_signal =
                    [this](std::string_view kind, std::string_view domain, std::string_view reason,
                           std::string_view rail) {
                        std::lock_guard lock(mutex);
                        signals.push_back(std::string(kind) + "|" + std::string(domain) + "|" +
                                          std::string(reason) + "|" + std::string(rail));
                    }};
    }
};

// A complete hit in which only the domain varies. Tests that need several alerts change the
// domain, because the same kind, domain and source would be dropped as a repeat.
sense::DeceptionHit lookalike(std::string domain) {
    return {.kind = "lookalike",
            .brand = "PayPal",
            .domain = std::move(domain),
            .signal = "W1",
            .strength = "strong",
            .headline = "Hang on. This may not be real PayPal",
            .plain = "It looks a bit like PayPal."};
}

TEST(SiteAlerts, BuildAPendingHeadsUpFromTheHit) {
    test::FakeClock clock(1000);
    FakeScore score;
    Store store(score.calls());

    const std::optional<SiteAlert> alert = store.create("dns_allow", lookalike("paypa1.example"));
    ASSERT_TRUE(alert);
    // The shape of a random UUID: the third group starts with the version digit 4 and the fourth
    // with 8, 9, a or b. FullMatch covers the whole id, so extra characters fail.
    EXPECT_TRUE(RE2::FullMatch(
        alert->id, "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    // Compares the complete key list, so an added or dropped key fails. A pending alert has no
    // decision key; it appears in the JSON once the alert is resolved.
    EXPECT_EQ(test::keys_of(alert->to_json()),
              (std::vector<std::string>{"id", "hold_class", "surface", "source", "domain", "kind",
                                        "signal", "brand", "status", "action", "require_ritual",
                                        "created_at", "headline", "plain", "cta_primary",
                                        "cta_secondary"}));
    const Json served = alert->to_json();
    EXPECT_EQ(served["hold_class"], "site");
    EXPECT_EQ(served["surface"], "heads_up");
    EXPECT_EQ(served["source"], "dns_allow");
    EXPECT_EQ(served["domain"], "paypa1.example");
    EXPECT_EQ(served["brand"], "PayPal");
    EXPECT_EQ(served["status"], "pending");
    EXPECT_EQ(served["action"], "ask");
    EXPECT_EQ(served["require_ritual"], false);
    EXPECT_EQ(served["created_at"], 1000.0);
    EXPECT_EQ(served["headline"], "Hang on. This may not be real PayPal");
    EXPECT_EQ(served["cta_primary"], "Go on");
    EXPECT_EQ(served["cta_secondary"], "Stop this");
    // The hit's kind travels as the reason, while the signal's own kind is "deception". One create
    // call gives one signal.
    EXPECT_EQ(score.signals,
              (std::vector<std::string>{"deception|paypa1.example|lookalike|deception"}));

    // A hit without kind or wording gets the defaults.
    const std::optional<SiteAlert> bare = store.create("clipboard", sense::DeceptionHit{});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->kind, "lookalike");
    EXPECT_EQ(bare->headline, "Quick check");
    EXPECT_EQ(bare->plain, "That looks a bit off. If it's you, go on.");
    // Ids differ even though both alerts were made at the same clock time.
    EXPECT_NE(bare->id, alert->id);
}

// The first alert is made at 1000. At 1119 the repeat is refused, but another source or another
// kind passes. At 1120 the window is over and the first key passes again, which also shows that
// the refused try at 1119 did not restart the window.
TEST(SiteAlerts, AlertTheSameKindHostAndSourceOncePer120Seconds) {
    test::FakeClock clock(1000);
    FakeScore score;
    Store store(score.calls());
    const sense::DeceptionHit hit = lookalike("paypa1.example");

    ASSERT_TRUE(store.create("dns", hit));
    clock.advance(119);
    EXPECT_FALSE(store.create("dns", hit));
    EXPECT_TRUE(store.create("clipboard", hit));  // another source is another key
    sense::DeceptionHit fresh = hit;
    fresh.kind = "fresh";
    EXPECT_TRUE(store.create("dns", fresh));
    clock.advance(1);  // 120 s after the first
    EXPECT_TRUE(store.create("dns", hit));
    // Four of the five calls made an alert, and the later one for the same key does not replace
    // the earlier one.
    EXPECT_EQ(store.list_pending().size(), 4u);
}

// The budget decides whether the user sees an alert, while the record option decides whether the
// score hears of it. The two are independent: c.example is refused yet recorded, and d.example is
// refused and not recorded.
TEST(SiteAlerts, ASpentWhisperBudgetGivesNoAlertButStillRecordsTheSignal) {
    test::FakeClock clock(1000);
    FakeScore score;
    score.whispers_left = 2;
    Store store(score.calls());

    ASSERT_TRUE(store.create("dns", lookalike("a.example")));
    ASSERT_TRUE(store.create("dns", lookalike("b.example")));
    EXPECT_FALSE(store.create("dns", lookalike("c.example")));
    EXPECT_FALSE(store.create("dns", lookalike("d.example"), {.record = false}));
    // A shortened link is recorded under the rail "shortener" instead of "deception", with its
    // kind as the reason.
    sense::DeceptionHit short_link{.kind = "shortener", .domain = "sho.rt"};
    EXPECT_FALSE(store.create("clipboard", short_link));
    EXPECT_EQ(score.signals, (std::vector<std::string>{
                                 "deception|a.example|lookalike|deception",
                                 "deception|b.example|lookalike|deception",
                                 "deception|c.example|lookalike|deception",
                                 "deception|sho.rt|shortener|shortener",
                             }));
    EXPECT_EQ(store.list_pending().size(), 2u);

    // The refused key stays taken: the next hour's budget does not bring it back at once.
    score.whispers_left = 2;
    EXPECT_FALSE(store.create("dns", lookalike("c.example")));
}

// A failed budget call counts as permission, so trouble in the score does not silence warnings.
// The record option still holds: two alerts are made but one signal is recorded.
TEST(SiteAlerts, ABudgetThatCannotBeAskedLetsTheAlertThrough) {
    test::FakeClock clock(1000);
    FakeScore score;
    score.budget_fails = true;
    Store store(score.calls());
    EXPECT_TRUE(store.create("dns", lookalike("a.example")));
    EXPECT_TRUE(store.create("dns", lookalike("b.example"), {.record = false}));
    EXPECT_EQ(score.signals.size(), 1u);
}

TEST(SiteAlerts, ExpireAfterAnHourInEveryOperation) {
    test::FakeClock clock(1000);
    FakeScore score;
    Store store(score.calls());
    const std::string old_id = store.create("dns", lookalike("old.example"))->id;
    const std::string listed_id = store.create("dns", lookalike("listed.example"))->id;
    // The third alert is made at 4000, so it is 600.5 s old when the first two, made at 1000, pass
    // the hour.
    clock.advance(3000);
    const std::string young_id = store.create("dns", lookalike("young.example"))->id;

    clock.set(1000 + 3600);  // exactly an hour: still pending
    EXPECT_TRUE(store.get_pending(old_id));
    // The limit itself is inclusive: at 4600 the alert is exactly 3600 s old and pending, and at
    // 4600.5 it is gone.
    clock.advance(0.5);
    EXPECT_FALSE(store.get_pending(old_id));
    // An expired alert gets the same error as one already answered or an unknown id, so a caller
    // cannot tell these apart.
    EXPECT_EQ(store.resolve(listed_id, "ok").error, "Alert already closed");
    EXPECT_TRUE(store.get_pending(young_id));

    const std::vector<SiteAlert> pending = store.list_pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].id, young_id);
}

// Creation times are 1000, 1005, 990 and 990. The order is by time, newest first, and on a tie the
// alert made later leads, giving b, a, d, c.
TEST(SiteAlerts, ListNewestFirst) {
    test::FakeClock clock(1000);
    FakeScore score;
    Store store(score.calls());
    const std::string first = store.create("dns", lookalike("a.example"))->id;
    clock.advance(5);
    const std::string second = store.create("dns", lookalike("b.example"))->id;
    clock.set(990);  // a clock set back still lists by creation time
    const std::string earliest = store.create("dns", lookalike("c.example"))->id;
    const std::string same_time = store.create("dns", lookalike("d.example"))->id;
    const std::vector<SiteAlert> pending = store.list_pending();
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(pending[0].id, second);
    EXPECT_EQ(pending[1].id, first);
    EXPECT_EQ(pending[2].id, same_time);  // made later within the same second
    EXPECT_EQ(pending[3].id, earliest);
}

TEST(SiteAlerts, ResolveByTheAnswerWord) {
    struct Case {
        std::string_view word, decision, message;
    };
    // Capitals and surrounding spaces do not matter, as "OK", " Fine " and "STOP" show. Several
    // words lead to the same two decisions, and the message follows the decision, not the word.
    const Case cases[] = {
        {"OK", "continue", "Okay. Continuing."},       {" Fine ", "continue", "Okay. Continuing."},
        {"allow", "continue", "Okay. Continuing."},    {"proceed", "continue", "Okay. Continuing."},
        {"continue", "continue", "Okay. Continuing."}, {"deny", "stop", "Stopped. Nice catch."},
        {"STOP", "stop", "Stopped. Nice catch."},      {"block", "stop", "Stopped. Nice catch."},
        {"abort", "stop", "Stopped. Nice catch."},
    };
    test::FakeClock clock(1000);
    FakeScore score;
    Store store(score.calls());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word));
        // The word becomes part of the host, so each case has its own dedupe key and no create
        // call is refused as a repeat.
        const std::string id = store.create("dns", lookalike(std::string(c.word) + ".example"))->id;
        // Moves the clock so that resolved_at can be told from created_at: the first case is made
        // at 1000 and resolved at 1002.
        clock.advance(2);
        const AlertAnswer answer = store.resolve(id, c.word);
        ASSERT_TRUE(answer.ok);
        EXPECT_EQ(answer.decision, c.decision);
        EXPECT_EQ(answer.message, c.message);
        ASSERT_TRUE(answer.hold);
        EXPECT_EQ(answer.hold->status, "resolved");
        EXPECT_EQ(answer.hold->decision, std::string(c.decision));
        EXPECT_EQ(answer.hold->resolved_at, clock.now());
        EXPECT_EQ(answer.to_json()["hold"]["decision"], c.decision);
        // Once answered, an alert leaves the pending set and a second answer is refused, even with
        // the same word.
        EXPECT_FALSE(store.get_pending(id));
        EXPECT_EQ(store.resolve(id, c.word).error, "Alert already closed");
    }

    const std::string id = store.create("dns", lookalike("kept.example"))->id;
    // An unknown word changes nothing: the alert stays pending and can still be answered. The
    // refusal's JSON holds just ok and error, without a hold.
    const AlertAnswer refused = store.resolve(id, "keep");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "Choose Continue or Stop this");
    EXPECT_EQ(refused.to_json(), (Json{{"ok", false}, {"error", "Choose Continue or Stop this"}}));
    EXPECT_TRUE(store.get_pending(id));
    EXPECT_EQ(store.resolve("no-such-id", "ok").error, "Alert already closed");
}

TEST(SiteAlerts, HoldAtMost4000AlertsAndDedupeKeys) {
    test::FakeClock clock(1000);
    FakeScore score;
    // Large enough that the whisper budget cannot end the loop early; the default of 100 would.
    score.whispers_left = 1 << 30;
    Store store(score.calls());
    const std::string first = store.create("dns", lookalike("host0.example"))->id;
    // With host0 already stored, the loop brings the total to STORE_MAX + 1, one more than fits.
    // The clock stands still, so what disappears does so because of the bound and not through
    // expiry.
    for (std::size_t i = 1; i <= site_alerts::STORE_MAX; ++i) {
        ASSERT_TRUE(store.create("dns", lookalike("host" + std::to_string(i) + ".example")));
    }
    EXPECT_EQ(store.list_pending().size(), site_alerts::STORE_MAX);
    EXPECT_FALSE(store.get_pending(first));  // the oldest made room
    // The dedupe memory forgot the first key as well, so it is accepted again within 120 s.
    EXPECT_TRUE(store.create("dns", lookalike("host0.example")));
    // The newest key of the loop is still remembered, so forgetting starts at the oldest end and
    // the dedupe rule holds for recent hosts.
    EXPECT_FALSE(store.create("dns", lookalike("host4000.example")));
}

// Four threads make 200 alerts each on different hosts, so none is a repeat: 800 signals. Each
// thread stops its even-numbered ones, 100 of 200, which leaves 400 pending. A lost update or a
// double entry would change one of these counts.
TEST(SiteAlerts, StayWholeUnderConcurrentCallers) {
    FakeScore score;
    score.whispers_left = 1 << 30;
    Store store(score.calls());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 200; ++i) {
                const std::optional<SiteAlert> alert = store.create(
                    "dns",
                    lookalike("t" + std::to_string(t) + "-" + std::to_string(i) + ".example"));
                if (alert && i % 2 == 0) store.resolve(alert->id, "stop");
                store.list_pending();
            }
        });
    }
    // All threads must have ended before the counts are read, since the signals are read below
    // without the fake's mutex.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(store.list_pending().size(), 400u);
    EXPECT_EQ(score.signals.size(), 800u);
}

TEST(SiteAlerts, TheSharedStoreAlertsCopiedScamText) {
    test::FakeClock clock(1000);
    // The free functions work on one store shared by the whole process, with no fake score passed
    // in. The domain is taken from the link inside the copied text.
    const std::optional<SiteAlert> alert = site_alerts::maybe_alert_clipboard(
        "Urgent: verify your account today https://quiet.example/login");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->source, "clipboard");
    EXPECT_EQ(alert->kind, "email_scam");
    EXPECT_EQ(alert->signal, "W8");
    EXPECT_EQ(alert->domain, "quiet.example");
    // The alert is found through another free function, so both use the same store.
    EXPECT_EQ(site_alerts::get_pending(alert->id)->id, alert->id);
    EXPECT_FALSE(site_alerts::maybe_alert_clipboard("Lunch at noon?"));

    const std::optional<SiteAlert> host_alert =
        site_alerts::create_alert("pasted_link", lookalike("paypa1.example"), {.record = false});
    ASSERT_TRUE(host_alert);
    // Both alerts carry the same clock time, so the one made later comes first.
    EXPECT_EQ(site_alerts::list_pending().front().id, host_alert->id);
    EXPECT_EQ(site_alerts::resolve(host_alert->id, "ok").decision, "continue");
}

}  // namespace
}  // namespace kiv::moment
