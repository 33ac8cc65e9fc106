// Opening a pause from an evaluation: the Check the pause will carry, the focus gate and the
// hand-off to the decision fusion, with the details an evaluation adds.
#include "core/moment/money_pause.h"

#include <gtest/gtest.h>

#include "core/moment/hold_gates.h"
#include "core/moment/pause_collaborators.h"
#include "support/fake_clock.h"
#include "support/pause_recorder.h"

namespace kiv::moment {
namespace {

using pause_fakes::PauseRecorder;

// Drives open_from_evaluation and pause_details with a PauseRecorder as their collaborators, then
// reads back the calls it logged and the PauseRequest it received. The path runs from a snapshot
// through the Check card, then the focus gate or the forced hold, to an emitted request, and the
// tests vary one step to see what reaches the later ones. held() builds the usual input and calls
// sync_band_actions last, once the band is in place.
MomentSnapshot held(std::string band = "hold", int score = 70) {
    MomentSnapshot snapshot;
    snapshot.band = std::move(band);
    snapshot.score = score;
    snapshot.domain = "shop.example";
    sync_band_actions(snapshot);
    return snapshot;
}

TEST(MoneyPauseFromEvaluation, NothingWithoutAPauseToAskFor) {
    PauseRecorder rec;
    MomentSnapshot quiet;
    quiet.domain = "shop.example";
    EXPECT_FALSE(open_from_evaluation(quiet, "pause_check", rec.with()));
    // An empty call log shows that the quiet snapshot is turned away before the Check, the gate or
    // the emitter is asked.
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(rec.emitted.empty());
}

TEST(MoneyPauseFromEvaluation, TheCheckCardRidesAlongAndMovesTheBand) {
    PauseRecorder rec;
    // The card's 12 points lift the score from 70 to 82, past the full threshold of 78, so the
    // request below carries the band full although the snapshot came in as hold.
    rec.card = check::CheckCard{.verdict = "caution", .score_delta = 12};
    const std::optional<MoneyPause> pause =
        open_from_evaluation(held("hold", 70), "pause_check", rec.with());
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->id, "emitted");
    ASSERT_EQ(rec.emitted.size(), 1u);
    const PauseRequest& request = rec.emitted[0];
    EXPECT_EQ(request.source, "pause_check");
    // held() sets no reason, so money_pattern is the fallback; the Check is asked with the same
    // word.
    EXPECT_EQ(request.reason, "money_pattern");
    EXPECT_EQ(request.band, "full");
    EXPECT_TRUE(request.require_ritual);
    ASSERT_TRUE(request.moment && request.moment->legit);
    EXPECT_EQ(request.moment->score, 82);
    ASSERT_TRUE(request.details && request.details->moment);
    EXPECT_EQ(rec.calls_with("check:"),
              std::vector<std::string>{"check:shop.example|money_pattern"});
    // The gate is asked with the snapshot's mode, which held() leaves at its default, soft.
    EXPECT_EQ(rec.calls_with("gate:"), std::vector<std::string>{"gate:soft"});
    EXPECT_EQ(rec.calls_with("begin:"), std::vector<std::string>{"begin:shop.example"});
}

TEST(MoneyPauseFromEvaluation, CheckCardsThatLowerTheScoreCanCancelThePause) {
    PauseRecorder rec;
    // 70 less 30 is 40, under the whisper threshold of 42, so no band that asks for a pause is
    // left.
    rec.card = check::CheckCard{.verdict = "likely_legit", .score_delta = -30};
    EXPECT_FALSE(open_from_evaluation(held("hold", 70), "pause_check", rec.with()));
    EXPECT_TRUE(rec.emitted.empty());
}

TEST(MoneyPauseFromEvaluation, LikelyFakeForcesTheHold) {
    PauseRecorder rec;
    rec.card = check::CheckCard{.verdict = "likely_fake"};
    MomentSnapshot snapshot = held();
    snapshot.reason = "lookalike";
    ASSERT_TRUE(open_from_evaluation(snapshot, "pause_check", rec.with()));
    // A likely_fake verdict takes the forced road with the snapshot's own reason, and the focus
    // gate is never asked.
    EXPECT_EQ(rec.calls_with("forced:"), std::vector<std::string>{"forced:lookalike"});
    EXPECT_TRUE(rec.calls_with("gate:").empty());
}

TEST(MoneyPauseFromEvaluation, TheFocusGateHoldsBackAllButDeception) {
    PauseRecorder rec;
    // The recorder's focus gate now refuses to let a pause surface.
    rec.surfaces = false;
    EXPECT_FALSE(open_from_evaluation(held(), "pause_check", rec.with()));
    MomentSnapshot deceived = held();
    deceived.deception = DeceptionHit{.kind = "deception"};
    EXPECT_TRUE(open_from_evaluation(deceived, "pause_check", rec.with()));
    // Both calls share one recorder, so a count of one also proves that the first call emitted
    // nothing.
    EXPECT_EQ(rec.emitted.size(), 1u);
}

TEST(MoneyPauseFromEvaluation, AKeptCardIsNotCheckedAgain) {
    PauseRecorder rec;
    MomentSnapshot snapshot = held();
    // The snapshot already brings its card, so the pause opens without another Check call.
    snapshot.legit = check::CheckCard{.verdict = "caution"};
    ASSERT_TRUE(open_from_evaluation(snapshot, "pasted_link", rec.with()));
    EXPECT_TRUE(rec.calls_with("check:").empty());
}

TEST(MoneyPauseFromEvaluation, DetailsCarryTheTrapAndTheWirePair) {
    PauseRecorder rec;
    MomentSnapshot snapshot = held();
    sense::TrapResult trap;
    trap.you_ip = "192.0.2.10";
    trap.alone_line = "Only this PC talks to that site.";
    trap.niche = "shop";
    trap.functions = {"card"};
    // The destination host is the part after "land:", and the route line is worded from the same
    // link; the snapshot's own domain, shop.example, is not used for either.
    trap.look.why_link = "land:pay.example";
    snapshot.trap = trap;
    const PauseDetails details = pause_details(snapshot, rec.with());
    // This address is not set on the trap above; it comes in through the recorder's collaborators
    // and serves as both trap_ip and site_ip.
    EXPECT_EQ(details.trap_ip, "203.0.113.7");
    EXPECT_EQ(details.you_ip, "192.0.2.10");
    EXPECT_EQ(details.site_ip, "203.0.113.7");
    EXPECT_EQ(details.alone_line, "Only this PC talks to that site.");
    EXPECT_EQ(details.functions, std::vector<std::string>{"card"});
    EXPECT_EQ(details.destination_host, "pay.example");
    EXPECT_EQ(details.route, "landed on pay.example");
    // A snapshot without a trap gives details without one.
    EXPECT_FALSE(pause_details(held(), rec.with()).trap);
}

}  // namespace
}  // namespace kiv::moment
