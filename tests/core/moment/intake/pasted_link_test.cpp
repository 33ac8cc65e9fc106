// The pasted-link look: the link of a copied text with its path, its host, the site guard's hit
// deepened with a Check (a recording fake, the Check being absent), and the pause or heads-up
// that follows on the real Moment Score.
#include "core/moment/intake/pasted_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/moment/intake/clipboard_watch.h"
#include "core/moment/intake/hold_engine.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/links/link_look.h"
#include "platform/clipboard.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

// Stands in for the Kiv Check: answers one card and records what it was asked.
struct FakeCheck {
    // Left empty, the Check gives no card, which is different from a card with the verdict
    // unknown: without one an unfollowed short link is dropped, with one it can come back as
    // cloaked.
    std::optional<check::CheckCard> card;
    struct Ask {
        std::string host, url, reason;
        bool force = false;
    };
    std::vector<Ask> asked;
    std::vector<moment::MomentSnapshot> pauses_asked;
    // Left empty, open_pause refuses; the request is still recorded in pauses_asked, so a test can
    // tell a refusal from a pause that was not asked for.
    std::optional<moment::MoneyPause> opens;

    // The expansion is copied into its lambda, while the other two calls point back at this
    // object, which must outlive them. The card is read when the Check is asked, so a test may
    // still change it after calling this.
    PastedLinkCalls calls(std::optional<sense::FollowedShortLink> expansion = std::nullopt) {
        return {.expand = [expansion](std::string_view) { return expansion; },
                .kiv_check =
                    [this](std::string_view host, const check::CheckRequest& request) {
                        asked.push_back(
                            {std::string(host), request.url, request.reason, request.force});
                        return card;
                    },
                .open_pause =
                    [this](const moment::MomentSnapshot& snapshot, std::string_view source) {
                        // The source is checked at the call itself, so each test that opens a
                        // pause also proves that it is announced as "pasted_link".
                        EXPECT_EQ(source, "pasted_link");
                        pauses_asked.push_back(snapshot);
                        return opens;
                    }};
    }
};

// The text lines all differ, so a test can see which one ended up where: card_plain becomes the
// plain line and soft_line the headline. A verdict word that cannot be read makes value() throw
// instead of giving a wrong card.
check::CheckCard card(std::string verdict) {
    return {.verdict = check::check_verdict_from_text(verdict).value(),
            .label = "Looks off",
            .plain = "The card's plain line.",
            .soft_line = "The card's soft line.",
            .card_plain = "The card's story."};
}

// A short link without a landing place: ok and the final fields keep their defaults. Shortener and
// start host are fixed to bit.ly, so the address passed in should be one of that host.
sense::FollowedShortLink unfollowed(std::string url, std::string error) {
    return {.shortener = "bit.ly", .start_host = "bit.ly", .start_url = url, .error = error};
}

// The digit 1 takes the place of the letter l in the name. Path and query are there so that tests
// notice if the link is cut down to its host on the way to the Check.
constexpr std::string_view LOOKALIKE_TEXT = "Your parcel: https://paypa1-login.com/track/884?id=2";

TEST(PastedLinkInspect, APracticeHostNeverReachesTheCheck) {
    FakeCheck check{.card = card("likely_fake")};
    for (std::string_view text : {"https://paypa1-login.demo/x", "https://xn--pypal-4ve.invalid/",
                                  "https://paypa1.practice.kiv/login"}) {
        SCOPED_TRACE(text);
        // Shows first that the site guard does hit on this text. The empty result of inspect on
        // the next line then comes from the practice host and not from a missing hit.
        ASSERT_TRUE(moment::check_clipboard_url(text, check.calls().expand));
        EXPECT_FALSE(inspect(text, check.calls()));
    }
    EXPECT_TRUE(check.asked.empty());
}

TEST(PastedLinkInspect, NothingForTextWithoutAHit) {
    // The card would call any link fake, so an empty result has to come from the text and not from
    // a mild verdict.
    FakeCheck check{.card = card("likely_fake")};
    for (std::string_view text :
         {"", "   ", "lunch at noon?", "https://quiet-bakery.example/menu"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(inspect(text, check.calls()));
    }
}

TEST(PastedLinkInspect, ALookalikeTheCheckCallsLegitComesBackMarkedAsItIs) {
    FakeCheck check{.card = card("likely_legit")};
    const std::optional<PastedHit> found = inspect(LOOKALIKE_TEXT, check.calls());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->hit.kind, "lookalike");
    EXPECT_EQ(found->hit.domain, "paypa1-login.com");
    EXPECT_EQ(found->hit.headline, "That link may not be the real site");
    // A lookalike keeps its standing even against a likely_legit verdict. The hit holds on to its
    // own headline and the card is not attached, so its lines are not shown. A short link is
    // treated differently and is dropped on the same verdict.
    EXPECT_TRUE(found->check_now);
    EXPECT_TRUE(found->pasted_link);
    EXPECT_FALSE(found->could_not_see);
    EXPECT_FALSE(found->kiv_check);
    // The Check looked at the link as pasted, path and query included.
    ASSERT_EQ(check.asked.size(), 1u);
    EXPECT_EQ(check.asked[0].host, "paypa1-login.com");
    EXPECT_EQ(check.asked[0].url, "https://paypa1-login.com/track/884?id=2");
    EXPECT_EQ(check.asked[0].reason, "lookalike");
    EXPECT_FALSE(check.asked[0].force);
}

TEST(PastedLinkInspect, ALookalikeTheCheckDoubtsTakesTheCardsLines) {
    // Caution is enough for a lookalike to take over the card's lines, although this card has no
    // signals.
    for (const std::string verdict : {"likely_fake", "caution"}) {
        SCOPED_TRACE(verdict);
        FakeCheck check{.card = card(verdict)};
        check.card->domain = "paypa1-login.com";
        const std::optional<PastedHit> found = inspect(LOOKALIKE_TEXT, check.calls());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->hit.kind, "lookalike");
        // The card has both a plain and a card_plain line; the second one wins.
        EXPECT_EQ(found->hit.plain, "The card's story.");
        EXPECT_EQ(found->hit.headline, "The card's soft line.");
        EXPECT_EQ(found->url, "https://paypa1-login.com/track/884?id=2");
        ASSERT_TRUE(found->kiv_check);
        EXPECT_EQ(check::to_text(found->kiv_check->verdict), verdict);
        EXPECT_TRUE(found->check_now && found->pasted_link);
    }
}

TEST(PastedLinkInspect, ACheckThatSawNothingSaysSo) {
    struct Case {
        std::string label;
        std::vector<std::string> signals;
    };
    // Either sign is enough alone. The first row has just the label, the second has an ordinary
    // label and just the signal, so a change that asks for both would fail.
    for (const Case& c : {Case{"Could Not See", {}}, Case{"Looks off", {"could_not_see"}}}) {
        SCOPED_TRACE(c.label);
        FakeCheck check{.card = check::CheckCard{.verdict = check::CheckVerdict::unknown,
                                                 .label = c.label,
                                                 .signals = c.signals}};
        const std::optional<PastedHit> found = inspect(LOOKALIKE_TEXT, check.calls());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->hit.kind, "lookalike");
        EXPECT_TRUE(found->could_not_see);
        EXPECT_EQ(found->hit.plain, "Kiv could not see where this link goes.");
        EXPECT_EQ(found->hit.headline, "Hang on");
        EXPECT_TRUE(found->kiv_check);
    }
}

TEST(PastedLinkInspect, AShortLinkThatCouldNotBeFollowedIsCloaked) {
    // The failure is stated twice, in the card's short_link and in the expansion given below, as a
    // Check that met the same dead end would report it.
    FakeCheck check{
        .card = check::CheckCard{.verdict = check::CheckVerdict::unknown,
                                 .label = "Short link",
                                 .short_link = sense::ShortLinkExpansion{.error = "fetch_failed"}}};
    const std::optional<PastedHit> found = inspect(
        "tap https://bit.ly/3xYz", check.calls(unfollowed("https://bit.ly/3xYz", "fetch_failed")));
    ASSERT_TRUE(found);
    // The kind changes along the way: the Check is still asked with the reason "shortener", and
    // the hit becomes "shortener_cloaked" with strong strength after the card has come back.
    EXPECT_EQ(found->hit.kind, "shortener_cloaked");
    EXPECT_EQ(found->hit.strength, "strong");
    EXPECT_EQ(found->hit.headline, "Hang on");
    EXPECT_EQ(found->hit.plain, "Couldn't get a clear look");
    EXPECT_EQ(found->url, "https://bit.ly/3xYz");
    EXPECT_TRUE(found->check_now && found->pasted_link);
    ASSERT_EQ(check.asked.size(), 1u);
    EXPECT_EQ(check.asked[0].reason, "shortener");
}

TEST(PastedLinkInspect, AFollowedShortLinkStandsOnlyWhenTheCheckElevates) {
    const sense::FollowedShortLink landed{.ok = true,
                                          .shortener = "bit.ly",
                                          .start_host = "bit.ly",
                                          .start_url = "https://bit.ly/3xYz",
                                          .final_host = "quiet-bakery.example",
                                          .final_url = "https://quiet-bakery.example/pay",
                                          .hops = {"bit.ly", "quiet-bakery.example"},
                                          .destination = "quiet-bakery.example"};
    struct Case {
        std::string verdict;
        std::vector<std::string> signals;
        bool stands;
    };
    // The landing place is an ordinary host, so the short link is the sole sign and the verdict
    // settles it. Caution stands here without signals, while should_elevate wants a strong signal
    // beside that verdict.
    const Case cases[] = {
        {"likely_legit", {}, false},
        {"unknown", {}, false},
        {"caution", {}, true},  // caution on a short link is enough
        {"likely_fake", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        FakeCheck check{.card = card(c.verdict)};
        const std::optional<PastedHit> found = inspect("https://bit.ly/3xYz", check.calls(landed));
        ASSERT_EQ(check.asked.size(), 1u);
        // The Check is asked about the place where the link lands, with its path, not about
        // bit.ly. The hit that comes back carries the landing address as well but keeps the kind
        // "shortener".
        EXPECT_EQ(check.asked[0].host, "quiet-bakery.example");
        EXPECT_EQ(check.asked[0].url, "https://quiet-bakery.example/pay");
        ASSERT_EQ(found.has_value(), c.stands);
        if (!found) continue;
        EXPECT_EQ(found->hit.kind, "shortener");
        EXPECT_EQ(found->url, "https://quiet-bakery.example/pay");
    }
}

// Without a card a lookalike stands on the guard's word, but a short link that could not be
// followed is dropped. Compare the cloaked case above, where the same failure arrives with a card
// and gives a strong hit.
TEST(PastedLinkInspect, WithoutACheckOnlyTheHitsThatCallForOneStand) {
    FakeCheck check;  // the Check gives no card
    const std::optional<PastedHit> lookalike = inspect(LOOKALIKE_TEXT, check.calls());
    ASSERT_TRUE(lookalike);
    EXPECT_TRUE(lookalike->check_now);
    EXPECT_FALSE(inspect("https://bit.ly/3xYz",
                         check.calls(unfollowed("https://bit.ly/3xYz", "fetch_failed"))));
}

TEST(ShouldElevate, LikelyFakeOrCautionWithAStrongSignal) {
    struct Case {
        std::string verdict;
        std::vector<std::string> signals;
        bool elevates;
    };
    // A signal counts by the name before its colon, whatever its capitals, so
    // "Brand_Mismatch:PayPal" elevates. Strong signals matter beside caution: likely_fake needs
    // none, and likely_legit is not lifted even by "lookalike".
    const Case cases[] = {
        {"likely_fake", {}, true},
        {"caution", {"Brand_Mismatch:PayPal"}, true},
        {"caution", {"shortener:bit.ly->x.example"}, true},
        {"caution", {"young_name"}, true},
        {"caution", {"https", "old_name"}, false},
        {"caution", {"shortener"}, false},  // only the start-to-land form counts
        {"likely_legit", {"lookalike"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verdict);
        const check::CheckCard checked{.verdict = check::check_verdict_from_text(c.verdict).value(),
                                       .signals = c.signals};
        EXPECT_EQ(check::should_elevate(&checked), c.elevates);
    }
    EXPECT_FALSE(check::should_elevate(nullptr));
}

TEST(PastedLinkPauseNow, ALookalikeOpensAPauseWithTheChecksLines) {
    test::FakeClock clock;
    FakeCheck check{.card = card("likely_fake")};
    check.card->surface = "link";
    check.card->reach_line = "Kiv opened the public page.";
    check.card->reach =
        sense::ReachCopy{.depth = "public_page", .gate = "kiv_check", .allowed = true};
    // The pause comes with a plain line of its own, so the check further down proves that the
    // card's story replaces it.
    check.opens = moment::MoneyPause{.id = "p1", .source = "pasted_link", .plain = "own line"};

    const std::optional<PastedAnswer> answer = pause_now(LOOKALIKE_TEXT, check.calls());
    ASSERT_EQ(check.pauses_asked.size(), 1u);
    const moment::MomentSnapshot& asked = check.pauses_asked[0];
    EXPECT_EQ(asked.domain, "paypa1-login.com");
    EXPECT_EQ(asked.reason, "lookalike");
    EXPECT_EQ(asked.should_pause, true);
    EXPECT_EQ(asked.should_block, true);
    // The hit is also recorded in the score window, under "deception:" with the host. A short link
    // is recorded under "shortener:" instead, as the whisper test shows.
    const std::vector<std::string>& signals = moment::snapshot().signals;
    EXPECT_NE(std::find(signals.begin(), signals.end(), "deception:paypa1-login.com"),
              signals.end());

    ASSERT_TRUE(answer);
    const PastedHold* hold = std::get_if<PastedHold>(&*answer);
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(hold->hold.id, "p1");
    EXPECT_TRUE(hold->pasted_link);
    EXPECT_EQ(hold->hold.plain, "The card's story.");
    EXPECT_EQ(hold->check_kind, "lookalike");
    ASSERT_TRUE(hold->kiv_check);
    EXPECT_EQ(hold->kiv_check->verdict, check::CheckVerdict::likely_fake);
    EXPECT_EQ(hold->reach, check.card->reach);
    EXPECT_EQ(hold->reach_line, "Kiv opened the public page.");
    // The reach line is shown in two places: it is kept as reach_line and also becomes the hold's
    // explanation in how.
    EXPECT_EQ(hold->how, "Kiv opened the public page.");
    EXPECT_EQ(hold->check_surface, "link");
    EXPECT_EQ(hold->check_line, "The card's soft line.");
}

TEST(PastedLinkPauseNow, NoPauseWhenTheMoneyPauseOpensNone) {
    test::FakeClock clock;
    FakeCheck check{.card = card("likely_fake")};  // and opens nothing
    EXPECT_FALSE(pause_now(LOOKALIKE_TEXT, check.calls()));
    // A refused pause is asked for once and not replaced by a heads-up, since the answer is empty.
    EXPECT_EQ(check.pauses_asked.size(), 1u);
}

const sense::FollowedShortLink LANDED{.ok = true,
                                      .shortener = "bit.ly",
                                      .start_host = "bit.ly",
                                      .start_url = "https://bit.ly/3xYz",
                                      .final_host = "quiet-bakery.example",
                                      .final_url = "https://quiet-bakery.example/pay",
                                      .hops = {"bit.ly", "quiet-bakery.example"},
                                      .destination = "quiet-bakery.example"};

TEST(PastedLinkPauseNow, AWhisperBandRaisesOneHeadsUp) {
    test::FakeClock clock;
    // In normal mode one short-link sign is enough for the whisper band. AQuietBandGivesNothing
    // uses the same link and card without this line and gets no answer, so the mode alone makes
    // the difference.
    moment::set_quiet_mode("normal");
    FakeCheck check{.card = card("caution")};
    const std::optional<PastedAnswer> answer =
        pause_now("https://bit.ly/3xYz", check.calls(LANDED));
    // The whisper band raises an alert and does not ask for a pause. The clock stands still until
    // the end of the test, which keeps the repeated call inside the de-duplication time.
    EXPECT_TRUE(check.pauses_asked.empty());
    ASSERT_TRUE(answer);
    const PastedWhisper* whisper = std::get_if<PastedWhisper>(&*answer);
    ASSERT_NE(whisper, nullptr);
    EXPECT_EQ(whisper->alert.source, "pasted_link");
    EXPECT_EQ(whisper->alert.domain, "quiet-bakery.example");
    EXPECT_EQ(whisper->alert.kind, "shortener");
    EXPECT_TRUE(whisper->pasted_link && whisper->whisper);
    EXPECT_FALSE(whisper->soft_demoted);
    EXPECT_EQ(moment::snapshot("normal").signals,
              std::vector<std::string>{"shortener:quiet-bakery.example"});
    // The same heads-up again inside its de-duplication time is refused.
    EXPECT_FALSE(pause_now("https://bit.ly/3xYz", check.calls(LANDED)));
}

TEST(PastedLinkPauseNow, AQuietBandGivesNothing) {
    test::FakeClock clock;  // soft mode: one short-link sign stays quiet
    FakeCheck check{.card = card("caution")};
    EXPECT_FALSE(pause_now("https://bit.ly/3xYz", check.calls(LANDED)));
    EXPECT_TRUE(check.pauses_asked.empty());
    // Looks at the pending list too, because an alert could be stored even though pause_now
    // returned nothing.
    EXPECT_TRUE(moment::site_alerts::list_pending().empty());
}

TEST(PastedLinkPauseNow, NothingIsRecordedWithoutAHit) {
    test::FakeClock clock;
    FakeCheck check{.card = card("likely_fake")};
    EXPECT_FALSE(pause_now("https://paypa1-login.demo/x", check.calls()));
    EXPECT_FALSE(pause_now("lunch at noon?", check.calls()));
    // Signals are recorded after inspect has found a hit. A practice host and a text without a
    // link therefore leave the score window empty, even though the card would have said
    // likely_fake.
    EXPECT_EQ(moment::snapshot().event_count, 0);
}

// The pump of a desk without a change listener: the watcher polls.
class NoListenerPump final : public platform::MessagePump {
public:
    Status start() override { return Status::failure(ErrorCode::not_supported, "no listener"); }
    void stop() override {}
    // The handler is dropped, so no change is reported through the pump and the test has to ask
    // for a look itself.
    void set_clipboard_handler(std::function<void()>) override {}
};

// Stands in for the moment engine's clipboard intake: the link pulse around the pasted-link
// look, and the pause it opens.
class PastedLinkIntake final : public ClipboardIntake {
public:
    explicit PastedLinkIntake(PastedLinkCalls calls) : calls_(std::move(calls)) {}
    // The order matters for the pulse: begin opens it before the look, and walked follows before
    // the answer is read, so the early return for an empty answer cannot leave a started pulse
    // open.
    std::optional<moment::MoneyPause> take(std::string_view text) override {
        if (const std::optional<std::string> link = sense::url_from_text(text))
            sense::link_look::begin(*link);
        const std::optional<PastedAnswer> answer = pause_now(text, calls_);
        sense::link_look::walked();
        // A heads-up is dropped at this point, since the intake can hand back a MoneyPause and
        // nothing else. The hold returned below already carries the card's lines, because
        // pause_now wrote them.
        if (!answer || !std::holds_alternative<PastedHold>(*answer)) return std::nullopt;
        return std::get<PastedHold>(*answer).hold;
    }

private:
    PastedLinkCalls calls_;
};

TEST(PastedLinkFromTheWatcher, ACopiedShortLinkToALookalikeOpensAPause) {
    test::FakeClock clock(1000);
    // The copied text names just bit.ly; the lookalike shows up in the landing fields. That is why
    // look.host is "bit.ly" further down while the Check is asked about paypa1-login.com.
    const sense::FollowedShortLink to_lookalike{.ok = true,
                                                .shortener = "bit.ly",
                                                .start_host = "bit.ly",
                                                .start_url = "https://bit.ly/3xYz",
                                                .final_host = "paypa1-login.com",
                                                .final_url = "https://paypa1-login.com/signin",
                                                .hops = {"bit.ly", "paypa1-login.com"},
                                                .destination = "paypa1-login.com"};
    FakeCheck check{.card = card("likely_fake")};
    check.opens = moment::MoneyPause{.id = "p1", .source = "pasted_link"};
    auto clipboard = std::make_shared<platform::MemoryClipboard>();
    // The intake's calls point back at check, which is declared earlier and so is destroyed after
    // the watcher.
    moment::ClipboardWatch watch(clipboard, std::make_shared<NoListenerPump>(),
                                 std::make_shared<PastedLinkIntake>(check.calls(to_lookalike)));

    clipboard->copy("Your refund: https://bit.ly/3xYz");
    const moment::ClipboardLook look = watch.look_now(true);
    EXPECT_TRUE(look.has_url);
    EXPECT_EQ(look.host, "bit.ly");
    ASSERT_EQ(check.asked.size(), 1u);
    EXPECT_EQ(check.asked[0].host, "paypa1-login.com");
    EXPECT_EQ(check.asked[0].url, "https://paypa1-login.com/signin");
    ASSERT_TRUE(look.hold);
    EXPECT_EQ(look.hold->id, "p1");
    EXPECT_EQ(look.hold->plain, "The card's story.");

    const sense::LinkLookPulse pulse = sense::link_look::snapshot();
    // The look has finished by now, yet the pulse still reads "looking", because no time has
    // passed on the fake clock. One second later the same pulse reads "walked", so the phase
    // depends on the time as well as on the call to walked.
    EXPECT_EQ(pulse.phase, "looking");
    EXPECT_EQ(pulse.host, "bit.ly");
    EXPECT_EQ(pulse.steps.size(), 3u);  // the short-link step is there
    clock.advance(1.0);
    EXPECT_EQ(sense::link_look::snapshot().phase, "walked");
}

}  // namespace
}  // namespace kiv::moment
