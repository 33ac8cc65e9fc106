// The host evaluation end to end: the money lists with and without a rush or a remote tool, a
// shortener followed to its land or hidden, the cool allowance, the trap spike, deception over
// money, the fusion's last word, the script repeat, the Check's card, and the split between the
// part that never fetches and the part that may.
#include "core/moment/decide/host_evaluation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/moment/score/rush_probe.h"
#include "core/trackers/verdict/money_trust.h"
#include "core/voice/kiv_voice_lines.h"
#include "support/fake_body_sources.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

using Strings = std::vector<std::string>;

// Each test starts with an empty window, no remote tool, a clock that stands still and no
// collaborator that reaches the network.
class HostEvaluation : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda reads the flag when it is called, but the probe's answer is kept for a while,
        // so changing remote_live alone may go unnoticed. Tests use switch_remote_tool_on instead.
        use_rush_probe([this] { return remote_live; });
        body.look = MomentLook{};  // the body's moment look stays quiet whatever the snapshot
    }
    // The probe's lambda captures this fixture, so it must be removed before the fixture is
    // destroyed, or a later call would read a dead object.
    void TearDown() override { use_rush_probe(nullptr); }

    // Builds a new set of collaborators on each call, with lambdas that write what they were asked
    // into the fixture. The verdict and deception are looked at here to choose which lambdas to
    // install, so a test must set them before it evaluates. The set points into the fixture and
    // must not outlive it.
    HostEvaluationSources sources() {
        HostEvaluationSources s;
        // One fixed answer for every host, so a test can recognise the address and wire text again
        // in the block handed to the body look.
        s.dns_glance = [this](std::string_view host) {
            glanced.emplace_back(host);
            return trackers::dns_look::DnsLook{.ip = "203.0.113.7", .dns_wire = "wire"};
        };
        s.body = &body;
        s.latest_short_link = [this](std::string_view) { return remembered_link; };
        s.follow_short_link = [this](std::string_view link) {
            followed.emplace_back(link);
            return expansion;
        };
        // Host and request are recorded before the possible throw, so a check that fails still
        // shows up as asked.
        s.check = [this](std::string_view host, const check::CheckRequest& request) {
            checked.emplace_back(host);
            check_requests.push_back(request);
            if (check_fails) throw std::runtime_error("check down");
            return card;
        };
        s.host_eased = [](std::string_view) { return false; };
        // Either way the ask is recorded. A set verdict replaces the fusion's answer, and without
        // one the ask goes on to the real resolve.
        if (verdict) {
            s.decide = [this](const tissue::DecideAsk& ask) {
                asks.push_back(ask);
                return *verdict;
            };
        } else {
            s.decide = [this](const tissue::DecideAsk& ask) {
                asks.push_back(ask);
                return resolve(ask);
            };
        }
        // Left unset when the test supplies no match, so that the real site guard judges the host
        // name.
        if (deception) s.match_deception = [this](std::string_view) { return *deception; };
        return s;
    }

    // Runs the whole operation, fetching part included, in soft mode and without the Check unless
    // told otherwise.
    MomentSnapshot evaluate(std::string_view host, bool check_legit = false,
                            std::string_view mode = "soft") {
        Result<MomentSnapshot> result = evaluate_hostname(host, mode, check_legit, sources());
        EXPECT_TRUE(result.ok()) << result.status.text();
        EXPECT_TRUE(result.value.body) << "every result carries its body record";
        return result.value;
    }

    // Runs only the part that does not fetch. Its result holds either a finished snapshot or a
    // fetch step, and the inequality below fails if both or neither are present.
    PureEvaluation pure(std::string_view host, bool check_legit) {
        Result<PureEvaluation> result = evaluate_pure(host, "soft", check_legit, sources());
        EXPECT_TRUE(result.ok()) << result.status.text();
        EXPECT_NE(result.value.snapshot.has_value(), result.value.fetch.has_value());
        return result.value;
    }

    // Takes up the step that pure returned. The sources are built anew, so a card or expansion set
    // between the two calls is the one used.
    MomentSnapshot finish(const FetchStep& step) {
        Result<MomentSnapshot> result = finish_with_fetch(step, sources());
        EXPECT_TRUE(result.ok()) << result.status.text();
        return result.value;
    }

    // A lure and a money sign of other hosts: a rush stack without a remote tool.
    void stack_a_rush() {
        // Two signs from two hosts that no test evaluates, so the stack does not come from the
        // host under test. The ASSERT below leaves just this helper when it fails, and the calling
        // test would still go on.
        record_signal("host", "lure.example", "lookalike", "deception");
        record_signal("host", "cards.example", "gift");
        ASSERT_TRUE(rush_stack_active());
    }

    void switch_remote_tool_on() {
        remote_live = true;
        use_rush_probe([this] { return remote_live; });  // forgets the kept answer
    }

    // The decision is given as its word. Whether the trap is backed matters as much as the
    // decision: a "check" makes a hit when backed and none when unbacked.
    static sense::TrapResult trap_of(std::string decision, bool backed, Strings reasons = {}) {
        sense::TrapResult trap;
        trap.decision = tissue::decision_from_text(decision).value();
        trap.backed = backed;
        trap.reasons = std::move(reasons);
        return trap;
    }

    test::FakeClock clock;
    bool remote_live = false;
    test::FakeBodySources body;  // calm; its trap says what the test sets
    std::string remembered_link;
    sense::FollowedShortLink expansion;
    std::optional<check::CheckCard> card;
    bool check_fails = false;
    std::optional<tissue::DecideVerdict> verdict;  // none: the real fusion
    std::optional<DeceptionMatch> deception;       // none: the real site guard
    // These records grow over all evaluations in a test. A test that counts them after an earlier
    // evaluation has to clear them first.
    Strings glanced;
    Strings followed;
    Strings checked;
    std::vector<check::CheckRequest> check_requests;
    std::vector<tissue::DecideAsk> asks;
};

// The flags are compared with false and the band with "quiet", so a no-hit result must carry these
// calm values explicitly. The domain is passed separately because it may differ in spelling from
// the name that was looked up.
void expect_no_hit(const MomentSnapshot& snapshot, const std::string& domain) {
    EXPECT_FALSE(snapshot.hit);
    EXPECT_EQ(snapshot.reason, std::nullopt);
    EXPECT_EQ(snapshot.domain, domain);
    EXPECT_EQ(snapshot.band, "quiet");
    EXPECT_EQ(snapshot.score, 0);
    EXPECT_EQ(snapshot.should_pause, false);
    EXPECT_EQ(snapshot.should_whisper, false);
    EXPECT_EQ(snapshot.should_block, false);
}

TEST_F(HostEvaluation, ASkipListedBankPassesAndTheBodyLookReadsTheLastDnsAnswer) {
    const MomentSnapshot snapshot = evaluate("WWW.Chase.com.");
    expect_no_hit(snapshot, "WWW.Chase.com.");  // the early result keeps the name as passed
    // The lookup gets the name in lower case and without its trailing dot, while the result above
    // keeps both. The single entry also shows that the host is looked up once.
    EXPECT_EQ(glanced, Strings{"www.chase.com"});
    ASSERT_EQ(body.blocks.size(), 1u);
    EXPECT_EQ(body.blocks[0].host, "www.chase.com");
    EXPECT_EQ(body.blocks[0].source, "dns");
    EXPECT_EQ(body.blocks[0].ip, "203.0.113.7");
    EXPECT_EQ(body.blocks[0].dns_wire, "wire");
    EXPECT_EQ(snapshot.body->host, "www.chase.com");
    // In the served form the body record is present, but the verdict key is left out altogether,
    // not written as null, because the fusion was not asked.
    const Json served = snapshot.to_json();
    EXPECT_TRUE(served.contains("body"));
    EXPECT_FALSE(served.contains("verdict"));
}

// The same bank passes without a hit when the window is calm. The stack recorded first is what
// turns it into a reason to pause.
TEST_F(HostEvaluation, ABankHitsWhileARushIsStacked) {
    stack_a_rush();
    const MomentSnapshot snapshot = evaluate("chase.com");
    EXPECT_TRUE(snapshot.hit);
    EXPECT_EQ(snapshot.reason, "bank_during_rush");
    EXPECT_EQ(snapshot.domain, "chase.com");
    EXPECT_EQ(snapshot.should_pause, true);
    EXPECT_EQ(snapshot.should_block, true);
    ASSERT_TRUE(snapshot.verdict);
    // No verdict was set, so this answer comes from the real fusion.
    EXPECT_EQ(snapshot.verdict->decision, tissue::Decision::check);
}

// No signal is recorded beforehand: the running tool is enough. It also gives the reason its own
// name, and that reason leads to "full" with the ritual.
TEST_F(HostEvaluation, ABankHitsAsRemoteWhileARemoteToolRuns) {
    switch_remote_tool_on();
    const MomentSnapshot snapshot = evaluate("chase.com");
    EXPECT_EQ(snapshot.reason, "bank_during_remote");
    EXPECT_EQ(snapshot.band, "full");
    EXPECT_EQ(snapshot.require_ritual, true);
    EXPECT_EQ(snapshot.should_pause, true);
}

TEST_F(HostEvaluation, ASketchyMoneyHostNamesItsEntry) {
    const MomentSnapshot snapshot = evaluate("sell.cardcash.com");
    EXPECT_TRUE(snapshot.hit);
    // The reason names the list entry that matched, here the parent name, while the domain keeps
    // the full subdomain that was evaluated.
    EXPECT_EQ(snapshot.reason, "sketchy_money:cardcash.com");
    EXPECT_EQ(snapshot.domain, "sell.cardcash.com");
    EXPECT_GT(snapshot.score, 0);
    EXPECT_TRUE(snapshot.verdict);
}

TEST_F(HostEvaluation, AHostOnNoListGivesTheNoHitResult) {
    expect_no_hit(evaluate("quiet.example"), "quiet.example");
    EXPECT_TRUE(asks.empty()) << "no fusion without a hit";
}

TEST_F(HostEvaluation, AShortenerWithARememberedLinkIsJudgedByItsLand) {
    remembered_link = "https://bit.ly/abc123";
    // The start is the shortener and the final host is on the sketchy money list, so a result with
    // the money reason can only have come from judging the land.
    expansion = {.ok = true,
                 .start_host = "bit.ly",
                 .final_host = "sell.cardcash.com",
                 .destination = "sell.cardcash.com"};

    // The pure part stops before the fetch and says what to follow.
    const PureEvaluation first = pure("bit.ly", false);
    // Must stop the test on failure, since the lines below dereference the step.
    ASSERT_TRUE(first.fetch);
    EXPECT_EQ(first.fetch->kind, FetchStep::Kind::follow_short_link);
    EXPECT_EQ(first.fetch->link, "https://bit.ly/abc123");
    EXPECT_TRUE(followed.empty());

    const MomentSnapshot landed = finish(*first.fetch);
    EXPECT_EQ(followed, Strings{"https://bit.ly/abc123"});
    EXPECT_EQ(landed.domain, "sell.cardcash.com");
    EXPECT_EQ(landed.reason, "sketchy_money:cardcash.com");
    // The body record must describe the land too; one left over from the shortener would not match
    // the domain of the result.
    EXPECT_EQ(landed.body->host, "sell.cardcash.com");

    // The whole operation does the same in one call.
    EXPECT_EQ(evaluate("bit.ly").domain, "sell.cardcash.com");
}

TEST_F(HostEvaluation, AShortLinkThatKeepsItsLandIsCloaked) {
    remembered_link = "https://bit.ly/abc123";
    // ok is not set, and the error word picks the outcome: "cloaked" gives "shortener_cloaked",
    // while another failure gives "short_hide".
    expansion = {.start_host = "bit.ly", .error = "cloaked"};
    const MomentSnapshot snapshot = evaluate("bit.ly");
    EXPECT_TRUE(snapshot.hit);
    EXPECT_EQ(snapshot.reason, "shortener_cloaked");
    EXPECT_EQ(snapshot.domain, "bit.ly");
    ASSERT_TRUE(snapshot.deception);
    EXPECT_EQ(snapshot.deception->kind, "shortener_cloaked");
    EXPECT_EQ(snapshot.deception->strength, "strong");
    // The failed expansion travels inside the finding, so its error can still be read from the
    // result.
    ASSERT_TRUE(snapshot.deception->short_link);
    EXPECT_EQ(snapshot.deception->short_link->error, "cloaked");
    EXPECT_EQ(snapshot.should_pause, true) << "an unwanted reason holds";
    EXPECT_TRUE(std::find(snapshot.rails.begin(), snapshot.rails.end(), "shortener") !=
                snapshot.rails.end());
}

TEST_F(HostEvaluation, AShortLinkWithNoLandToFollowHidesIt) {
    // {remembered link, its expansion's error}: no link, a failure that is no cloak, a throw.
    const struct {
        const char* link;
        const char* error;
    } cases[] = {{"", ""}, {"https://bit.ly/abc123", "too_many_hops"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link + std::string(" ") + c.error);
        remembered_link = c.link;
        // Built anew for each row, so nothing from the row before stays in it. For the row without
        // a link there is nothing to follow, and the link counts as hidden all the same.
        expansion = {.start_host = "bit.ly", .error = c.error};
        const MomentSnapshot snapshot = evaluate("bit.ly");
        EXPECT_EQ(snapshot.reason, "short_hide");
        EXPECT_EQ(snapshot.script_line, std::string(voice::SHORT_HIDE_LINE));
        ASSERT_TRUE(snapshot.deception);
        EXPECT_EQ(snapshot.deception->kind, "short_hide");
        EXPECT_EQ(snapshot.deception->strength, "strong");
        EXPECT_EQ(snapshot.should_pause, true);
    }
}

// An exception from the follower must not fail the evaluation. It is turned into the same
// "short_hide" reason as a follow that reports an error, and the result stays ok.
TEST_F(HostEvaluation, AFailingShortLinkFollowHidesTheLink) {
    remembered_link = "https://bit.ly/abc123";
    HostEvaluationSources s = sources();
    s.follow_short_link = [](std::string_view) -> sense::FollowedShortLink {
        throw std::runtime_error("no network");
    };
    const Result<MomentSnapshot> result = evaluate_hostname("bit.ly", "soft", false, s);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value.reason, "short_hide");
}

TEST_F(HostEvaluation, ACoolAllowedHostGoesOnUnlessARushOrANameTrick) {
    // Without this grant the host would be a sketchy money hit, as an earlier test shows. With it
    // the result is no hit but still says why, through the reason "cool_allow".
    ASSERT_TRUE(trackers::grant_cool_allow("sell.cardcash.com"));
    const MomentSnapshot cool = evaluate("sell.cardcash.com");
    EXPECT_FALSE(cool.hit);
    EXPECT_EQ(cool.reason, "cool_allow");
    EXPECT_EQ(cool.score, 0);
    EXPECT_EQ(cool.band, "quiet");
    EXPECT_EQ(cool.should_pause, false);

    // The grant itself succeeds for a punycode name, but the name trick is still reported when the
    // host is evaluated.
    ASSERT_TRUE(trackers::grant_cool_allow("xn--pypal-4ve.com"));
    EXPECT_EQ(evaluate("xn--pypal-4ve.com").reason, "punycode");

    ASSERT_TRUE(trackers::grant_cool_allow("chase.com"));
    // The rush is stacked only now because the first case needs a calm moment for its allowance to
    // count. From here the bank's own grant no longer lets it pass.
    stack_a_rush();
    EXPECT_EQ(evaluate("chase.com").reason, "bank_during_rush");
}

// Three traps, each on its own host: a backed starve gives no hit, an unbacked check gives none
// either, and a backed check gives a hit with the reason "trap".
TEST_F(HostEvaluation, ATrapSpikeAloneHitsOnlyOnCheckOrAtHold) {
    body.trap = trap_of("starve", true, {"cname_hide"});
    const MomentSnapshot starved = evaluate("cdn.quiet.example");
    expect_no_hit(starved, "cdn.quiet.example");
    // A trap that causes no hit is still reported, so its presence in a result must not be read as
    // a hit.
    ASSERT_TRUE(starved.trap) << "the body look's trap joins the result";
    EXPECT_EQ(starved.trap->decision, tissue::Decision::starve);

    body.trap = trap_of("check", false, {"odd_route"});
    expect_no_hit(evaluate("unbacked.quiet.example"), "unbacked.quiet.example");

    body.trap = trap_of("check", true, {"odd_route"});
    const MomentSnapshot checked = evaluate("odd.quiet.example");
    EXPECT_TRUE(checked.hit);
    EXPECT_EQ(checked.reason, "trap");
    ASSERT_TRUE(checked.trap);
    EXPECT_EQ(checked.trap->decision, tissue::Decision::check);
}

// The intents come from two places, the trap itself and its look. "gift" twice plus "remote_help"
// makes two events on the rails "gift" and "remote", so the repeated intent counts once. They are
// recorded although the walk gives no hit.
TEST_F(HostEvaluation, TheTrapsIntentsAreRecordedOnTheirRails) {
    sense::TrapResult trap = trap_of("walk", false);
    trap.intents = {"gift", "gift"};
    trap.look.intents = {"remote_help"};
    body.trap = trap;
    expect_no_hit(evaluate("shop.quiet.example"), "shop.quiet.example");
    // The host's own result is quiet, so the recorded intents have to be read from the window
    // through a separate computation.
    const MomentSnapshot score = compute_score();
    EXPECT_EQ(score.rails, (Strings{"gift", "remote"}));
    EXPECT_EQ(score.event_count, 2);
}

TEST_F(HostEvaluation, ANameTrickOutranksMoneyButPlainDeceptionKeepsTheMoneyReason) {
    // A sketchy money word under a punycode label.
    EXPECT_EQ(evaluate("giftcard.xn--pypal-4ve.com").reason, "punycode");

    cool_events();  // the punycode money moment stacked a rush
    ASSERT_FALSE(rush_stack_active());
    // Drops the ask of the punycode evaluation, so that the count and the index used below refer
    // to the next one.
    asks.clear();
    // Replaces the site guard's answer with a strong, hard match whose kind is plain deception.
    // Even so the money reason stays, and the finding is attached to the result beside it.
    deception = DeceptionMatch{
        .host = "sell.cardcash.com",
        .hard = true,
        .kind = "deception",
        .hit = sense::DeceptionHit{
            .kind = "deception", .domain = "sell.cardcash.com", .strength = "strong"}};
    const MomentSnapshot snapshot = evaluate("sell.cardcash.com");
    EXPECT_EQ(snapshot.reason, "sketchy_money:cardcash.com");
    ASSERT_TRUE(snapshot.deception);
    EXPECT_EQ(snapshot.deception->kind, "deception");
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(std::count(asks[0].danger_facts.begin(), asks[0].danger_facts.end(), "deception"), 0)
        << "an unstacked sketchy moment leaves a plain deception out of the facts";
}

// A weak fresh name gives a reason, a score and a whisper while hit stays false. Callers cannot
// take a reason or a whisper as a sign of a hit.
TEST_F(HostEvaluation, AFreshNameBelowHoldOnlyWhispers) {
    deception = DeceptionMatch{.host = "win-prize-4u.top",
                               .kind = "fresh",
                               .hit = sense::DeceptionHit{.kind = "fresh", .strength = "weak"}};
    const MomentSnapshot snapshot = evaluate("win-prize-4u.top");
    EXPECT_FALSE(snapshot.hit);
    EXPECT_EQ(snapshot.reason, "fresh");
    EXPECT_EQ(snapshot.should_whisper, true);
    EXPECT_EQ(snapshot.should_pause, false);
    EXPECT_GT(snapshot.score, 0);
    // Compares with a computation over the window after the evaluation, so the band must be the
    // one the recorded signals give.
    EXPECT_EQ(snapshot.band, compute_score().band);
    ASSERT_TRUE(snapshot.deception);
    EXPECT_FALSE(snapshot.signals.empty());
}

TEST_F(HostEvaluation, TheFusionAsksWithTheMomentsFactsAndItsWalkWhispersAnUnstackedHold) {
    body.trap = trap_of("walk", false, {"odd_route", "download"});
    // A default verdict already means walk, as the decision checked further down confirms.
    tissue::DecideVerdict walk;
    verdict = walk;
    // Strict mode: no soft gate demotes the hold before the fusion sees it.
    const MomentSnapshot snapshot = evaluate("sell.cardcash.com", false, "strict");
    ASSERT_EQ(asks.size(), 1u);
    const tissue::DecideAsk& ask = asks[0];
    // The order of the facts matters here: the moment's reason comes first and the last of the
    // trap's reasons comes at the end.
    EXPECT_EQ(ask.danger_facts.front(), "sketchy_money:cardcash.com");
    EXPECT_EQ(ask.danger_facts.back(), "download");
    EXPECT_TRUE(ask.junk) << "\"ad\" is found inside \"download\"";
    EXPECT_TRUE(ask.openings.junk);
    EXPECT_FALSE(ask.stack);
    // The ask shows the moment before the verdict, when it should still pause. The snapshot
    // checked below shows it after the walk has turned the hold into a whisper.
    EXPECT_TRUE(ask.force_ripple) << "the moment should pause";
    EXPECT_FALSE(ask.known_ok);

    ASSERT_TRUE(snapshot.verdict);
    EXPECT_EQ(snapshot.verdict->decision, tissue::Decision::walk);
    EXPECT_EQ(snapshot.band, "whisper");
    EXPECT_EQ(snapshot.should_pause, false);
    EXPECT_EQ(snapshot.should_block, false);
    EXPECT_EQ(snapshot.should_whisper, true);
}

// The two verdicts differ in reach: a walk does not lift the pause of an unwanted reason, but a
// starve clears both pause and block even for a punycode name.
TEST_F(HostEvaluation, AWalkLeavesAnUnwantedReasonAndAStarveClearsThePause) {
    tissue::DecideVerdict walk;
    verdict = walk;
    const MomentSnapshot punycode = evaluate("xn--pypal-4ve.com");
    EXPECT_EQ(punycode.should_pause, true) << "a walk changes nothing for an unwanted reason";

    tissue::DecideVerdict starve;
    tissue::set_decision(starve, tissue::Decision::starve);
    // Takes effect because evaluate builds its sources after this line; a set built earlier would
    // still ask the fixture, but the choice to replace the fusion is made at building time.
    verdict = starve;
    const MomentSnapshot starved = evaluate("giftcard.xn--pypal-4ve.com");
    EXPECT_EQ(starved.should_pause, false);
    EXPECT_EQ(starved.should_block, false);
}

// The remote tool makes the moment stacked, so the sketchy host is held and gets a script. The
// second evaluation words the same script again, which is what earns the bonus.
TEST_F(HostEvaluation, AStackedPauseWordedAgainEarnsTheRepeatBonus) {
    switch_remote_tool_on();
    const MomentSnapshot first = evaluate("sell.cardcash.com");
    EXPECT_EQ(first.should_pause, true) << "a sketchy host in a stacked moment is held";
    ASSERT_TRUE(first.script_id);
    EXPECT_FALSE(first.script_repeat);
    // Leaves room for the whole bonus under the cap of 100. Without it the exact sum expected
    // below could be cut short.
    ASSERT_LE(first.score, 100 - SCRIPT_REPEAT_BONUS);

    // The host's sign is a duplicate within 45 s, so only the bonus moves the score.
    const MomentSnapshot again = evaluate("sell.cardcash.com");
    EXPECT_EQ(again.script_id, first.script_id);
    EXPECT_TRUE(again.script_repeat);
    EXPECT_EQ(again.score, first.score + SCRIPT_REPEAT_BONUS);
    EXPECT_EQ(again.band, first.band) << "the band is not derived again";
}

TEST_F(HostEvaluation, TheRepeatBonusKeepsTheScoreWithin100) {
    stack_a_rush();
    // A further sign on top of the stacked rush, to bring the first score close enough to 100 for
    // the cap to matter.
    record_signal("host", "wire.example", "wire");
    const MomentSnapshot first = evaluate("chase.com");
    // The opposite premise to the test before: the first score plus the bonus must exceed 100, or
    // reaching exactly 100 would not prove that a cap is applied.
    ASSERT_GT(first.score, 100 - SCRIPT_REPEAT_BONUS);
    const MomentSnapshot again = evaluate("chase.com");
    EXPECT_TRUE(again.script_repeat);
    EXPECT_EQ(again.score, 100);
}

TEST_F(HostEvaluation, TheCheckRunsOnlyInTheFetchingPartOfAHit) {
    card = check::CheckCard{.verdict = check::CheckVerdict::unknown};
    // Asking for the Check is not enough by itself. A host without a hit is finished in the part
    // that does not fetch.
    EXPECT_TRUE(pure("quiet.example", true).snapshot) << "no hit, nothing to check";

    const PureEvaluation unchecked = pure("sell.cardcash.com", false);
    ASSERT_TRUE(unchecked.snapshot);
    // When no Check was asked for, the key is absent from the served form. A Check that was asked
    // for and gave nothing leaves the key with null instead.
    EXPECT_FALSE(unchecked.snapshot->to_json().contains("legit"));

    const PureEvaluation scored = pure("sell.cardcash.com", true);
    ASSERT_TRUE(scored.fetch);
    EXPECT_EQ(scored.fetch->kind, FetchStep::Kind::check);
    EXPECT_EQ(scored.fetch->reason, "sketchy_money:cardcash.com");
    // The step is ready but the Check has not been called. That call belongs to finish.
    EXPECT_TRUE(checked.empty());

    const MomentSnapshot snapshot = finish(*scored.fetch);
    EXPECT_EQ(checked, Strings{"sell.cardcash.com"});
    EXPECT_EQ(check_requests[0].reason, "sketchy_money:cardcash.com");
    // The request gets the signals of the snapshot carried in the step, so the Check sees what the
    // pure part had found.
    EXPECT_EQ(check_requests[0].signals, scored.fetch->snapshot.signals);
    ASSERT_TRUE(snapshot.legit);
    const Json served = snapshot.to_json();
    EXPECT_EQ(served["legit"]["verdict"], "unknown");
    // The same card is served under both keys, so a change to one has to be made to the other.
    EXPECT_EQ(served["kiv_check"], served["legit"]);
}

TEST_F(HostEvaluation, ACheckThatFailsOrGivesNoCardLeavesBothKeysNull) {
    // The first round throws and the second returns no card. Both must keep the hit and end with
    // the same two null keys.
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails);
        check_fails = fails;
        card.reset();
        const MomentSnapshot snapshot = evaluate("sell.cardcash.com", true);
        EXPECT_TRUE(snapshot.hit);
        EXPECT_FALSE(snapshot.legit);
        const Json served = snapshot.to_json();
        EXPECT_TRUE(served.contains("legit") && served["legit"].is_null());
        EXPECT_TRUE(served.contains("kiv_check") && served["kiv_check"].is_null());
    }
}

TEST_F(HostEvaluation, ANegativeDeltaMovesTheScoreOnlyOutsideARush) {
    // A likely legitimate card lowers a calm score by exactly 8. During a rush the same card
    // leaves the score as the pure part had it.
    card = check::CheckCard{.verdict = check::CheckVerdict::likely_legit, .score_delta = -8};
    const PureEvaluation calm = pure("sell.cardcash.com", true);
    ASSERT_TRUE(calm.fetch);
    EXPECT_EQ(finish(*calm.fetch).score, calm.fetch->snapshot.score - 8);

    // Empties the window, so that the signs of the calm evaluation do not count in the rushed one.
    cool_events();
    switch_remote_tool_on();
    const PureEvaluation rushed = pure("sell.cardcash.com", true);
    ASSERT_TRUE(rushed.fetch);
    EXPECT_EQ(finish(*rushed.fetch).score, rushed.fetch->snapshot.score);
}

// The card carries both a delta of 28 and redirect signals. The redirect is recorded as an event
// and the score computed again from the window, which replaces adding the delta.
TEST_F(HostEvaluation, ARedirectSignalOfTheCardRecomputesTheScore) {
    card =
        check::CheckCard{.verdict = check::CheckVerdict::unknown,
                         .score_delta = 28,
                         .signals = {"kit_face", "redirect_chain:3", "redirect_escape:x.example"}};
    const PureEvaluation scored = pure("sell.cardcash.com", true);
    ASSERT_TRUE(scored.fetch);
    const MomentSnapshot snapshot = finish(*scored.fetch);
    // Computed after finish has recorded the redirect, so it covers the same events as the
    // snapshot and the two scores can be compared.
    const MomentSnapshot fresh = compute_score();
    EXPECT_EQ(snapshot.score, fresh.score) << "the delta is dropped for a fresh computation";
    // Rules out the plain way, the earlier score plus 28 capped at 100, which the equality above
    // would not tell apart if both gave the same number.
    EXPECT_NE(snapshot.score, std::min(100, scored.fetch->snapshot.score + 28));
    EXPECT_TRUE(snapshot.hit);
    EXPECT_EQ(fresh.rails, (Strings{"gift", "redirect_chain"})) << "later redirect signs ignored";
    const auto& winners = fresh.winning;
    // The event keeps the full signal as its reason, the count after the colon included, although
    // its rail is just "redirect_chain".
    EXPECT_TRUE(std::any_of(winners.begin(), winners.end(), [](const WinningEvent& event) {
        return event.kind == "redirect" && event.reason == "redirect_chain:3";
    }));
}

// Unlike a failing short link or Check, which the evaluation absorbs, a matcher that throws makes
// the whole result not ok. The caller learns of it through the status and not through an
// exception.
TEST_F(HostEvaluation, AFailingMatcherReachesTheCaller) {
    HostEvaluationSources s = sources();
    s.match_deception = [](std::string_view) -> DeceptionMatch {
        throw std::runtime_error("guard down");
    };
    EXPECT_FALSE(evaluate_hostname("sell.cardcash.com", "soft", false, s).ok());
}

}  // namespace
}  // namespace kiv::moment
