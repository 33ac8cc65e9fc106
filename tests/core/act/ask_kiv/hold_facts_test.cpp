// A held moment read into Ask Kiv's facts, over real pending pauses in the test's own state
// file: the asked host's normal form, which hold a question picks (a site asked about never
// borrows another site's hold), the kit rule and the words the hold carries.
#include "core/act/ask_kiv/hold_facts.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/moment/pause/pause_opening.h"
#include "support/fake_clock.h"
#include "support/pause_recorder.h"

namespace kiv::act::ask_kiv {
namespace {

using moment::pause_fakes::PauseRecorder;

// Opens the pause through create_pause, so pending_hold later finds it in stored state. If no
// pause comes back, the expectation fails and names the domain, and an empty hold is returned so
// that the test can run on without reading an empty optional.
moment::MoneyPause open(PauseRecorder& rec, std::string domain, std::string reason,
                        std::optional<moment::PauseDetails> details = std::nullopt) {
    std::optional<moment::MoneyPause> pause = moment::create_pause(
        {.source = "pause_check", .domain = domain, .reason = reason, .details = details},
        rec.with());
    EXPECT_TRUE(pause) << domain;
    return pause.value_or(moment::MoneyPause{});
}

TEST(HoldFacts, AnAskedHostIsBroughtToItsBareLowerCaseForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://WWW.Shop.Example./pay?x=1", "shop.example"},
        {"  Shop.Example.. ", "shop.example"},
        {"www.www.shop.example", "www.shop.example"},
        {"", ""},
        {std::string(300, 'a'), std::string(253, 'a')},
    };
    for (const auto& [asked, expected] : cases) {
        SCOPED_TRACE(asked);
        EXPECT_EQ(normalize_host(asked), expected);
    }
}

TEST(HoldFacts, AQuestionPicksTheHoldOfItsOwnSiteAndNeverAnother) {
    test::FakeClock clock(10000);
    PauseRecorder rec;
    const moment::MoneyPause older = open(rec, "first.example", "gift_card");
    // Sets the two pauses five seconds apart, so that the empty question has one clear newest hold
    // to pick.
    clock.advance(5);
    const moment::MoneyPause newer = open(rec, "second.example", "gift_card");
    struct Case {
        std::string asked;
        std::optional<std::string> picked;
    };
    const std::vector<Case> cases = {
        {"", newer.id},
        {"https://www.First.Example/", older.id},
        {"second.example", newer.id},
        {"third.example", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        const std::optional<moment::MoneyPause> hold = pending_hold(c.asked);
        EXPECT_EQ(hold ? std::optional<std::string>(hold->id) : std::nullopt, c.picked);
    }
    // Without a hold the facts still carry the asked host and the person's note, but no route,
    // since there is no held site to look up.
    const HoldFacts none =
        gather_hold_facts("third.example", "my note", pending_hold("third.example"));
    EXPECT_FALSE(none.has_hold);
    EXPECT_EQ(none.host, "third.example");
    EXPECT_EQ(none.display_host, "third.example");
    EXPECT_EQ(none.plain, "my note");
    EXPECT_FALSE(none.route);
}

TEST(HoldFacts, AKitWarnedHoldLeadsWithItsWhyAndTakesTheKitScript) {
    test::FakeClock clock(10000);
    // Filled in by hand instead of opened, so that fields which compete for the same fact can all
    // be set at once.
    moment::MoneyPause hold;
    hold.id = "h1";
    hold.domain = "Kit.Example";
    hold.reason = "kit_warn";
    hold.details.kit_warn = true;
    hold.details.scam_why = "crypto_drain";
    // The first rail turns remote on despite its capitals. The second supplies the clipboard shape
    // and beats the "otp:123456" signal below.
    hold.rails = {"Remote_Session", "clipboard_gift"};
    hold.moment_signals = {"otp:123456", "gift"};
    hold.why_held = {moment::WinningEvent{.rail = "link", .reason = "lookalike"}};
    hold.check_surface = "PAY";
    hold.plain = "  The plain line  ";
    // With no asked host and no note, both come from the hold: the domain in lower case and the
    // plain line with its blanks trimmed.
    const HoldFacts facts = gather_hold_facts({}, {}, hold);
    EXPECT_TRUE(facts.has_hold);
    EXPECT_EQ(facts.host, "kit.example");
    // The kit's own why leads, then the hold's reason, then each winning event as rail and reason.
    // The same why also replaces "kit_warn" as the reason, while the script id keeps "kit_warn".
    EXPECT_EQ(facts.display_host, "kit.example");
    EXPECT_EQ(facts.why_held,
              (std::vector<std::string>{"crypto_drain", "kit_warn", "link lookalike"}));
    EXPECT_EQ(facts.script_id, "kit_warn");
    EXPECT_EQ(facts.reason, "crypto_drain");
    EXPECT_EQ(facts.scam_why, "crypto_drain");
    EXPECT_EQ(facts.plain, "The plain line");
    EXPECT_EQ(facts.check_surface, "pay");
    EXPECT_EQ(facts.clipboard_shape, "clipboard_gift");
    EXPECT_TRUE(facts.remote);
    EXPECT_EQ(facts.reach_depth, "name");
    EXPECT_FALSE(facts.public_markers);
    EXPECT_FALSE(facts.screen_markers);
    // No answer was seen for the host, so the route holds no address.
    ASSERT_TRUE(facts.route);
    EXPECT_EQ(facts.route->line, look_route("").line);

    // Without a clipboard rail the shape is the first copied-text signal, cut at its colon.
    hold.rails = {};
    hold.screen_look = moment::PageMarkers{.urgent_copy = true};
    // An asked host and a note win over the hold's own domain and plain line, the reverse of the
    // first call.
    const HoldFacts signal_shape = gather_hold_facts("asked.example", "a note", hold);
    EXPECT_EQ(signal_shape.clipboard_shape, "otp");
    EXPECT_FALSE(signal_shape.remote);
    EXPECT_EQ(signal_shape.host, "asked.example");
    EXPECT_EQ(signal_shape.plain, "a note");
    ASSERT_TRUE(signal_shape.screen_markers);
    EXPECT_EQ(signal_shape.screen_markers->urgent_copy, true);
}

}  // namespace
}  // namespace kiv::act::ask_kiv
