// Opening a pause from an evaluation: the Check the pause will carry, the focus gate and the
// hand-off to the decision fusion, with the details an evaluation adds.
#include "core/moment/pause/money_pause.h"

#include <gtest/gtest.h>

#include "core/moment/decide/hold_gates.h"
#include "core/moment/pause/pause_collaborators.h"
#include "support/fake_clock.h"
#include "support/pause_recorder.h"

namespace kiv::moment {
namespace {

using pause_fakes::PauseRecorder;

MomentSnapshot held(std::string band = "hold", int score = 70) {
    MomentSnapshot snapshot;
    snapshot.band = std::move(band);
    snapshot.score = score;
    snapshot.domain = "shop.example";
    // Derives the actions from the band, so it has to come after the band is set. Without it the
    // snapshot would have a band but not the request for a pause that goes with it.
    sync_band_actions(snapshot);
    return snapshot;
}

TEST(MoneyPauseFromEvaluation, NothingWithoutAPauseToAskFor) {
    PauseRecorder rec;
    // Has a host but no band that asks for a pause. The empty call list below shows that the
    // function leaves before the Check or the gate is consulted.
    MomentSnapshot quiet;
    quiet.domain = "shop.example";
    EXPECT_FALSE(open_from_evaluation(quiet, "pause_check", rec.with()));
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(rec.emitted.empty());
}

TEST(MoneyPauseFromEvaluation, TheCheckCardRidesAlongAndMovesTheBand) {
    PauseRecorder rec;
    // The card's delta is added to the score before the band is settled: 70 + 12 gives 82, and the
    // band moves from "hold" to "full". The request and the moment it carries must both use the
    // new values.
    rec.card = check::CheckCard{.verdict = check::CheckVerdict::caution, .score_delta = 12};
    const std::optional<MoneyPause> pause =
        open_from_evaluation(held("hold", 70), "pause_check", rec.with());
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->id, "emitted");
    ASSERT_EQ(rec.emitted.size(), 1u);
    const PauseRequest& request = rec.emitted[0];
    EXPECT_EQ(request.source, "pause_check");
    EXPECT_EQ(request.reason, "money_pattern");
    EXPECT_EQ(request.band, "full");
    EXPECT_TRUE(request.require_ritual);
    // Guards the two steps down to the score, which would otherwise read an empty optional.
    ASSERT_TRUE(request.moment && request.moment->legit);
    EXPECT_EQ(request.moment->score, 82);
    ASSERT_TRUE(request.details && request.details->moment);
    // The snapshot has no reason of its own, so "money_pattern" is the fallback, and the Check is
    // asked with the same reason that the request carries.
    EXPECT_EQ(rec.calls_with("check:"),
              std::vector<std::string>{"check:shop.example|money_pattern"});
    EXPECT_EQ(rec.calls_with("gate:"), std::vector<std::string>{"gate:soft"});
    EXPECT_EQ(rec.calls_with("begin:"), std::vector<std::string>{"begin:shop.example"});
}

TEST(MoneyPauseFromEvaluation, CheckCardsThatLowerTheScoreCanCancelThePause) {
    PauseRecorder rec;
    // 70 - 30 leaves 40, and at that score the snapshot no longer asks for a pause. The decision
    // to open has to be taken again after the card, not just before it.
    rec.card = check::CheckCard{.verdict = check::CheckVerdict::likely_legit, .score_delta = -30};
    EXPECT_FALSE(open_from_evaluation(held("hold", 70), "pause_check", rec.with()));
    EXPECT_TRUE(rec.emitted.empty());
}

TEST(MoneyPauseFromEvaluation, LikelyFakeForcesTheHold) {
    PauseRecorder rec;
    // No delta here: the verdict alone forces the hold, whatever the score.
    rec.card = check::CheckCard{.verdict = check::CheckVerdict::likely_fake};
    MomentSnapshot snapshot = held();
    snapshot.reason = "lookalike";
    ASSERT_TRUE(open_from_evaluation(snapshot, "pause_check", rec.with()));
    EXPECT_EQ(rec.calls_with("forced:"), std::vector<std::string>{"forced:lookalike"});
    // A forced hold skips the focus gate, so the gate must not be consulted at all on this path.
    EXPECT_TRUE(rec.calls_with("gate:").empty());
}

TEST(MoneyPauseFromEvaluation, TheFocusGateHoldsBackAllButDeception) {
    PauseRecorder rec;
    // Makes the gate refuse. The same snapshot is then tried again with a deception hit, which is
    // the one difference between the two calls.
    rec.surfaces = false;
    EXPECT_FALSE(open_from_evaluation(held(), "pause_check", rec.with()));
    MomentSnapshot deceived = held();
    deceived.deception = sense::DeceptionHit{.kind = "deception"};
    EXPECT_TRUE(open_from_evaluation(deceived, "pause_check", rec.with()));
    // One emission from two calls: the refused one must not have emitted before it gave up.
    EXPECT_EQ(rec.emitted.size(), 1u);
}

TEST(MoneyPauseFromEvaluation, AKeptCardIsNotCheckedAgain) {
    PauseRecorder rec;
    MomentSnapshot snapshot = held();
    // The card is already on the snapshot, so it is used as it stands and no second Check is asked
    // for.
    snapshot.legit = check::CheckCard{.verdict = check::CheckVerdict::caution};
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
    // The "land:" prefix marks the host that was landed on. It is cut off for the destination
    // host, and the rest is used again in the route: "landed on pay.example".
    trap.look.why_link = "land:pay.example";
    snapshot.trap = trap;
    const PauseDetails details = pause_details(snapshot, rec.with());
    EXPECT_EQ(details.trap_ip, "203.0.113.7");
    EXPECT_EQ(details.you_ip, "192.0.2.10");
    EXPECT_EQ(details.site_ip, "203.0.113.7");
    EXPECT_EQ(details.alone_line, "Only this PC talks to that site.");
    EXPECT_EQ(details.functions, std::vector<std::string>{"card"});
    EXPECT_EQ(details.destination_host, "pay.example");
    EXPECT_EQ(details.route, "landed on pay.example");
    EXPECT_FALSE(pause_details(held(), rec.with()).trap);
}

TEST(MoneyPauseJson, TheNonceOnlyWhenShownAndNeverItsHash) {
    MoneyPause pause{.id = "p-1"};
    pause.gate_nonce = "live-nonce-of-this-card";
    pause.gate_nonce_hash = gate_nonce_hash(pause.gate_nonce);
    // The plain call withholds the nonce, so a caller has to ask for it explicitly. The key stays
    // in place with a null.
    EXPECT_TRUE(pause.to_json()["gate_nonce"].is_null());
    EXPECT_EQ(pause.to_json(GateNonce::shown)["gate_nonce"], pause.gate_nonce);
    // Searches the whole text and not one key, so the hash cannot slip out under another name in
    // either form.
    for (const GateNonce nonce : {GateNonce::withheld, GateNonce::shown})
        EXPECT_EQ(pause.to_json(nonce).dump().find(pause.gate_nonce_hash), std::string::npos);
    // A pause brought back after a restart has only the hash: nothing to show.
    pause.gate_nonce.clear();
    EXPECT_TRUE(pause.to_json(GateNonce::shown)["gate_nonce"].is_null());
}

TEST(MoneyPauseJson, RecordsInTheirFormsAndLaterKeysOnlyWhenSet) {
    // The timer has a length but no end yet, so its end is written as null. The empty forms
    // differ: an unset bridge is an empty object, while an unset screen look is null.
    MoneyPause pause{.id = "p-1", .created_at = 100, .cool_seconds = 10};
    Json plain = pause.to_json();
    EXPECT_TRUE(plain["cool_until"].is_null());
    EXPECT_EQ(plain["bridge"], Json::object());
    EXPECT_TRUE(plain["screen_look"].is_null());
    EXPECT_EQ(plain.back(), plain["body"]);  // nothing after the opening's keys

    pause.cool_until = 110;
    // Two markers are set, and just those two keys are expected in the output. Unset markers are
    // left out and not written as false.
    pause.screen_look = PageMarkers{.money_copy = true, .title = "Pay now"};
    pause.why_held = {{.rail = "money", .domain = "shop.example", .reason = "r", .kind = "k"}};
    pause.bridge = moment::BridgeHelp{.note = "Call back", .steps = {"Hang up"}};
    pause.xp = PauseXp{.reason = "check_open_no_xp"};
    pause.decision = "deny";
    pause.vault_action = "keep_secured";
    pause.resolved_at = 120;
    pause.access = true;
    pause.access_kind = "remote";
    pause.pasted_link = true;
    const Json full = pause.to_json();
    EXPECT_EQ(full["cool_until"], 110.0);
    EXPECT_EQ(full["screen_look"], (Json{{"money_copy", true}, {"title", "Pay now"}}));
    EXPECT_EQ(
        full["why_held"],
        (Json::array(
            {{{"rail", "money"}, {"domain", "shop.example"}, {"reason", "r"}, {"kind", "k"}}})));
    EXPECT_EQ(full["bridge"], (Json{{"note", "Call back"}, {"steps", {"Hang up"}}}));
    // A record that is present is written in full: only the reason was set, and the zero gain and
    // the false flag still appear.
    EXPECT_EQ(full["xp"],
              (Json{{"gained", 0}, {"leveled_up", false}, {"reason", "check_open_no_xp"}}));
    // Collects the keys after "body" in the order they are written, so the comparison pins both
    // the set of late keys and their order. The flag is raised after the push, which keeps "body"
    // itself out of the list.
    std::vector<std::string> tail;
    bool after_body = false;
    for (const auto& [key, value] : full.items()) {
        if (after_body) tail.push_back(key);
        after_body = after_body || key == "body";
    }
    EXPECT_EQ(tail, (std::vector<std::string>{"decision", "vault_action", "resolved_at", "access",
                                              "access_kind", "pasted_link"}));
}

}  // namespace
}  // namespace kiv::moment
