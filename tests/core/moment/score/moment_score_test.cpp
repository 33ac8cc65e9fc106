// The Moment Score: the snapshot as it is served, the window's points, decay, bonuses and bands,
// the dedupe, the habit dampening, the rush stack and the gate, on the replaceable clock with
// the remote-tool probe answering no unless a test says otherwise.
#include "core/moment/score/moment_score.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <thread>

#include "core/moment/alerts/whisper_budget.h"
#include "core/moment/score/habit_memory.h"
#include "core/moment/score/moment_gate.h"
#include "core/moment/score/moment_ring.h"
#include "core/moment/score/rush_probe.h"
#include "core/persist/app_state.h"
#include "support/fake_clock.h"
#include "support/json_keys.h"

namespace kiv::moment {
namespace {

using Strings = std::vector<std::string>;

using test::keys_of;

// The order matters, because the key lists are compared element by element. Tests of fuller
// snapshots copy this list and append the keys they expect after it.
const Strings SCORE_KEYS = {"score",         "score_raw",     "band",        "mode",
                            "signals",       "winning",       "event_count", "thresholds",
                            "chain_stages",  "script_line",   "rails",       "backed_pairs",
                            "unwanted_land", "unwanted_hosts"};

TEST(MomentSnapshot, ServesTheScoreKeysInOrder) {
    // A default snapshot has none of its optional fields set, so the exact key list also shows
    // that unset flags are left out rather than served as null.
    const Json out = MomentSnapshot{}.to_json();
    EXPECT_EQ(keys_of(out), SCORE_KEYS);
    EXPECT_EQ(out["band"], "quiet");
    EXPECT_EQ(out["mode"], "soft");
    EXPECT_EQ(out["thresholds"], (Json{{"whisper", 42}, {"hold", 64}, {"full", 78}}));
    EXPECT_TRUE(out["script_line"].is_null());
    EXPECT_EQ(out["winning"], Json::array());
}

TEST(MomentSnapshot, ServesWhatAnEvaluationAddedAfterTheScoreKeys) {
    MomentSnapshot snapshot;
    snapshot.score = 70;
    snapshot.band = "hold";
    snapshot.winning = {{.rail = "gift", .domain = "", .reason = "money_pattern", .kind = "host"}};
    snapshot.script_line = "link, then remote";
    snapshot.domain = "pay.example";
    snapshot.reason = "money_pattern";
    snapshot.should_pause = true;
    // A flag set to false must still be served: having a value decides whether the key appears,
    // not what the value is.
    snapshot.should_whisper = false;
    snapshot.should_block = true;
    snapshot.require_ritual = false;
    snapshot.whisper_capped = true;
    snapshot.trap = sense::TrapResult{.decision = tissue::Decision::check};
    const Json out = snapshot.to_json();

    Strings expected = SCORE_KEYS;
    // These keys follow the order in which they are served, not the order of the assignments
    // above. The fields left unset, such as the demotion flag, add nothing.
    for (const char* key : {"domain", "reason", "should_pause", "should_whisper", "should_block",
                            "require_ritual", "whisper_capped", "trap"})
        expected.push_back(key);
    EXPECT_EQ(keys_of(out), expected);
    EXPECT_EQ(
        out["winning"][0],
        (Json{{"rail", "gift"}, {"domain", ""}, {"reason", "money_pattern"}, {"kind", "host"}}));
    EXPECT_EQ(out["script_line"], "link, then remote");
    EXPECT_EQ(out["should_whisper"], false);
    EXPECT_EQ(out["whisper_capped"], true);
    EXPECT_EQ(out["trap"]["decision"], "check");
}

TEST(MomentSnapshot, TheScoreGivesTheQuietSnapshotWithItsTwoFlags) {
    const MomentSnapshot quiet = snapshot("soft");
    EXPECT_EQ(quiet.band, "quiet");
    EXPECT_EQ(quiet.score, 0);
    EXPECT_EQ(quiet.should_pause, false);
    EXPECT_EQ(quiet.should_whisper, false);
    // Only the pause and whisper flags are filled in at this stage. The block, ritual and host
    // fields stay unset until a host or copied text is evaluated.
    Strings expected = SCORE_KEYS;
    expected.push_back("should_pause");
    expected.push_back("should_whisper");
    EXPECT_EQ(keys_of(quiet.to_json()), expected);
}

// Each test starts with an empty window, no remote tool and a clock that stands still.
class Score : public ::testing::Test {
protected:
    void SetUp() override {
        // The probe reads `remote_live` at each call, so a test can switch the remote tool on by
        // setting the field, once an earlier kept answer has run out.
        use_rush_probe([this] { return remote_live; });
    }
    // The probe captures `this`, so it must be removed before the fixture is destroyed.
    void TearDown() override { use_rush_probe(nullptr); }

    test::FakeClock clock;
    bool remote_live = false;
};

TEST_F(Score, AGiftSignFirstSeenTodayBandsByModeAndDecaysByHalfEvery240s) {
    const MomentEvent gift = record_signal("host", "cards.example", "gift");
    EXPECT_EQ(gift.rail, "gift");
    EXPECT_TRUE(gift.first_seen);
    EXPECT_EQ(gift.points, 59);

    struct Case {
        const char* mode;
        const char* band;
    };
    // The same 59 points land in different bands because each mode has its own thresholds. In soft
    // mode 59 lies between 42 and 64, a whisper; in normal it passes the hold floor of 48; in
    // strict it passes the full mark of 55. An unknown mode such as "Loud" is treated as soft.
    for (const Case c : {Case{"soft", "whisper"}, Case{"normal", "hold"}, Case{"strict", "full"},
                         Case{"Loud", "whisper"}}) {
        SCOPED_TRACE(c.mode);
        const MomentSnapshot snap = compute_score(c.mode);
        EXPECT_EQ(snap.score, 59);
        EXPECT_EQ(snap.band, c.band);
    }
    EXPECT_EQ(compute_score("strict").thresholds.full, 55);

    // {seconds after the sign, score}: 29.5 goes to the even 30; at 480 s a quarter still counts.
    const std::vector<std::pair<double, int>> decay = {{240, 30}, {480, 15}, {480.01, 0}};
    for (const auto& [after, score] : decay) {
        SCOPED_TRACE(after);
        // The time is set from the sign itself, so the steps do not add up. At 480 s the score is
        // 59 / 4 = 14.75, which rounds to 15.
        clock.set(gift.at + after);
        EXPECT_EQ(compute_score().score, score);
    }
    // The clock is still at 480.01 s from the last case, so the zero here shows that the event has
    // left the window and has not merely decayed.
    EXPECT_EQ(compute_score().event_count, 0);
}

TEST_F(Score, RemoteThenGiftOfAnotherHostCapsAt100AndIsFullInEveryMode) {
    record_signal("remote", "anydesk.example", "remote_process");
    // The remote sign has to come first, since the chain is read in order of time: the expected
    // signal is remote→money.
    clock.advance(120);
    record_signal("host", "cards.example", "gift");
    for (const char* mode : {"soft", "normal", "strict"}) {
        SCOPED_TRACE(mode);
        const MomentSnapshot snap = compute_score(mode);
        EXPECT_EQ(snap.score, 100);
        EXPECT_EQ(snap.score_raw, 100);
        EXPECT_EQ(snap.band, "full");
        EXPECT_EQ(snap.chain_stages, (Strings{"remote", "money"}));
        EXPECT_EQ(snap.backed_pairs, Strings{"remote+money"});
        EXPECT_EQ(snap.signals, (Strings{"remote:anydesk.example", "gift:cards.example",
                                         "remote+money", "chain:remote→money"}));
        EXPECT_EQ(snap.script_line, "This looks rushed. I already paused it. If it's you, go on.");
        // The rails come out with gift first although the remote sign is older, unlike the chain
        // stages, which keep the order of time.
        EXPECT_EQ(snap.rails, (Strings{"gift", "remote"}));
    }
    EXPECT_TRUE(rush_stack_active());
}

TEST_F(Score, ASecondSignWithin45sIsTheFirstUnlessItsReasonIsAlwaysHeld) {
    const MomentEvent first = record_signal("host", "pay.example", "money_pattern");
    // A copy of the stored ring is taken before the repeat, so the later comparison shows that a
    // duplicate leaves the state as it was.
    const Json ring = persist::get(persist::state::MOMENT_RING);
    clock.advance(44);
    // A trailing dot and another case name the same host.
    const MomentEvent again = record_signal("host", " PAY.example. ", "money_pattern");
    // A duplicate hands back the event already held, with its original time, instead of a new
    // event stamped 44 s later.
    EXPECT_EQ(again.at, first.at);
    EXPECT_EQ(compute_score().event_count, 1);
    EXPECT_EQ(persist::get(persist::state::MOMENT_RING), ring);
    EXPECT_EQ(habit_count("pay.example"), 1) << "a duplicate counts no habit";

    for (const char* reason : {"lookalike", "bank_during_rush"}) {
        SCOPED_TRACE(reason);
        // The count is taken afresh for each reason, because the signs of the previous round are
        // still in the window.
        const int before = compute_score().event_count;
        record_signal("host", "bank.example", reason, "deception");
        record_signal("host", "bank.example", reason, "deception");
        EXPECT_EQ(compute_score().event_count, before + 2);
    }

    // Host-less signs are duplicates by kind, rail and stage.
    const int before = compute_score().event_count;
    record_signal("clipboard", "", "gift", "clipboard_gift");
    record_signal("clipboard", "", "gift", "clipboard_gift");
    // Another kind makes this a sign of its own, so these three calls add 2 events: one clipboard
    // and one paste.
    record_signal("paste", "", "gift", "clipboard_gift");
    EXPECT_EQ(compute_score().event_count, before + 2);

    clock.advance(46);
    record_signal("host", "pay.example", "money_pattern");
    // Of the 3 added since `before`, two are the host-less signs and one is this repeat, now 44 +
    // 46 = 90 s after the first. Nothing has aged out of the 480 s window yet.
    EXPECT_EQ(compute_score().event_count, before + 3) << "after 45 s a sign counts again";
}

TEST_F(Score, HabitDampensTheSecondAndThirdSignsBy10AndLaterOnesBy18) {
    // {sign number, points}: first seen 20 + 14, then 20 - 10, then 20 - 18 raised to 4.
    const std::vector<std::pair<int, int>> expected = {{1, 34}, {2, 10}, {3, 10}, {4, 4}, {5, 4}};
    for (const auto& [n, points] : expected) {
        SCOPED_TRACE(n);
        const MomentEvent event = record_signal("host", "news.example", "visit", "other");
        EXPECT_EQ(event.points, points);
        // A step of 46 s gets past the 45 s dedupe. With a shorter one the next sign would return
        // the held event, and the habit count would not move.
        clock.advance(46);
    }
    const MomentSnapshot snap = compute_score();
    EXPECT_NE(std::find(snap.signals.begin(), snap.signals.end(), "habit_dampen:news.example"),
              snap.signals.end());
}

TEST_F(Score, AFamiliarHostIsDampenedUnlessItsSignIsBlockedOrARushIsLive) {
    mark_familiar("shop.example");
    // The familiar host still gets the 14 for being first seen today, and the dampening of 18
    // comes off after that, which leaves 16.
    EXPECT_EQ(record_signal("host", "shop.example", "visit", "other").points, 20 + 14 - 18);
    clock.advance(46);
    EXPECT_EQ(record_signal("host", "shop.example", "lookalike", "deception").points, 38)
        << "a risk word is never dampened";
    clock.advance(46);
    remote_live = true;
    clock.advance(2);  // past the probe's kept answer
    // The host was already seen today, so there is no 14 to add, and the live remote tool suspends
    // the dampening. That leaves the plain 20, where a familiar host would otherwise fall to the
    // minimum of 4.
    EXPECT_EQ(record_signal("host", "shop.example", "visit", "other").points, 20);
}

TEST_F(Score, ALookalikeWithoutARailTakesTheTrapRail) {
    EXPECT_EQ(record_signal("host", "paypa1.example", "lookalike").rail, "trap");
    // Lookalike is a reason the dedupe lets through, so this is a new event even though the clock
    // has not moved. An explicit rail, as in the next call, takes precedence over the trap rail
    // and changes the points.
    EXPECT_EQ(record_signal("host", "paypa1.example", "lookalike").points, 22);
    EXPECT_EQ(record_signal("host", "paypa1.example", "lookalike", "deception").points, 38);
}

TEST_F(Score, AMoneyOnlyBurstAddsItsBonusButIsNoRushStack) {
    record_signal("host", "a.example", "gift");
    record_signal("host", "b.example", "wire");
    record_signal("host", "c.example", "crypto");
    record_signal("host", "d.example", "visit", "other");
    const MomentSnapshot snap = compute_score();
    EXPECT_NE(std::find(snap.signals.begin(), snap.signals.end(), "burst"), snap.signals.end());
    // Gift, wire and crypto are all money rails, and the fourth sign's "other" rail does not make
    // the burst a mixed one. The answer must be the same whether the function works from the
    // window or from a given snapshot.
    EXPECT_FALSE(rush_stack_active());
    EXPECT_FALSE(rush_stack_active(&snap));

    // Cooling without a host empties the window, so the money signs cannot contribute to the next
    // answer. Three quick downloads are a stack by themselves because their rail is not a money
    // rail.
    cool_events();
    for (const char* host : {"a.example", "b.example", "c.example"})
        record_signal("download", host, "rush_download");
    EXPECT_TRUE(rush_stack_active());
}

TEST_F(Score, TheRushStackReadsTheProbeTheSnapshotAndTheWindow) {
    // This call also makes the probe answer once. The check near the end of the test depends on
    // that kept "no".
    EXPECT_FALSE(rush_stack_active());
    // {signals, stacked}
    const std::vector<std::pair<Strings, bool>> cases = {
        {{"remote+money"}, true},
        {{"chain:link→money"}, true},
        {{"remote:x.example", "gift:y.example"}, true},
        {{"lookalike:x.example", "clipboard"}, true},
        {{"remote:x.example"}, false},
        {{"gift:y.example", "fresh:z.example"}, false},
    };
    // The window stays empty and the snapshots are filled in by hand, so the signal names alone
    // decide. A pair or chain signal is enough, and so are two single signals that belong
    // together, while one remote sign or money with a fresh host is not.
    for (const auto& [signals, stacked] : cases) {
        SCOPED_TRACE(signals.front());
        MomentSnapshot snap;
        snap.signals = signals;
        EXPECT_EQ(rush_stack_active(&snap), stacked);
        EXPECT_EQ(soft_stack_blocks_demote(&snap), stacked);
    }
    MomentSnapshot burst;
    burst.signals = {"burst"};
    // A burst is judged together with the rails of the snapshot, and "other" does not count as a
    // rail outside money. Adding "download" below is what turns it into a stack.
    burst.rails = {"gift", "wire", "other"};
    EXPECT_FALSE(rush_stack_active(&burst)) << "a money-only burst";
    burst.rails.push_back("download");
    EXPECT_TRUE(rush_stack_active(&burst));

    remote_live = true;
    EXPECT_FALSE(rush_stack_active()) << "the probe's answer is kept for a second";
    // One full second is enough for the kept answer to expire, so the probe is asked again and now
    // reports the tool.
    clock.advance(1);
    EXPECT_TRUE(rush_stack_active());
}

TEST_F(Score, EvaluatingAHostSetsTheFlagsAndTheSoftModeDemotesAnUnstackedHold) {
    record_signal("sensor", "cam.example", "camera_need");
    // {mode, band, soft_demoted}: 59 + 22 = 81 is full; only soft mode demotes it.
    struct Case {
        const char* mode;
        const char* band;
        bool demoted;
    };
    for (const Case c : {Case{"soft", "whisper", true}, Case{"normal", "full", false},
                         Case{"strict", "full", false}}) {
        SCOPED_TRACE(c.mode);
        // Each evaluation records its sign, but the clock stands still, so the second and third
        // rounds are duplicates. That is why the score stays at 81 instead of growing from mode to
        // mode.
        const MomentSnapshot snap = evaluate_host("Pay.Example.", "money_pattern", c.mode);
        EXPECT_EQ(snap.score, 81);
        // The demotion changes the band and the flags but not the score: in soft mode 81 is past
        // the full mark of 78 and is still served as 81.
        EXPECT_EQ(snap.band, c.band);
        EXPECT_EQ(snap.soft_demoted, c.demoted);
        EXPECT_EQ(snap.domain, "pay.example");
        EXPECT_EQ(snap.reason, "money_pattern");
        EXPECT_EQ(snap.should_pause, !c.demoted);
        EXPECT_EQ(snap.should_block, !c.demoted);
        // The whisper takes the place of the pause, so this flag is the opposite of the pause,
        // block and ritual flags.
        EXPECT_EQ(snap.should_whisper, c.demoted);
        EXPECT_EQ(snap.require_ritual, !c.demoted);
    }
    // An unwanted reason is never demoted.
    const MomentSnapshot lookalike = evaluate_host("paypa1.example", "lookalike", "soft");
    EXPECT_EQ(lookalike.band, "full");
    EXPECT_FALSE(lookalike.soft_demoted);
    EXPECT_TRUE(lookalike.unwanted_land);
}

TEST_F(Score, SoftModeKeepsAHoldForAStrongFindingOrAStackedMoment) {
    // The two findings differ only in kind, so the two gift cases below show that strength alone
    // does not keep a hold: a strong lookalike does, a strong deception does not. For a money
    // pattern the strong deception is sufficient.
    const sense::DeceptionHit strong_lookalike{.kind = "Lookalike", .strength = "strong"};
    const sense::DeceptionHit strong_deception{.kind = "deception", .strength = "strong"};
    // {reason, finding, demoted}
    struct Case {
        const char* reason;
        const sense::DeceptionHit* hit;
        bool demoted;
    };
    for (const Case c :
         {Case{"money_pattern", nullptr, true}, Case{"money_pattern", &strong_deception, false},
          Case{"gift", &strong_deception, true}, Case{"gift", &strong_lookalike, false},
          Case{"deception", nullptr, false}}) {
        SCOPED_TRACE(c.reason);
        // The window is empty here, so score and band are set by hand: 70 lies between soft mode's
        // 64 and 78, a hold. What the gate decides then comes from the reason and the finding, not
        // from recorded signs.
        MomentSnapshot snap = compute_score("soft");
        snap.score = 70;
        snap.band = "hold";
        // The finding is handed to the gate without forcing the hold, as the money pause does
        // for a reason the score does not hold always.
        soft_leave_on_gate(snap, "soft", c.reason, c.hit, false);
        const bool unwanted = snap.unwanted_land;
        // When the gate marks the reason as unwanted, no demotion is expected, whatever the table
        // says.
        EXPECT_EQ(snap.soft_demoted, c.demoted && !unwanted);
        EXPECT_EQ(snap.band, snap.soft_demoted ? "whisper" : "hold");
    }
    record_signal("remote", "anydesk.example", "remote_process");
    record_signal("host", "cards.example", "gift");
    MomentSnapshot stacked = compute_score("soft");
    // Remote followed by money scores as full by itself. The band is lowered to a hold so that the
    // gate meets the band it would demote if there were no stack.
    stacked.band = "hold";
    soft_leave_on_gate(stacked, "soft", "money_pattern", nullptr, false);
    EXPECT_EQ(stacked.band, "hold") << "a rush stack blocks the demote";
}

TEST_F(Score, CopiedTextTakesItsRailFromTheReasonAndHasNoHost) {
    // {reason, rail}
    for (const auto& [reason, rail] :
         std::vector<std::pair<std::string, std::string>>{{"clipboard_gift_pin", "clipboard_gift"},
                                                          {"wallet_reported", "clipboard_crypto"},
                                                          {"phone_land", "remote"},
                                                          {"wire_iban", "wire"},
                                                          {"clipboard_remote_shape", "remote"},
                                                          {"clipboard_url", "deception"}}) {
        SCOPED_TRACE(reason);
        // The window is emptied in each round. Otherwise the rails of the earlier reasons would
        // still be listed, and a single expected rail could not match.
        cool_events();
        const MomentSnapshot snap = evaluate_clipboard(reason, "strict");
        EXPECT_EQ(snap.rails, Strings{rail});
        EXPECT_EQ(snap.domain, "");
        EXPECT_EQ(snap.reason, reason);
        // A sign with a host is listed as rail and host, as in "gift:cards.example". Copied text
        // has no host and appears under this single word.
        EXPECT_EQ(snap.signals, Strings{"clipboard"});
    }
}

TEST_F(Score, AFailingRemoteToolProbeCountsAsNoTool) {
    // The return type must be spelled out: a lambda that only throws would be deduced as void and
    // could not serve as a probe that returns bool.
    use_rush_probe([]() -> bool { throw std::runtime_error("process list unreadable"); });
    EXPECT_FALSE(rush_stack_active());
    // The failure must not reach the caller of either function. The sign gets its ordinary 20 + 14
    // points.
    EXPECT_EQ(record_signal("host", "a.example", "visit", "other").points, 34);
}

TEST_F(Score, AnUnwantedQuestionIsLiftedToTheModesHoldFloor) {
    // {mode, hold floor}
    for (const auto& [mode, floor] :
         std::vector<std::pair<std::string, int>>{{"soft", 64}, {"normal", 48}, {"strict", 40}}) {
        SCOPED_TRACE(mode);
        MomentSnapshot snap = compute_score(mode);
        // 30 lies below all three hold floors, so the lift is visible in each mode. The raw score
        // starts at the same 30 and must remain there, which keeps the score before the lift
        // readable.
        snap.score = 30;
        snap.score_raw = 30;
        snap.domain = "x.example";
        soft_leave_on_gate(snap, mode, "punycode", nullptr, false);
        EXPECT_EQ(snap.score, floor);
        EXPECT_EQ(snap.score_raw, 30);
        EXPECT_EQ(snap.band, "hold");
        EXPECT_EQ(snap.should_pause, true);
        EXPECT_EQ(snap.should_block, true);
        EXPECT_EQ(snap.should_whisper, false);
        EXPECT_TRUE(snap.unwanted_land);
    }
    // A host the window holds as unwanted is lifted too, and so is its sub-name.
    record_signal("host", "evil.example", "punycode");
    // The snapshot has to be taken after the sign is recorded, since that is how it learns of the
    // unwanted host. The reason given to the gate is a plain "visit", so the lift can only come
    // from the host.
    MomentSnapshot snap = compute_score();
    snap.domain = "login.evil.example";
    soft_leave_on_gate(snap, "soft", "visit", nullptr, false);
    EXPECT_EQ(snap.band, "hold");
    EXPECT_TRUE(host_has_unwanted("EVIL.example.", snap));
    // The match respects whole labels: "notevil.example" ends in the same letters as
    // "evil.example" but is not a name below it.
    EXPECT_FALSE(host_has_unwanted("notevil.example", snap));
    EXPECT_FALSE(host_has_unwanted("", snap));
}

TEST_F(Score, TwoWhispersAnHourThenAWhisperFallsQuietUnlessItIsUnwanted) {
    EXPECT_TRUE(consume_whisper());
    clock.advance(1800);
    EXPECT_TRUE(consume_whisper());
    // The refused request must not use up a place. If it were counted at 1800 s, two whispers
    // would still lie within the hour at the end of the test and the budget would remain closed.
    EXPECT_FALSE(consume_whisper());
    EXPECT_FALSE(whisper_budget_ok());

    record_signal("host", "cards.example", "gift");  // 59: a whisper in soft mode
    MomentSnapshot snap = snapshot("soft");
    snap.domain = "cards.example";
    // The score of 59 asks for a whisper, but both places are taken, so the gate lowers the band
    // to quiet and records why in `whisper_capped`.
    soft_leave_on_gate(snap, "soft", "gift", nullptr, false);
    EXPECT_EQ(snap.band, "quiet");
    EXPECT_TRUE(snap.whisper_capped);
    EXPECT_EQ(snap.should_whisper, false);

    MomentSnapshot unwanted = snapshot("soft");
    soft_leave_on_gate(unwanted, "soft", "lookalike", nullptr, false);
    // An unwanted reason is lifted to a hold, which needs no whisper, so the spent budget does not
    // matter.
    EXPECT_EQ(unwanted.band, "hold");
    EXPECT_FALSE(unwanted.whisper_capped);

    clock.advance(1800);  // the first whisper is 3600 s old
    // The hour slides: the second whisper is 1800 s old and still counts, but the first has just
    // dropped out, which frees one place.
    EXPECT_TRUE(whisper_budget_ok());
}

TEST_F(Score, CoolingAHostDropsItsFamilyAndKeepsHostlessSigns) {
    for (const char* host : {"pay.example", "login.pay.example", "example", "other.example"})
        record_signal("host", host, "money_pattern");
    record_signal("clipboard", "", "gift", "clipboard_gift");
    cool_events("Pay.Example.");
    const MomentSnapshot snap = compute_score();
    // The family reaches both ways. Cooling pay.example drops the name itself, its sub-name
    // login.pay.example and its parent "example", so of five signs only other.example and the
    // clipboard sign remain.
    EXPECT_EQ(snap.event_count, 2);
    EXPECT_EQ(persist::get(persist::state::MOMENT_RING).size(), 2u);
    // Without a host everything goes, including the host-less sign that the call above spared.
    cool_events();
    EXPECT_EQ(compute_score().event_count, 0);
    EXPECT_EQ(persist::get(persist::state::MOMENT_RING), Json::array());
}

TEST_F(Score, ScriptNotesGiveTheRepeatBonusWithin480s) {
    // An empty script name is ignored, and the first note of a real one earns nothing. Only a
    // repeat inside the window gives 16.
    EXPECT_EQ(note_script(""), 0);
    EXPECT_EQ(note_script("gift_rush"), 0);
    EXPECT_EQ(note_script("gift_rush"), 16);
    const MomentSnapshot snap = compute_score();
    // No sign has been recorded, so the whole score comes from the script bonus.
    EXPECT_EQ(snap.score, 16);
    EXPECT_EQ(snap.signals, Strings{"script_repeat"});
    clock.advance(481);
    // After 481 s both earlier notes have expired, so this one counts as a first note again.
    EXPECT_EQ(note_script("gift_rush"), 0);
}

TEST_F(Score, IntentsRecordOneSignPerRail) {
    // Seven intents give three signs: "remote_help" falls on the remote rail already used, "Gift"
    // repeats gift in another case, and shop and game add no sign. Lookalike goes to the deception
    // rail here, not to the trap rail that a plain sign without a rail takes.
    const std::vector<MomentEvent> events = record_intents(
        "kit.example", {"gift", "remote", "remote_help", "shop", "lookalike", "game", "Gift"});
    Strings rails;
    for (const MomentEvent& event : events) rails.push_back(event.rail);
    EXPECT_EQ(rails, (Strings{"gift", "remote", "deception"}));
    EXPECT_EQ(events.front().kind, "intent");
}

TEST_F(Score, TheWinnersAreTheFourEventsWithTheMostPoints) {
    record_signal("host", "a.example", "visit", "sensor");      // 22
    record_signal("host", "b.example", "wire");                 // 64
    record_signal("host", "c.example", "visit", "phone_home");  // 24
    record_signal("host", "d.example", "gift");                 // 59
    record_signal("host", "e.example", "visit", "fresh");       // 24
    const MomentSnapshot snap = compute_score();
    Strings winners;
    for (const WinningEvent& event : snap.winning) winners.push_back(event.domain);
    // The two events with 24 points stay in the order they were recorded, and a.example with 22 is
    // the fifth and falls out.
    EXPECT_EQ(winners, (Strings{"b.example", "d.example", "c.example", "e.example"}));
}

TEST_F(Score, AFloodOfHostsKeepsTheHabitAndFirstSeenMemoriesBounded) {
    use_ring_executor([](const std::function<void()>&) {});  // the ring is not this test's
    record_signal("host", "first.example", "visit", "other");
    // Together with first.example this makes one host more than the memory holds, so exactly one
    // has to go.
    for (std::size_t i = 0; i < HOST_MEMORY_MAX; ++i)
        record_signal("host", "h" + std::to_string(i) + ".example", "visit", "other");
    EXPECT_EQ(habit_count("first.example"), 0) << "the host touched longest ago went";
    EXPECT_EQ(habit_count("h1.example"), 1);
    // The reason and rail differ from those of the flood. With the same ones, at the same instant,
    // the dedupe would return the old event with its old `first_seen` and say nothing about the
    // memory.
    EXPECT_TRUE(record_signal("host", "first.example", "again", "trap").first_seen)
        << "forgotten, so first seen again on the same day";
    // This name exists only if the flood reached 4000 hosts, so it has to be changed along with
    // HOST_MEMORY_MAX if that limit is lowered.
    EXPECT_FALSE(record_signal("host", "h3999.example", "again", "trap").first_seen);
    // The fixture resets only the probe, so the executor that discards writes must be removed
    // here, or later tests would find no stored ring.
    use_ring_executor(nullptr);
}

TEST_F(Score, SignsAndScoresFromManyThreadsAtOnceStayConsistent) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                // The factor of 100 keeps the four ranges of 50 hosts apart, so no sign is a
                // duplicate of another thread's and the total of 4 * 50 = 200 is exact.
                record_signal("host", "h" + std::to_string(t * 100 + i) + ".example", "gift");
                (void)compute_score("normal");
                (void)rush_stack_active();
                (void)consume_whisper();
            }
        });
    }
    // All threads must have finished before the counts are read, or signs could still be arriving.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(compute_score().event_count, 200);
    // The window in memory holds all 200 events, while the stored ring is cut to the newest 64.
    EXPECT_EQ(persist::get(persist::state::MOMENT_RING).size(), 64u);
}

}  // namespace
}  // namespace kiv::moment
