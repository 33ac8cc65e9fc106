// Answering money pauses: the refusals in their order, what each action does, the claim that
// lets only one of two answers at once through, and the cover that stays while another pause on
// the host needs it.
#include "core/moment/pause/pause_answers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/moment/pause/pause_opening.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/trackers/verdict/session_allow.h"
#include "core/voice/kiv_voice_card.h"
#include "support/fake_clock.h"
#include "support/pause_recorder.h"

namespace kiv::moment {
namespace {

using pause_fakes::PauseRecorder;

// Opens a pause through the normal path. A refusal is reported as a failure and a blank pause is
// returned, so the caller goes on without reading an empty optional. The store refuses repeats, so
// tests that open several pauses must vary the host or the reason.
MoneyPause open(PauseRecorder& rec, std::string domain, std::string reason = "gift_card",
                std::string band = "full", std::optional<PauseDetails> details = std::nullopt) {
    std::optional<MoneyPause> pause = create_pause({.source = "pause_check",
                                                    .domain = std::move(domain),
                                                    .reason = std::move(reason),
                                                    .details = std::move(details),
                                                    .band = std::move(band)},
                                                   rec.with());
    EXPECT_TRUE(pause);
    return pause.value_or(MoneyPause{});
}

TEST(PauseAnswers, RefusalsInTheirOrderChangeNothing) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    // The clock is not moved after this, so the pause's timer is still running for the whole table
    // below.
    const MoneyPause plain = open(rec, "shop.example", "gift_card", "hold");
    const MoneyPause bypass = open(rec, "remote.example", "remote_gift", "full");
    // The rows for this pause rest on the hidden bypass: with it, "trust_site" and "that_was_me"
    // are refused as unknown words even though another pause takes them.
    ASSERT_TRUE(bypass.hide_bypass);
    struct Case {
        std::string id;
        const char* word;
        std::string nonce;
        std::string_view error;
    };
    const std::string wrong(24, 'A');
    // Rows that break two rules at once show the order. The hidden bypass with a wrong nonce
    // reports the word, so words are judged before nonces. " Proceed " with a wrong nonce reports
    // the timer, so the timer comes before the nonce, and spaces and capitals do not matter.
    // "trust_site" reports the nonce while the timer still runs, so the timer does not apply to
    // it. The unknown id carries a bad word too, and the id is reported.
    const Case cases[] = {
        {"no-such-id", "continue", "", PAUSE_NOT_FOUND},
        {plain.id, "continue", plain.gate_nonce, PAUSE_UNKNOWN_WORD},
        {plain.id, "stop", plain.gate_nonce, PAUSE_UNKNOWN_WORD},
        {bypass.id, "trust_site", bypass.gate_nonce, PAUSE_UNKNOWN_WORD},
        {bypass.id, "that_was_me", wrong, PAUSE_UNKNOWN_WORD},
        {plain.id, " Proceed ", wrong, PAUSE_COOLING},
        {plain.id, "trust_site", wrong, PAUSE_OTHER_PC},
        {plain.id, "this_was_me", "", PAUSE_OTHER_PC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const PauseResolution answer = resolve_pause(c.id, c.word, {}, c.nonce, rec.with());
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.error);
        // The end of the timer goes along with the cooling refusal and with no other.
        EXPECT_EQ(answer.cool_until.has_value(), c.error == PAUSE_COOLING);
    }
    // "allow" is held back by the timer like "accept", and the answer gives the pause's own end
    // time, so a caller can count down to it.
    EXPECT_EQ(resolve_pause(plain.id, "allow", {}, plain.gate_nonce, rec.with()).cool_until,
              plain.cool_until);
    // Exactly at the end, where the timer no longer refuses. The same kind of word now gets as far
    // as the nonce check, where a wrong nonce and an empty one fail alike.
    clock.set(plain.cool_until);
    EXPECT_EQ(resolve_pause(plain.id, "accept", {}, wrong, rec.with()).error, PAUSE_OTHER_PC);
    EXPECT_EQ(resolve_pause(plain.id, "accept", {}, "", rec.with()).error, PAUSE_OTHER_PC);
    // After this many refusals both pauses are still open, so an answer must not claim the pause
    // before the checks have passed.
    EXPECT_EQ(list_pending_with(rec.with()).size(), 2u);
    EXPECT_TRUE(rec.calls_with("cool_allow:").empty());
    EXPECT_TRUE(rec.calls_with("decision:").empty());
}

// A refusal is served without the fields of a taken answer; only the cool timer's keys go along.
TEST(PauseAnswers, ARefusalServesOnlyItsOwnKeys) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    const MoneyPause pause = open(rec, "shop.example", "gift_card", "hold");
    // The nonce is right, which leaves the timer as the cause. Comparing the whole object makes an
    // extra key fail as well as a missing one.
    EXPECT_EQ(resolve_pause(pause.id, "accept", {}, pause.gate_nonce, rec.with()).to_json(),
              (Json{{"ok", false},
                    {"error", PAUSE_COOLING},
                    {"cool_until", pause.cool_until},
                    {"ready", false}}));
    EXPECT_EQ(resolve_pause("no-such-id", "keep", {}, {}, rec.with()).to_json(),
              (Json{{"ok", false}, {"error", PAUSE_NOT_FOUND}}));
}

TEST(PauseAnswers, GoOnAfterTheTimerWithTheNonceGrantsBothAllowances) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    // Starts from the real collaborators and swaps in recorders one by one, so whatever is not
    // replaced below acts for real. A collaborator added later will do so too until it gets a line
    // here.
    PauseCollaborators with = default_pause_collaborators();
    const PauseCollaborators fakes = rec.with();
    // The real allowances; the rest of the world recorded.
    with.flush_verdicts = fakes.flush_verdicts;
    with.clear_sensors = fakes.clear_sensors;
    with.cool_events = fakes.cool_events;
    with.bump_held = fakes.bump_held;
    with.hide_sensors = fakes.hide_sensors;
    with.keep_body = fakes.keep_body;
    with.script = fakes.script;
    with.record_decision = fakes.record_decision;
    with.feed_line = fakes.feed_line;
    with.train_from_hold = fakes.train_from_hold;
    const std::optional<MoneyPause> pause = create_pause(
        {.source = "pause_check", .domain = "shop.example", .reason = "gift_card", .band = "hold"},
        with);
    ASSERT_TRUE(pause);
    // The earliest moment at which "accept" is taken. It also becomes the resolved time checked
    // below.
    clock.set(pause->cool_until);
    const PauseResolution answer = resolve_pause(pause->id, "accept", {}, pause->gate_nonce, with);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.decision, "allow");
    EXPECT_EQ(answer.vault_action, "accept");
    // The short allowance lasts 900 seconds. The session allowance checked further down is a
    // separate one and runs far longer.
    EXPECT_EQ(answer.cool_allow_seconds, 900);
    EXPECT_EQ(answer.message, voice::after_continue());
    EXPECT_EQ(answer.xp.reason, "go_on_no_xp");
    EXPECT_EQ(answer.feed_line, "Feed line.");
    ASSERT_TRUE(answer.hold);
    EXPECT_EQ(answer.hold->status, "resolved");
    EXPECT_EQ(answer.hold->resolved_at, pause->cool_until);
    EXPECT_EQ(rec.calls_with("flush:"), std::vector<std::string>{"flush:shop.example"});
    EXPECT_EQ(rec.calls_with("decision:"),
              std::vector<std::string>{"decision:" + pause->id + ":accept"});
    EXPECT_TRUE(rec.calls_with("held:" + pause->id).size() == 1);  // only the opening counted
    // The session allowance still stands 28000 seconds after the answer and has gone by 29000, so
    // it outlasts the short one and still ends by itself.
    clock.advance(28000);
    EXPECT_TRUE(trackers::session_allow::is_allowed("shop.example"));
    clock.advance(1000);
    EXPECT_FALSE(trackers::session_allow::is_allowed("shop.example"));
    // A taken answer removes the pause, so a second one finds nothing, even a keep that needs no
    // nonce.
    EXPECT_EQ(resolve_pause(pause->id, "keep", {}, {}, with).error, PAUSE_NOT_FOUND);
}

TEST(PauseAnswers, EachActionDoesItsOwnWork) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    struct Case {
        const char* word;
        std::vector<std::string> calls;  // of miss:, cool:, held:, cool_allow:, go_on:
        const char* message;
    };
    // The expected calls are in the order they are made. "that_was_me" is recorded as
    // "this_was_me", so the two words are one action. None of the three grants a cool_allow or a
    // go_on, and just keeping adds to the held count. The clock stands still, so these words do
    // not wait for the timer.
    for (const Case& c : {
             Case{"trust_site", {"miss:a.example:trust_site", "cool:a.example"}, "trust"},
             Case{"that_was_me", {"miss:a.example:this_was_me", "cool:a.example"}, "me"},
             Case{"keep_secured", {"cool:a.example", "held"}, "keep"},
         }) {
        SCOPED_TRACE(c.word);
        // The word doubles as the reason. Three pauses on one host are then three different
        // stories, and the store does not refuse the later ones as repeats.
        const MoneyPause pause = open(rec, "a.example", c.word, "hold");
        // Opening a pause makes recorded calls too. Counting from here leaves in just what the
        // answer caused.
        const std::size_t before = rec.calls.size();
        const PauseResolution answer =
            resolve_pause(pause.id, c.word, {}, pause.gate_nonce, rec.with());
        ASSERT_TRUE(answer.ok) << answer.error;
        std::vector<std::string> effects;
        for (std::size_t i = before; i < rec.calls.size(); ++i) {
            const std::string& call = rec.calls[i];
            // The recorded text goes on with the pause's id, which the table cannot know in
            // advance, so it is shortened to the bare word.
            if (call.starts_with("held:")) effects.push_back("held");
            // Each prefix ends in a colon, so a "cool_allow:" call does not match "cool:" and is
            // not listed twice.
            for (const char* prefix : {"miss:", "cool:", "cool_allow:", "go_on:"}) {
                if (call.starts_with(prefix)) effects.push_back(call);
            }
        }
        EXPECT_EQ(effects, c.calls);
        // Turned into a std::string because comparing two char pointers would compare addresses
        // and not the words.
        EXPECT_EQ(answer.decision, std::string(c.word) == "keep_secured" ? "deny" : "allow");
    }
}

TEST(PauseAnswers, KeepSafeTakesNoNonceAndEarnsExperience) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    // No host on this pause, so the cooling call that follows carries an empty name.
    const MoneyPause pause = open(rec, "", "gift_card", "hold");
    // Neither the nonce nor the end of the timer is needed to keep things held: the clock has not
    // moved and the nonce is empty. Capitals are accepted as well.
    const PauseResolution answer = resolve_pause(pause.id, "KEEP", {}, {}, rec.with());
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.message, voice::after_keep_safe());
    EXPECT_EQ(answer.gained, 5);
    EXPECT_TRUE(answer.leveled_up);
    EXPECT_EQ(rec.calls_with("cool:"), std::vector<std::string>{"cool:"});  // the whole window
}

TEST(PauseAnswers, KitWarningGoesOnAtOnceButOnlyWithTheNonce) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    const MoneyPause pause =
        open(rec, "kit.example", "gift_card", "hold", PauseDetails{.kit_warn = true});
    // The error names the nonce and not the timer, which shows that the timer was skipped while
    // the nonce check stayed. The failed try leaves the pause open for the next line.
    EXPECT_EQ(resolve_pause(pause.id, "accept", {}, "nope", rec.with()).error, PAUSE_OTHER_PC);
    EXPECT_TRUE(resolve_pause(pause.id, "accept", {}, pause.gate_nonce, rec.with()).ok);
}

TEST(PauseAnswers, FireDrillAddsNothingToTheHeldCount) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    const MoneyPause drill =
        open(rec, "practice.example", "gift", "full", PauseDetails{.fire_drill = true});
    // Taken after the opening, so the comparison at the end covers the answer alone, whatever the
    // opening itself recorded.
    const std::size_t held_before = rec.calls_with("held:").size();
    const PauseResolution answer = resolve_pause(drill.id, "keep_secured", {}, {}, rec.with());
    ASSERT_TRUE(answer.ok);
    EXPECT_TRUE(answer.fire_drill);
    // An ordinary keep earns 5 in the test above. Practice earns nothing and leaves the reason
    // empty.
    EXPECT_EQ(answer.gained, 0);
    EXPECT_EQ(answer.xp.reason, "");
    EXPECT_EQ(rec.calls_with("held:").size(), held_before);
}

TEST(PauseAnswers, AnAnsweredStoryStaysARepeatForThreeMinutes) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    const MoneyPause pause = open(rec, "shop.example");
    // The answer takes the pause out of the open ones, yet the story must still be remembered, or
    // the same request could reopen it at once.
    ASSERT_TRUE(resolve_pause(pause.id, "keep", {}, {}, rec.with()).ok);
    const PauseRequest again{
        .source = "pause_check", .domain = "shop.example", .reason = "gift_card", .band = "full"};
    EXPECT_FALSE(create_pause(again, rec.with()));
    // The clock lands exactly on the limit, and the request is taken again, so a story of that age
    // no longer counts as a repeat.
    clock.advance(DEDUP_SECONDS);
    EXPECT_TRUE(create_pause(again, rec.with()));
}

// Lets its threads go together. Not std::latch: the Windows build's C++ library can lose the
// wake-up of a latch's wait.
class StartGate {
public:
    // The count must match the number of threads that will arrive. With fewer arrivals the waiting
    // ones are not released. It is not raised again, so each gate serves one start.
    explicit StartGate(int threads) : waiting_(threads) {}
    void arrive_and_wait() {
        std::unique_lock lock(mutex_);
        // The count changes under the lock, so exactly one thread sees it reach zero. That last
        // one wakes the others and goes on without waiting.
        if (--waiting_ == 0) {
            all_here_.notify_all();
            return;
        }
        // The condition is tested again on each wake-up, so a spurious one does not let a thread
        // through early.
        all_here_.wait(lock, [&] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable all_here_;
    int waiting_;
};

TEST(PauseAnswers, OfTwoAnswersAtOnceOnlyOneIsTaken) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    const PauseCollaborators with = rec.with();
    // Two threads may miss each other in one try, so the race is run forty times to give an
    // unguarded claim many chances to show.
    for (int round = 0; round < 40; ++round) {
        // The round number makes each reason new. With a fixed one the store would refuse the
        // second round as a repeat of the first.
        const MoneyPause pause = open(rec, "shop.example", "gift_" + std::to_string(round), "hold");
        StartGate start(2);
        // Each thread writes to its own result, and both are read after the joins, so the results
        // themselves need no lock.
        PauseResolution first;
        PauseResolution second;
        std::thread a([&] {
            start.arrive_and_wait();
            first = resolve_pause(pause.id, "keep_secured", {}, {}, with);
        });
        std::thread b([&] {
            start.arrive_and_wait();
            second = resolve_pause(pause.id, "keep_secured", {}, {}, with);
        });
        a.join();
        b.join();
        SCOPED_TRACE(round);
        // Unequal flags mean exactly one success: two winners fail this check and so do two
        // losers.
        EXPECT_NE(first.ok, second.ok);
        // The loser must get the same answer as for an unknown id, which means that the winner's
        // claim has already taken the pause away.
        EXPECT_EQ((first.ok ? second : first).error, PAUSE_NOT_FOUND);
        // Counts the effects and not just the returned flags: a loser that recorded its decision
        // before it was refused would show up here.
        EXPECT_EQ(rec.calls_with("decision:" + pause.id).size(), 1u);
    }
}

TEST(PauseAnswers, CoverStaysWhileAnotherPauseOnTheHostNeedsIt) {
    kiv::test::FakeClock clock(5000);
    PauseRecorder rec;
    const MoneyPause one = open(rec, "shop.example", "gift_card", "hold");
    // The same host with another reason, so the store keeps it as a second pause and not as a
    // repeat.
    const MoneyPause two = open(rec, "shop.example", "wire_rush", "hold");
    const MoneyPause other = open(rec, "other.example", "gift_card", "hold");
    // If the two had become one, the first answer would rightly clear the cover and the check
    // after it would test nothing.
    ASSERT_NE(one.id, two.id);
    ASSERT_TRUE(resolve_pause(one.id, "keep", {}, {}, rec.with()).ok);
    EXPECT_TRUE(rec.calls_with("clear:").empty());
    ASSERT_TRUE(resolve_pause(two.id, "keep", {}, {}, rec.with()).ok);
    // The cover goes with the last open pause on the host. The pause on other.example is still
    // open at this point and must not hold it back.
    EXPECT_EQ(rec.calls_with("clear:"), std::vector<std::string>{"clear:shop.example"});
    ASSERT_TRUE(resolve_pause(other.id, "keep", {}, {}, rec.with()).ok);
    // The total over the whole test, one clear for each host: the second comes from other.example,
    // whose only pause has now been answered.
    EXPECT_EQ(rec.calls_with("clear:").size(), 2u);
}

}  // namespace
}  // namespace kiv::moment
