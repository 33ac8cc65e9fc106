// The moment look: the decision that follows the band, the voice lines, the facts and feature
// rows, the served key order, the looks over the live window, and the immediate hold of an
// unwanted land over recording stand-ins of the score and the money pause.
#include "core/moment/score/moment_look.h"
#include "core/moment/pause/unwanted_land.h"

#include <gtest/gtest.h>

#include "core/moment/score/rush_probe.h"
#include "core/voice/kiv_voice_lines.h"
#include "support/fake_clock.h"
#include "support/json_keys.h"

namespace kiv::moment {
namespace {

using Strings = std::vector<std::string>;

// Each test starts with an empty window, no remote tool and a clock that stands still.
class MomentLookTest : public ::testing::Test {
protected:
    // The lambda reads remote_live when the probe is asked, not when it is installed, so a test
    // may flip the flag after SetUp has run.
    void SetUp() override {
        use_rush_probe([this] { return remote_live; });
    }
    // The installed lambda holds this fixture's pointer, so it has to be dropped before the
    // fixture is destroyed.
    void TearDown() override { use_rush_probe(nullptr); }

    test::FakeClock clock;
    bool remote_live = false;
};

// Only "hold" and "full" give a check; the other bands walk. An empty band is read as "quiet",
// while an unknown one such as "odd" is kept as it stands and still walks.
TEST_F(MomentLookTest, TheBandDecides) {
    struct Case {
        const char* band;
        const char* look_band;
        const char* decision;
    };
    const std::vector<Case> cases = {
        {"quiet", "quiet", "walk"}, {"whisper", "whisper", "walk"}, {"hold", "hold", "check"},
        {"full", "full", "check"},  {"", "quiet", "walk"},          {"odd", "odd", "walk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.band);
        MomentSnapshot snapshot;
        snapshot.band = c.band;
        const MomentLook look = from_snap(snapshot);
        EXPECT_EQ(look.band, c.look_band);
        EXPECT_EQ(tissue::to_text(look.decision), c.decision);
        // The two flags mirror the decision, so a reader of either one gets the same answer as
        // from the decision itself.
        EXPECT_EQ(look.check, look.decision == tissue::Decision::check);
        EXPECT_EQ(look.walk, look.decision == tissue::Decision::walk);
        // No band by itself makes a look starve or say that it could not see.
        EXPECT_FALSE(look.starve || look.could_not_see);
        EXPECT_EQ(look.tissue, "moment");
        EXPECT_EQ(look.kin, KIN);
        // FOLLOWS is copied element by element into strings so that the two lists compare by
        // content and order.
        EXPECT_EQ(look.follows, (Strings{FOLLOWS.begin(), FOLLOWS.end()}));
        EXPECT_EQ(look.honest, HONEST);
        EXPECT_EQ(look.schema, "kiv.moment.v1");
        EXPECT_FALSE(look.industry_standard);
    }
}

// Kicker, line and fact line are chosen separately from the same snapshot, so one can change while
// the others stay. The band is not the only input: should_pause, the ritual, an unwanted land or
// reason, the chain's line and a live remote tool each move at least one of them.
TEST_F(MomentLookTest, SpeaksTheVoiceLinesOfTheMoment) {
    struct Case {
        const char* name;
        const char* band;
        bool should_pause;
        bool require_ritual;
        bool unwanted_land;
        const char* reason;  // empty: none
        const char* domain;  // empty: none
        const char* script_line;
        bool remote_live;
        std::string_view kicker;
        std::string_view line;
        std::string_view fact_line;
    };
    // Two rows show the order of choice. A whisper with should_pause takes the "HANG ON" kicker
    // but keeps the whisper's fact line. The money_pattern row has both a domain and a script
    // line, and the script line is spoken, trimmed of its outer spaces, without naming the host.
    const std::vector<Case> cases = {
        {"a bare snapshot", "", false, false, false, "", "", "", false, "YOU'RE GOOD",
         "You're good.", voice::MOMENT_FACT_QUIET},
        {"a whisper that should pause speaks as a check", "whisper", true, false, false, "", "", "",
         false, "HANG ON", "Hang on. This moment looks rushed.",
         "One signal alone isn't a full Check on Soft."},
        {"a plain whisper", "whisper", false, false, false, "", "", "", false, "HEADS UP",
         "Just so you know. Something's worth a second look.",
         "One signal alone isn't a full Check on Soft."},
        {"a full band with the ritual", "full", true, true, false, "", "", "", false,
         voice::KICKER_CHECK, "Hang on. This moment looks rushed.", voice::MOMENT_FACT_STACK},
        {"an unwanted reason names the host", "hold", true, false, false, "lookalike",
         "pay.example", "", false, "HANG ON",
         "This link doesn't look like the real site: pay.example.",
         "Kiv saw a sketchy land on this PC. Not a guess."},
        {"an unwanted land", "quiet", false, false, true, "", "", "", false, "HANG ON",
         "Hang on. This moment looks rushed.", "Kiv saw a sketchy land on this PC. Not a guess."},
        {"the chain's line is the line", "hold", true, false, false, "money_pattern", "pay.example",
         "  A link, then remote control, then money.  ", false, "HANG ON",
         "A link, then remote control, then money.", voice::MOMENT_FACT_STACK},
        {"a live remote tool stacks the moment", "quiet", false, false, false, "", "", "", true,
         "YOU'RE GOOD", "You're good.", voice::MOMENT_FACT_STACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Just the last row turns this on, and there only the fact line differs from the bare
        // snapshot's.
        remote_live = c.remote_live;
        use_rush_probe([this] { return remote_live; });  // forgets the kept answer
        MomentSnapshot snapshot;
        snapshot.band = c.band;
        // Values are assigned only when the row asks for them, so the other rows test the
        // snapshot's own defaults and not an explicit false or an empty text.
        if (c.should_pause) snapshot.should_pause = true;
        if (c.require_ritual) snapshot.require_ritual = true;
        snapshot.unwanted_land = c.unwanted_land;
        // The first character is tested: an empty literal starts with its terminator, which is
        // zero, and so leaves the field unset.
        if (*c.reason) snapshot.reason = c.reason;
        if (*c.domain) snapshot.domain = c.domain;
        if (*c.script_line) snapshot.script_line = c.script_line;
        const MomentLook look = from_snap(snapshot);
        EXPECT_EQ(look.kicker, c.kicker);
        EXPECT_EQ(look.line, c.line);
        EXPECT_EQ(look.fact_line, c.fact_line);
    }
}

// The decision reads the band alone. The same snapshot speaks as "HANG ON" in the voice table
// above, so the words may be firmer than the decision.
TEST_F(MomentLookTest, AWhisperThatShouldPauseStillWalks) {
    MomentSnapshot snapshot;
    snapshot.band = "whisper";
    snapshot.should_pause = true;
    const MomentLook look = from_snap(snapshot);
    EXPECT_EQ(look.decision, tissue::Decision::walk);
    EXPECT_FALSE(look.check);
}

// The cut to eight comes before the empty ones are dropped. Of these ten signals the first eight
// are "a", "", "b" to "g"; dropping the empty one leaves seven facts, and "h" does not move up to
// fill the gap.
TEST_F(MomentLookTest, FactsAreTheFirstEightSignalsWithoutEmptyOnes) {
    MomentSnapshot snapshot;
    snapshot.signals = {"a", "", "b", "c", "d", "e", "f", "g", "h", "i"};
    EXPECT_EQ(from_snap(snapshot).facts, (Strings{"a", "b", "c", "d", "e", "f", "g"}));
    EXPECT_TRUE(from_snap(MomentSnapshot{}).facts.empty());
}

// A winner's row takes its rail as id, or "signal" when it has none. Its value is the reason or
// the domain, whichever is there, and its evidence falls back to the rail when both are empty. A
// signal's row keeps the whole text as value and evidence and cuts only the id at the colon, so
// "fresh:pay.example" has the id "fresh".
TEST_F(MomentLookTest, FeatureRowsComeFromTheWinnersThenTheSignals) {
    struct Row {
        std::string id, value, evidence;
        bool backed;
    };
    struct Case {
        const char* name;
        std::vector<WinningEvent> winning;
        Strings signals;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {"a winner without a domain reads its reason",
         {{.rail = "gift", .domain = "", .reason = "money_pattern", .kind = "host"}},
         {},
         {{"gift", "money_pattern", "money_pattern", true}}},
        {"a winner without a reason reads its domain; no rail is a signal",
         {{.rail = "", .domain = "pay.example", .reason = "", .kind = "host"}},
         {},
         {{"signal", "pay.example", "pay.example", true}}},
        {"a winner with only a rail",
         {{.rail = "remote", .kind = "remote"}},
         {},
         {{"remote", "", "remote", true}}},
        {"a winner with nothing is no row", {{.kind = "host"}}, {}, {}},
        {"signals give their word before the colon; habit marks give none",
         {},
         {"habit_dampen:bank.example", "remote+money", "fresh:pay.example", ""},
         {{"remote+money", "remote+money", "remote+money", true},
          {"fresh", "fresh:pay.example", "fresh:pay.example", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MomentSnapshot snapshot;
        snapshot.winning = c.winning;
        snapshot.signals = c.signals;
        const MomentLook look = from_snap(snapshot);
        // This has to stop the test on a mismatch, because the loop below indexes both lists by
        // the expected count.
        ASSERT_EQ(look.features.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(look.features[i].id, c.rows[i].id);
            EXPECT_EQ(look.features[i].value, c.rows[i].value);
            EXPECT_EQ(look.features[i].evidence, c.rows[i].evidence);
            EXPECT_EQ(look.features[i].backed, c.rows[i].backed);
        }
    }
}

// Four winners and six signals offer ten rows for eight places. The winners go in first and fill 0
// to 3, the signals s0 to s3 fill 4 to 7, and s4 and s5 are dropped.
TEST_F(MomentLookTest, NeverMoreThanEightFeatureRows) {
    MomentSnapshot snapshot;
    for (int i = 0; i < 4; ++i)
        snapshot.winning.push_back(
            {.rail = "gift", .domain = "w" + std::to_string(i) + ".example"});
    for (int i = 0; i < 6; ++i) snapshot.signals.push_back("s" + std::to_string(i));
    const MomentLook look = from_snap(snapshot);
    ASSERT_EQ(look.features.size(), LOOK_MAX_FEATURES);
    // The checks sit on the seams: the last winner, the first signal and the last row that fits.
    EXPECT_EQ(look.features[3].value, "w3.example");
    EXPECT_EQ(look.features[4].id, "s0");
    EXPECT_EQ(look.features[7].id, "s3");
}

// The look's own keys run from "tissue" to "fact_line"; from "score_raw" on come the snapshot's
// keys that are not there yet. A key both sides have, such as "score" or "reason", is served once,
// in the look's place. The expected order is not alphabetical, so the Json type has to keep
// insertion order for this to hold.
TEST_F(MomentLookTest, ServesItsKeysThenTheSnapshotsOthers) {
    MomentSnapshot snapshot;
    // The score and the raw score differ on purpose, so that serving one in place of the other
    // would show.
    snapshot.score = 51;
    snapshot.score_raw = 47;
    // The look turns the empty band into "quiet", which tells its value apart from the snapshot's
    // in the output.
    snapshot.band = "";
    snapshot.mode = "strict";
    snapshot.thresholds = {.whisper = 24, .hold = 40, .full = 55};
    snapshot.unwanted_land = true;
    snapshot.reason = "lookalike";
    snapshot.domain = "pay.example";
    snapshot.signals = {"remote+money"};
    snapshot.should_pause = true;
    snapshot.hit = true;
    snapshot.deception = sense::DeceptionHit{.kind = "lookalike", .domain = "pay.example"};
    const Json out = from_snap(snapshot).to_json();
    const Strings expected = {"tissue",
                              "kin",
                              "follows",
                              "decision",
                              "starve",
                              "check",
                              "walk",
                              "could_not_see",
                              "facts",
                              "honest",
                              "industry_standard",
                              "score",
                              "band",
                              "mode",
                              "thresholds",
                              "features",
                              "schema",
                              "unwanted_land",
                              "reason",
                              "domain",
                              "kicker",
                              "line",
                              "fact_line",
                              "score_raw",
                              "signals",
                              "winning",
                              "event_count",
                              "chain_stages",
                              "script_line",
                              "rails",
                              "backed_pairs",
                              "unwanted_hosts",
                              "should_pause",
                              "hit",
                              "deception"};
    EXPECT_EQ(test::keys_of(out), expected);
    // Keys the look holds keep the look's value; the others are the snapshot's.
    EXPECT_EQ(out["band"], "quiet");
    // The snapshot asks for a pause, yet the check stays false because its empty band counts as
    // quiet.
    EXPECT_EQ(out["check"], false);
    EXPECT_EQ(out["score"], 51);
    EXPECT_EQ(out["mode"], "strict");
    EXPECT_EQ(out["thresholds"], (Json{{"whisper", 24}, {"hold", 40}, {"full", 55}}));
    EXPECT_EQ(out["score_raw"], 47);
    EXPECT_EQ(out["signals"], Json::array({"remote+money"}));
    // The signal has no colon, so its id, value and evidence are all the full text.
    EXPECT_EQ(out["features"][0], (Json{{"id", "remote+money"},
                                        {"value", "remote+money"},
                                        {"evidence", "remote+money"},
                                        {"backed", true}}));
    EXPECT_EQ(out["schema"], "kiv.moment.v1");
    EXPECT_EQ(out["reason"], "lookalike");
    EXPECT_EQ(out["should_pause"], true);
    EXPECT_EQ(out["deception"]["kind"], "lookalike");

    // A snapshot without a reason or domain still serves both keys as empty strings, and no
    // features as an empty array, so these keys are present even for a bare look.
    const Json bare = from_snap(MomentSnapshot{}).to_json();
    EXPECT_EQ(bare["reason"], "");
    EXPECT_EQ(bare["domain"], "");
    EXPECT_EQ(bare["decision"], "walk");
    EXPECT_EQ(bare["features"], Json::array());
}

// The steps share one live window and their order matters, since each count builds on the last: 0
// after the look without a reason, 1 after the held host, still 1 after a plain score, and 2 after
// the observed event.
TEST_F(MomentLookTest, LooksAtTheLiveWindow) {
    // No host or no reason: the window's score, named for the host, with nothing recorded.
    const MomentLook named = look_host(" Pay.Example. ", "  ");
    // The host is trimmed, lowercased and freed of its final dot before it is shown.
    EXPECT_EQ(named.domain, "pay.example");
    EXPECT_EQ(named.snapshot.event_count, 0);
    EXPECT_EQ(named.decision, tissue::Decision::walk);

    // A host and an unwanted reason: the host evaluation records the sign and holds it.
    const MomentLook held = look_host("Pay.Example.", "lookalike");
    EXPECT_EQ(held.domain, "pay.example");
    EXPECT_EQ(held.snapshot.event_count, 1);
    EXPECT_EQ(held.decision, tissue::Decision::check);
    EXPECT_EQ(held.kicker, "HANG ON");

    // Scoring reads the window without adding to it, so the count stays at the one event the held
    // host left.
    const MomentLook strict = score("strict");
    EXPECT_EQ(strict.mode, "strict");
    EXPECT_EQ(strict.thresholds.hold, 40);
    EXPECT_EQ(strict.snapshot.event_count, 1);

    // The third argument is the rail, and the event keeps it as given.
    const MomentEvent observed = observe("clipboard", "", "gift");
    EXPECT_EQ(observed.rail, "gift");
    EXPECT_EQ(score().snapshot.event_count, 2);
}

// The reason word alone can settle it, as with "lookalike". The optional hit is a second way in:
// here a strong clone makes a plain "visit" unwanted.
TEST_F(MomentLookTest, AskTheScoreWhatIsUnwanted) {
    EXPECT_TRUE(is_unwanted("lookalike"));
    EXPECT_FALSE(is_unwanted("money_pattern"));
    const sense::DeceptionHit strong{.kind = "clone", .strength = "strong"};
    EXPECT_TRUE(is_unwanted("visit", &strong));
}

// Records what the immediate hold asks of the score and the money pause.
struct AddressStandIn {
    MomentSnapshot evaluated;          // what the score answers
    bool leave_on_lifts = true;        // the forced gate asks for a pause
    std::optional<MoneyPause> opens;   // what the money pause opens
    std::optional<MoneyPause> stored;  // the store's record of the opened pause
    // One entry for each call, in order, with its arguments after colons. Comparing the whole list
    // therefore also proves which calls were not made.
    Strings calls;
    // A copy taken at the moment of opening, so it shows what had been filled in before the pause
    // was asked for.
    std::optional<MomentSnapshot> opened_from;
    std::string opened_source;

    AddressSources sources() {
        return {
            .evaluate =
                [this](std::string_view host, std::string_view reason, std::string_view mode,
                       const sense::DeceptionHit*) {
                    calls.push_back("evaluate:" + std::string(host) + ":" + std::string(reason) +
                                    ":" + std::string(mode));
                    // Returns a copy, so what the gate or the caller changes afterwards does not
                    // reach the prepared answer.
                    return evaluated;
                },
            .soft_leave_on =
                [this](MomentSnapshot& snapshot, std::string_view mode, std::string_view) {
                    // Logged before the early return, so that a gate that declines still leaves
                    // its trace.
                    calls.push_back("leave_on:" + std::string(mode));
                    if (!leave_on_lifts) return;
                    // The gate answers by changing the caller's snapshot in place; leaving it
                    // untouched is how it declines.
                    snapshot.band = "hold";
                    snapshot.should_pause = true;
                },
            .open_pause =
                [this](const MomentSnapshot& snapshot, std::string_view source) {
                    calls.push_back("open");
                    opened_from = snapshot;
                    opened_source = source;
                    // The record is renewed from opens on each opening. It has to exist before
                    // amend_pause can find its id, and opens itself keeps its unamended words.
                    stored = opens;
                    return opens;
                },
            .amend_pause =
                [this](std::string_view id, const std::function<void(MoneyPause&)>& change) {
                    calls.push_back("amend:" + std::string(id));
                    // An amendment before an opening, or for another id, changes nothing and
                    // returns no pause.
                    if (!stored || stored->id != id) return std::optional<MoneyPause>{};
                    change(*stored);
                    return stored;
                },
        };
    }
};

// An empty host, a blank reason and a reason that is not unwanted are each refused before the
// score is asked, so nothing is evaluated for them.
TEST(AddressUnwanted, RefusesWhatIsNotAnUnwantedLand) {
    struct Case {
        const char* host;
        const char* reason;
    };
    for (const Case& c : std::vector<Case>{
             {"", "lookalike"}, {"pay.example", "  "}, {"pay.example", "money_pattern"}}) {
        SCOPED_TRACE(std::string(c.host) + "/" + c.reason);
        AddressStandIn stand_in;
        // A pause is ready to open, so an empty result can only come from the refusal.
        stand_in.opens = MoneyPause{.id = "p1"};
        EXPECT_FALSE(
            address_unwanted(c.host, c.reason, "visit", "soft", nullptr, stand_in.sources()));
        EXPECT_TRUE(stand_in.calls.empty());
    }
}

// The prepared snapshot asks for no pause, so the gate is called between the evaluation and the
// opening. With no chain line, the hit's plain words replace the pause's own line.
TEST(AddressUnwanted, ForcesTheHoldAndOpensThePause) {
    AddressStandIn stand_in;
    stand_in.opens = MoneyPause{.id = "p1", .plain = "the pause's own line"};
    const sense::DeceptionHit hit{
        .kind = "lookalike", .domain = "pay.example", .plain = "Not the bank."};
    const auto pause = address_unwanted(" Pay.Example. ", " lookalike ", "pasted_link", "normal",
                                        &hit, stand_in.sources());
    ASSERT_TRUE(pause);
    // The log holds the cleaned host and reason: " Pay.Example. " became "pay.example" and "
    // lookalike " lost its spaces before the first call.
    EXPECT_EQ(stand_in.calls, (Strings{"evaluate:pay.example:lookalike:normal", "leave_on:normal",
                                       "open", "amend:p1"}));
    ASSERT_TRUE(stand_in.opened_from);
    EXPECT_TRUE(stand_in.opened_from->hit);
    EXPECT_EQ(stand_in.opened_from->domain, "pay.example");
    EXPECT_EQ(stand_in.opened_from->reason, "lookalike");
    ASSERT_TRUE(stand_in.opened_from->deception);
    EXPECT_EQ(stand_in.opened_from->deception->plain, "Not the bank.");
    EXPECT_EQ(stand_in.opened_source, "pasted_link");
    EXPECT_EQ(pause->plain, "Not the bank.");
    EXPECT_EQ(pause->kicker, "HANG ON");
}

// The line is taken from the chain first and from the hit only when there is no chain line. The
// kicker is written only when the opened pause has none; here the full band with the ritual gives
// the check kicker.
TEST(AddressUnwanted, TheChainLineWinsAndAKickerStays) {
    AddressStandIn stand_in;
    stand_in.evaluated.band = "full";
    stand_in.evaluated.should_pause = true;
    stand_in.evaluated.require_ritual = true;
    stand_in.evaluated.script_line = "A link, then remote control, then money.";
    stand_in.opens = MoneyPause{.id = "p1"};
    const sense::DeceptionHit hit{.kind = "clone", .plain = "A copy of the bank."};
    auto pause =
        address_unwanted("pay.example", "clone", "visit", "soft", &hit, stand_in.sources());
    ASSERT_TRUE(pause);
    // The score asked for the pause itself: no forced gate.
    EXPECT_EQ(stand_in.calls, (Strings{"evaluate:pay.example:clone:soft", "open", "amend:p1"}));
    EXPECT_EQ(pause->plain, "A link, then remote control, then money.");
    EXPECT_EQ(pause->kicker, voice::KICKER_CHECK);
    // The words reach the stored pause, not only the caller's copy.
    ASSERT_TRUE(stand_in.stored);
    EXPECT_EQ(stand_in.stored->plain, pause->plain);
    EXPECT_EQ(stand_in.stored->kicker, pause->kicker);

    // Only opens is changed: the second call copies it over the stored pause, which also clears
    // the words the first call wrote there.
    stand_in.opens->kicker = "ONLY PRACTICE";
    pause = address_unwanted("pay.example", "clone", "visit", "soft", &hit, stand_in.sources());
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->kicker, "ONLY PRACTICE");
}

// The two refusals stop at different steps. A gate that does not lift ends the call before "open",
// even with a pause ready; a pause that does not open ends it before any amendment.
TEST(AddressUnwanted, NothingWhenTheGateOrThePauseDeclines) {
    AddressStandIn gate_declines;
    gate_declines.leave_on_lifts = false;
    gate_declines.opens = MoneyPause{.id = "p1"};
    EXPECT_FALSE(address_unwanted("pay.example", "lookalike", "visit", "soft", nullptr,
                                  gate_declines.sources()));
    EXPECT_EQ(gate_declines.calls,
              (Strings{"evaluate:pay.example:lookalike:soft", "leave_on:soft"}));

    // The gate lifts by default and opens is left empty, so this call gets as far as the opening
    // and receives nothing.
    AddressStandIn pause_declines;
    EXPECT_FALSE(address_unwanted("pay.example", "lookalike", "visit", "soft", nullptr,
                                  pause_declines.sources()));
    EXPECT_EQ(pause_declines.calls.back(), "open");
}

// The real evaluation and gate run together while the pause stays recorded. This is a plain test
// without the fixture, so it sets its own probe and clock and removes the probe at the end.
TEST(AddressUnwanted, TheRealScoreHoldsALookalike) {
    use_rush_probe([] { return false; });
    test::FakeClock clock;
    AddressStandIn stand_in;
    stand_in.opens = MoneyPause{.id = "p1"};
    AddressSources sources = stand_in.sources();
    sources.evaluate = default_address_sources().evaluate;
    sources.soft_leave_on = default_address_sources().soft_leave_on;
    ASSERT_TRUE(address_unwanted("pay.example", "lookalike", "visit", "soft", nullptr, sources));
    ASSERT_TRUE(stand_in.opened_from);
    EXPECT_EQ(stand_in.opened_from->band, "hold");
    // One event means that the evaluation recorded this land itself and found nothing else in the
    // window.
    EXPECT_EQ(stand_in.opened_from->event_count, 1);
    use_rush_probe(nullptr);
}

}  // namespace
}  // namespace kiv::moment
