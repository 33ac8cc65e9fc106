// The decide door over the real pause store, the real site alerts, a real list manager and a
// real event store in the test's data folder: every word on each of the three places, every
// refusal, the "evt-<id>" rule, and that a closed card or a stale id reaches no host.
#include "core/moment/hold/hold_decide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/moment/alerts/site_alerts.h"
#include "core/moment/pause/pause_opening.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/persist/app_state.h"
#include "support/fake_clock.h"
#include "support/pause_recorder.h"

namespace kiv::moment {
namespace {

using pause_fakes::PauseRecorder;

// The words the tests try on each place. Not every place takes all nine: a pause refuses
// "continue" and "stop", an alert refuses "accept", "keep" and "keep_secured", and a stored event
// takes them all.
std::vector<std::string> words() {
    return {"allow",        "deny", "abort",    "proceed", "accept",
            "keep_secured", "keep", "continue", "stop"};
}

// A host label made of the word ("keep_secured" -> "keep-secured").
std::string label_of(std::string word) {
    // Each word gets a host of its own because the lists live through the whole loop. With a
    // shared host, a rule left by "deny" could pass for the result of a later word.
    std::replace(word.begin(), word.end(), '_', '-');
    return word;
}

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

Json decision_rows() { return persist::get(persist::state::HOLD_DECISIONS); }

// Every test gets its own clock, recorder, list manager and event store. The helpers below put one
// item in each of the three places and hand back what is needed to answer it.
class HoldDecide : public testing::Test {
protected:
    // The store connects asynchronously; waiting on the future makes sure that it is open before a
    // test logs an event.
    void SetUp() override { ASSERT_TRUE(store_->connect().get()); }
    void TearDown() override { store_->close().get(); }

    // A pending pause past its cool timer, with its gate nonce.
    MoneyPause open_pause(const std::string& domain) {
        // The helper returns a value, so it cannot use the ASSERT macros, which return nothing. It
        // notes a failed creation with EXPECT and hands back an empty pause instead of reading an
        // empty optional.
        const std::optional<MoneyPause> pause = create_pause(
            {.source = "pause_check", .domain = domain, .reason = "gift_card", .band = "full"},
            rec_.with());
        EXPECT_TRUE(pause);
        // The clock moves only after the pause exists, so the pause itself is 120 seconds old when
        // it is answered, and still pending.
        clock_.advance(120);
        return pause.value_or(MoneyPause{});
    }

    // A pending alert; the whisper budget of the hour before is left behind first.
    SiteAlert open_alert(const std::string& domain) {
        clock_.advance(site_alerts::PENDING_SECONDS + 1);
        const std::optional<SiteAlert> alert =
            site_alerts::create_alert("dns_allow", {.kind = "lookalike", .domain = domain});
        EXPECT_TRUE(alert);
        return alert.value_or(SiteAlert{});
    }

    // A stored event on `domain`, as the feed names it.
    std::string stored_event(const std::string& domain) {
        clock_.advance(1);  // the newest row is this one
        store_->log_event("dns_block", domain, "tracker");
        // Logged events are written later; without waiting for the flush, the query below could
        // miss this row and return the one before it.
        store_->flush().get();
        const std::vector<persist::EventRow> rows =
            store_->get_recent_activities({.limit = 1}).get();
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? "" : "evt-" + std::to_string(rows.front().id);
    }

    HoldDecideAnswer decide(const std::string& id, const std::string& word,
                            const std::string& nonce = {}) {
        // The qualified name is needed because this member hides the free function of the same
        // name. The nonce is empty unless given; answers on alerts and events go through without
        // one.
        return moment::decide(lists_.get(), store_.get(), id, word, nonce, rec_.with());
    }

    // Members are built in this order and destroyed in reverse, so the fake clock is in place
    // before the recorder, the lists and the store exist, and outlives them.
    test::FakeClock clock_;
    PauseRecorder rec_;
    std::shared_ptr<trackers::BlocklistManager> lists_ =
        std::make_shared<trackers::BlocklistManager>(Json::object());
    std::shared_ptr<persist::EventStore> store_ = std::make_shared<persist::EventStore>(14, 3600.0);
};

TEST_F(HoldDecide, EveryWordOnAPendingPauseGoesToItsAnswer) {
    for (const std::string& word : words()) {
        SCOPED_TRACE(word);
        const MoneyPause pause = open_pause(label_of(word) + ".pause.example");
        // The spaces around the word check that the door trims it before matching.
        const HoldDecideAnswer answer = decide(pause.id, "  " + word + " ", pause.gate_nonce);
        ASSERT_TRUE(std::holds_alternative<PauseResolution>(answer.answer));
        // These two words belong to alerts. The door lets them through and the pause itself
        // refuses them, which is why the answer still holds a PauseResolution, with the pause's
        // own error.
        if (word == "continue" || word == "stop") {
            EXPECT_FALSE(answer.ok());
            EXPECT_EQ(answer.error(), PAUSE_UNKNOWN_WORD);
            EXPECT_TRUE(get_pending(pause.id)) << "a refused word leaves the pause open";
            continue;
        }
        ASSERT_TRUE(answer.ok()) << answer.error();
        // Three words go on, and the four that remain ("deny", "abort", "keep_secured", "keep")
        // all become keep_secured. The body carries both forms: vault_action for the pause and
        // allow or deny for the decision.
        const bool goes_on = listed({"allow", "proceed", "accept"}, word);
        const Json body = answer.to_json();
        EXPECT_EQ(body["vault_action"], goes_on ? "accept" : "keep_secured");
        EXPECT_EQ(body["decision"], goes_on ? "allow" : "deny");
        EXPECT_FALSE(get_pending(pause.id));
    }
    EXPECT_TRUE(lists_->get_approved_sites().empty()) << "a pause's Go on approves no site";
    EXPECT_TRUE(lists_->get_custom_rules().empty());
}

TEST_F(HoldDecide, APauseKeepsItsOwnGatesAndAClosedOneApprovesNothing) {
    const MoneyPause pause = open_pause("gates.example");
    // A wrong nonce and a missing one get the same refusal, and neither closes the pause: the
    // answer below still finds it open.
    EXPECT_EQ(decide(pause.id, "accept", "not-the-nonce").error(), PAUSE_OTHER_PC);
    EXPECT_EQ(decide(pause.id, "accept").error(), PAUSE_OTHER_PC);

    // Staying safe goes through without a nonce, although going on was refused without one just
    // above.
    ASSERT_TRUE(decide(pause.id, "keep_secured").ok());
    // Taken after the one valid answer, so that answer's own logging stays out of the comparison.
    const std::size_t rows = decision_rows().size();
    // Even "continue" and "stop" now get the not-found error instead of the unknown-word one they
    // get on an open pause, so the id is looked up before the pause judges the word.
    for (const std::string& word : words()) {
        SCOPED_TRACE(word);
        const HoldDecideAnswer again = decide(pause.id, word, pause.gate_nonce);
        EXPECT_FALSE(again.ok());
        EXPECT_EQ(again.error(), PAUSE_NOT_FOUND);
    }
    EXPECT_TRUE(lists_->get_approved_sites().empty());
    EXPECT_TRUE(lists_->get_custom_rules().empty());
    EXPECT_EQ(decision_rows().size(), rows) << "a closed card logs nothing";

    // The helper has already aged this pause by 120 seconds, so it ends up well past its limit.
    // The right nonce is passed, which leaves expiry as the only ground for refusal.
    const MoneyPause late = open_pause("late.example");
    clock_.advance(PENDING_SECONDS + 1);
    EXPECT_EQ(decide(late.id, "accept", late.gate_nonce).error(), PAUSE_NOT_FOUND)
        << "an expired pause cannot be answered";
    EXPECT_TRUE(lists_->get_approved_sites().empty());
}

TEST_F(HoldDecide, EveryWordOnAPendingAlertGoesToItsAnswerAndStopBlocksTheAlertsHost) {
    for (const std::string& word : words()) {
        SCOPED_TRACE(word);
        // For "stop" the alert is made with "  Login.stop.alert.example. " and the rule must read
        // "login.stop.alert.example": trimmed, in lower case and without the final dot.
        const std::string host = label_of(word) + ".alert.example";
        const SiteAlert alert = open_alert("  " + std::string("Login.") + host + ". ");
        const HoldDecideAnswer answer = decide(alert.id, word);
        ASSERT_TRUE(std::holds_alternative<AlertAnswer>(answer.answer));
        const std::vector<std::string> rules = lists_->get_custom_rules();
        // These words answer a pause, not an alert. The refusal must leave the alert pending and
        // add no rule for its host.
        if (listed({"accept", "keep", "keep_secured"}, word)) {
            EXPECT_EQ(answer.error(), "Choose Continue or Stop this");
            EXPECT_TRUE(site_alerts::get_pending(alert.id));
            EXPECT_FALSE(listed(rules, "login." + host));
            continue;
        }
        ASSERT_TRUE(answer.ok()) << answer.error();
        // "deny", "abort" and "stop" block the host; "allow", "proceed" and "continue" let it go
        // on without adding a rule.
        const bool stops = listed({"deny", "abort", "stop"}, word);
        EXPECT_EQ(answer.to_json()["decision"], stops ? "stop" : "continue");
        EXPECT_EQ(listed(rules, "login." + host), stops) << "the alert's own host, normalised";
        EXPECT_EQ(decide(alert.id, word).error(), PAUSE_NOT_FOUND) << "answered once only";
    }
    // Going on past an alert is no lasting approval, unlike allowing a stored event.
    EXPECT_TRUE(lists_->get_approved_sites().empty());
}

TEST_F(HoldDecide, EveryWordOnAStoredEventDecidesThatEventsHost) {
    for (const std::string& word : words()) {
        SCOPED_TRACE(word);
        const std::string host = label_of(word) + ".event.example";
        const std::string id = stored_event("Ads." + host + ".");
        const HoldDecideAnswer answer = decide(id, word);
        ASSERT_TRUE(answer.ok()) << answer.error();
        // A stored event has only two outcomes, so the five words not listed here all mean deny,
        // including the keep words that an alert refuses. "accept" counts as allow here too.
        const bool allows = listed({"allow", "proceed", "continue", "accept"}, word);
        const std::string site = "ads." + host;
        EXPECT_EQ(answer.to_json(),
                  (Json{{"ok", true},
                        {"decision", allows ? "allow" : "deny"},
                        {"domain", site},
                        {"message", (allows ? "Allowed " : "Stopped ") + site + "."}}));
        // The two lists must mirror each other: an allowed site is approved and has no rule, a
        // stopped one has a rule and no approval.
        EXPECT_EQ(listed(lists_->get_approved_sites(), site), allows);
        EXPECT_EQ(listed(lists_->get_custom_rules(), site), !allows);
        // The log is newest first, so row 0 belongs to this round's decision.
        const Json row = decision_rows()[0];
        EXPECT_EQ(row["id"], id);
        EXPECT_EQ(row["hold_class"], "network");
        EXPECT_EQ(row["domain"], site);
        EXPECT_EQ(row["decision"], allows ? "allow" : "deny");
        EXPECT_EQ(row["source"], "hold_decide");
        // Only a pause has a vault action; a decision on an event stores null there.
        EXPECT_TRUE(row["vault_action"].is_null());
    }
}

TEST_F(HoldDecide, RefusalsNameWhatIsWrongAndChangeNothing) {
    // Two real events, one with a host and one without, let a row below fail for its word, its
    // host or its missing list manager rather than for an unknown id.
    const std::string event = stored_event("shown.example");
    const std::string no_domain = stored_event("");
    const struct {
        const char* name;
        std::string id;
        std::string word;
        bool with_lists;
        std::string_view error;
    } cases[] = {
        {"empty word", event, "", true, DECIDE_INVALID},
        {"unknown word", event, "maybe", true, DECIDE_INVALID},
        {"a pause word the door does not take", event, "trust_site", true, DECIDE_INVALID},
        {"empty id", "", "deny", true, PAUSE_NOT_FOUND},
        {"an id that names nothing", "7f1c0c4e-0000-4000-8000-000000000000", "allow", true,
         PAUSE_NOT_FOUND},
        {"an event id nobody stored", "evt-999999", "allow", true, PAUSE_NOT_FOUND},
        {"no digits", "evt-", "allow", true, PAUSE_NOT_FOUND},
        {"a sign", "evt--1", "allow", true, PAUSE_NOT_FOUND},
        {"zero", "evt-0", "allow", true, PAUSE_NOT_FOUND},
        {"trailing junk", event + "x", "allow", true, PAUSE_NOT_FOUND},
        {"an event without a host", no_domain, "deny", true, DECIDE_NO_DOMAIN},
        {"no list manager", event, "allow", false, DECIDE_NOT_APPLIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HoldDecideAnswer answer = moment::decide(c.with_lists ? lists_.get() : nullptr,
                                                       store_.get(), c.id, c.word, {}, rec_.with());
        EXPECT_FALSE(answer.ok());
        EXPECT_EQ(answer.error(), c.error);
        // A refusal carries these two keys and nothing else, so no domain or message leaks into
        // the body.
        EXPECT_EQ(answer.to_json(), (Json{{"ok", false}, {"error", std::string(c.error)}}));
    }
    EXPECT_TRUE(lists_->get_approved_sites().empty());
    EXPECT_TRUE(lists_->get_custom_rules().empty());
    // This covers the case without a list manager too: its event was found and its word was valid,
    // yet a decision that could not be applied must not be logged.
    EXPECT_TRUE(decision_rows().empty());

    EXPECT_EQ(moment::decide(lists_.get(), nullptr, event, "allow", {}, rec_.with()).error(),
              PAUSE_NOT_FOUND)
        << "without the store no event can be found";
}

TEST(HoldDecideIds, OnlyPlainPositiveNumbersNameAnEvent) {
    EXPECT_EQ(event_hold_id("evt-42"), 42);
    // Leading zeros are accepted and dropped, so "evt-007" and "evt-7" name the same event.
    EXPECT_EQ(event_hold_id("evt-007"), 7);
    // The prefix is matched by case, and after it only digits may follow, with no sign, space or
    // point. The twenty nines are more than a 64-bit integer can hold and must be refused, not
    // wrapped round to some other event's id.
    for (const char* id : {"evt-", "evt-+1", "evt- 1", "EVT-1", "evt-1.5",
                           "evt-99999999999999999999", "ev-1", "1"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(event_hold_id(id));
    }
}

}  // namespace
}  // namespace kiv::moment
