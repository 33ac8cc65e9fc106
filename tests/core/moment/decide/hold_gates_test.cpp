// The hold gates: band actions, the forced-hold rules in order, the forced hold itself and the
// soft leave-on gate with a Check card, an unwanted host and a deception hit.
#include "core/moment/decide/hold_gates.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/moment/score/rush_probe.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

// Each test starts with an empty window, no remote tool and a clock that stands still.
class HoldGates : public ::testing::Test {
protected:
    void SetUp() override {
        // The probe reports no remote tool, so a stack in these tests can come only from the
        // signals a test puts into its snapshot.
        use_rush_probe([] { return false; });
    }
    // The installed probe is not owned by the fixture, so it has to be taken out again or the next
    // test in this process would start with it.
    void TearDown() override { use_rush_probe(nullptr); }

    test::FakeClock clock;
};

// Sets the band and score alone. The action flags keep their defaults, so a test that needs flags
// matching the band must call sync_band_actions itself.
MomentSnapshot with_band(std::string band, int score = 50) {
    MomentSnapshot snapshot;
    snapshot.band = std::move(band);
    snapshot.score = score;
    return snapshot;
}

// The single signal "remote+money" is enough for signals_stacked to answer true, so no events have
// to be recorded to get a stacked moment.
MomentSnapshot stacked() {
    MomentSnapshot snapshot;
    snapshot.signals = {"remote+money"};
    return snapshot;
}

// The two "hold" rows form a pair: both pause, but the ritual comes out false or true exactly as
// it went in. "full" asks for the ritual by itself, even when none was set before.
TEST_F(HoldGates, BandActionsFollowTheBandAndARitualStays) {
    const struct {
        const char* band;
        bool ritual_before;
        bool pause, whisper, ritual;
    } cases[] = {
        {"quiet", false, false, false, false},  {"", false, false, false, false},
        {"whisper", false, false, true, false}, {"hold", false, true, false, false},
        {"hold", true, true, false, true},      {"full", false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.band) + (c.ritual_before ? " ritual" : ""));
        MomentSnapshot snapshot = with_band(c.band);
        if (c.ritual_before) snapshot.require_ritual = true;
        sync_band_actions(snapshot);
        EXPECT_EQ(snapshot.should_pause, c.pause);
        // Blocking has no column of its own because it must equal pausing for every band.
        EXPECT_EQ(snapshot.should_block, c.pause);
        EXPECT_EQ(snapshot.should_whisper, c.whisper);
        EXPECT_EQ(snapshot.require_ritual, c.ritual);
    }
}

// The rows mostly come in pairs that change one input. With reason "fresh" and the weak finding,
// for instance, the unstacked row is let go and the stacked row is held, so the stack alone
// decides.
TEST_F(HoldGates, TheForcedHoldRulesHoldUnwantedReasonsCardsAndStackedLures) {
    const check::CheckCard fake{.verdict = check::CheckVerdict::likely_fake};
    // This card and the next share the verdict caution and differ in their signal. "gift" gets the
    // moment held and "slow_page" does not, so caution alone is no ground for a hold.
    const check::CheckCard cautious_gift{.verdict = check::CheckVerdict::caution,
                                         .signals = {"gift"}};
    const check::CheckCard cautious_plain{.verdict = check::CheckVerdict::caution,
                                          .signals = {"slow_page"}};
    // As strong as the clone finding below, yet paired with a sketchy money reason it does not
    // hold an unstacked moment, while the clone holds one whose reason is "fresh".
    const sense::DeceptionHit money_deception{.kind = "deception", .strength = "strong"};
    const sense::DeceptionHit weak_fresh{.kind = "fresh", .strength = "weak"};
    const sense::DeceptionHit strong_clone{.kind = "clone", .strength = "strong"};
    const sense::DeceptionHit shortener{.kind = "shortener"};

    // The expected result stands last, so each row has to spell out the stack, the card and the
    // finding before it.
    struct Case {
        const char* name;
        std::string reason;
        bool stacked = false;
        const check::CheckCard* card = nullptr;
        const sense::DeceptionHit* hit = nullptr;
        bool held;
    };
    const std::vector<Case> cases = {
        {"unwanted in any case", "Lookalike", false, nullptr, nullptr, true},
        {"strong finding", "fresh", false, nullptr, &strong_clone, true},
        {"likely fake card", "money_pattern", false, &fake, nullptr, true},
        {"cautious card with a strong signal", "gift", false, &cautious_gift, nullptr, true},
        {"cautious card without one", "gift", false, &cautious_plain, nullptr, false},
        {"fresh alone", "fresh", false, nullptr, &weak_fresh, false},
        {"fresh stacked", "fresh", true, nullptr, &weak_fresh, true},
        {"shortener alone", "shortener", false, nullptr, &shortener, false},
        {"shortener stacked", "shortener", true, nullptr, &shortener, true},
        {"remote alone", "remote_access", false, nullptr, nullptr, false},
        {"remote stacked", "remote_access", true, nullptr, nullptr, true},
        {"money pattern alone", "money_pattern", false, nullptr, nullptr, false},
        {"money pattern stacked", "money_pattern", true, nullptr, nullptr, true},
        // The money exception keeps a sketchy money host with a page scam off the first rule.
        {"sketchy alone", "sketchy_money:cardcash.com", false, nullptr, &money_deception, false},
        {"sketchy stacked", "sketchy_money:cardcash.com", true, nullptr, &money_deception, true},
        {"gift stacked is no lure", "gift", true, nullptr, nullptr, false},
        {"no reason", "", true, nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MomentSnapshot snapshot = c.stacked ? stacked() : MomentSnapshot{};
        // Checks the row's premise first: if this fails, the stack test is at fault and not the
        // hold rule below.
        EXPECT_EQ(signals_stacked(snapshot), c.stacked);
        // The evidence carries plain pointers, and null stands for no card or no finding. The
        // objects they point to are locals of the test, which outlive the loop.
        EXPECT_EQ(should_force_hold(c.reason, snapshot, {.legit = c.card, .deception = c.hit}),
                  c.held);
    }
}

// The default snapshot has no signals and no card or finding is passed, so the word of the reason
// must suffice. Compare "shortener", which needs a stack in the table above, with
// "shortener_cloaked", which is held here without one.
TEST_F(HoldGates, BankCloakedLinkAndNameTrickReasonsAreHeldUnstacked) {
    for (const char* reason :
         {"bank_during_remote", "bank_during_rush", "shortener_cloaked", "short_hide", "punycode",
          "ip_literal", "lookalike", "clone", "email_scam", "email_site", "deception"}) {
        SCOPED_TRACE(reason);
        EXPECT_TRUE(should_force_hold(reason, MomentSnapshot{}));
    }
}

// The held band depends on the reason and on the band before it: a lookalike lifts "whisper" to
// "hold" but leaves "full" where it is, while a bank during a remote session goes to "full" from
// "whisper" and from "hold".
TEST_F(HoldGates, AForcedHoldPausesAndAsksTheRitualWithoutTouchingTheScore) {
    const struct {
        const char* band;
        const char* reason;
        const char* held_band;
    } cases[] = {
        {"whisper", "bank_during_remote", "full"}, {"whisper", "lookalike", "hold"},
        {"quiet", "bank_during_rush", "hold"},     {"full", "lookalike", "full"},
        {"hold", "bank_during_remote", "full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.band) + " " + c.reason);
        MomentSnapshot snapshot = with_band(c.band, 12);
        // Switched on beforehand so that the false expected below proves the hold clears a
        // whisper, rather than finding it already off.
        snapshot.should_whisper = true;
        apply_forced_hold(snapshot, c.reason);
        EXPECT_EQ(snapshot.band, c.held_band);
        EXPECT_EQ(snapshot.score, 12);
        EXPECT_EQ(snapshot.should_pause, true);
        EXPECT_EQ(snapshot.should_block, true);
        EXPECT_EQ(snapshot.should_whisper, false);
        EXPECT_EQ(snapshot.require_ritual, true);
    }
}

// Both calls use the same snapshot. The first must leave it quiet, so that the second starts from
// the same state and the change can be put down to the card.
TEST_F(HoldGates, AnElevatingCardLiftsAQuietMomentToTheHoldFloor) {
    MomentSnapshot snapshot = with_band("quiet", 10);
    snapshot.domain = "shop.example";
    const check::CheckCard plain{.verdict = check::CheckVerdict::caution, .signals = {"slow_page"}};
    apply_soft_leave_on(snapshot, "normal", "money_pattern", {.legit = &plain});
    EXPECT_EQ(snapshot.band, "quiet") << "a card that does not elevate forces nothing";

    // The verdict is caution, as on the plain card, so the signal makes the difference. It counts
    // although a value follows the colon.
    const check::CheckCard cautious{.verdict = check::CheckVerdict::caution,
                                    .signals = {"brand_mismatch:PayPal"}};
    apply_soft_leave_on(snapshot, "normal", "money_pattern", {.legit = &cautious});
    EXPECT_EQ(snapshot.band, "hold");
    // The score rises from 10 to the hold threshold. apply_forced_hold alone leaves the score as
    // it was, so the lift belongs to the soft gate.
    EXPECT_EQ(snapshot.score, snapshot.thresholds.hold);
    EXPECT_TRUE(snapshot.unwanted_land);
    EXPECT_EQ(snapshot.should_pause, true);
}

// Each block supplies one cause for the hold and keeps the other inputs too weak to force it, all
// in soft mode.
TEST_F(HoldGates, TheGateForcesForUnwantedHostsReasonsAndFindings) {
    MomentSnapshot unwanted_host = with_band("quiet", 10);
    // The listed entry is the parent name, so the match has to cover subdomains. The reason passed
    // below, "money_pattern", holds nothing without a stack, which leaves the host as the cause.
    unwanted_host.domain = "cdn.evil.example";
    unwanted_host.unwanted_hosts = {"evil.example"};
    apply_soft_leave_on(unwanted_host, "soft", "money_pattern");
    EXPECT_EQ(unwanted_host.band, "hold");

    MomentSnapshot own_reason = with_band("quiet", 10);
    own_reason.reason = "lookalike";
    apply_soft_leave_on(own_reason, "soft");
    EXPECT_EQ(own_reason.band, "hold") << "an empty reason takes the snapshot's";

    // "fresh" without a stack is not held by itself, so the strong clone finding has to lift this
    // moment from "whisper".
    MomentSnapshot strong_finding = with_band("whisper", 45);
    const sense::DeceptionHit clone{.kind = "clone", .strength = "strong"};
    apply_soft_leave_on(strong_finding, "soft", "fresh", {.deception = &clone});
    EXPECT_EQ(strong_finding.band, "hold");
    EXPECT_EQ(strong_finding.should_block, true);
}

// Demotion needs both the soft mode and the lack of a stack. The soft unstacked row drops from
// "hold" to "whisper"; the stacked row stays, since a stacked money pattern is one of the forced
// holds.
TEST_F(HoldGates, SoftModeDemotesAnUnstackedHoldWithoutAStrongReason) {
    const struct {
        const char* mode;
        bool stack;
        const char* band;
    } cases[] = {{"soft", false, "whisper"}, {"normal", false, "hold"}, {"soft", true, "hold"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.stack ? " stacked" : ""));
        MomentSnapshot snapshot = c.stack ? stacked() : MomentSnapshot{};
        snapshot.band = "hold";
        snapshot.score = 70;
        // Brings the action flags in line with the band set by hand, so the gate starts from a
        // consistent hold.
        sync_band_actions(snapshot);
        apply_soft_leave_on(snapshot, c.mode, "money_pattern");
        EXPECT_EQ(snapshot.band, c.band);
        // The marker must be set in the demoted row and stay off where the band remained at
        // "hold".
        EXPECT_EQ(snapshot.soft_demoted, std::string(c.band) == "whisper");
    }
}

}  // namespace
}  // namespace kiv::moment
