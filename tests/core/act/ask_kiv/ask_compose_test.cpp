// Ask Kiv's answers strung from enriched facts: the hold answer in its order with each sentence
// once, and the calm status from what the board says, or from the coverage check when the board
// could not be read.
#include "core/act/ask_kiv/ask_compose.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/act/ask_kiv/ask_wording.h"

namespace kiv::act::ask_kiv {
namespace {

constexpr std::string_view CLOSE = "This site is not trusted. Go on if you started this.";

// Gives the hold an empty route glance, which reads as "Kiv could not see the route." in each
// answer built from it.
HoldFacts held(std::string host) {
    HoldFacts facts;
    facts.has_hold = true;
    facts.host = std::move(host);
    facts.route = RouteGlance{};
    return facts;
}

TEST(AskCompose, TheHoldAnswerRunsHostWhySawRouteScriptClose) {
    // Has a host and nothing else: no why sentence and no look at the page. The answer fills the
    // gap by saying that the public page was tried and not had.
    HoldFacts bare = held("shop.example");
    HoldFacts full = held("pay-shop.example");
    // Differs from the host in its capitals to show that the answer prints the display form.
    full.display_host = "Pay-Shop.example";
    full.check_surface = "pay";
    full.plain = "Paying for a parcel";
    // This one signal is used twice, first for the why sentence about a short link and later for
    // the hiding-link walk-through just before the close.
    full.moment_signals = {"shortener"};
    full.reach_depth = "public_page";
    full.public_markers = moment::PageMarkers{.urgent_copy = true};
    full.screen_markers = moment::PageMarkers{.could_not_see = true};
    full.name_date = sense::NameDate{.seen = true, .age_days = 3};
    // With no host the opening falls back to "Kiv hung on this moment." The plain line becomes the
    // same sentence once its full stop is added, so it is dropped as a repeat.
    HoldFacts repeated = held("");
    repeated.plain = "Kiv hung on this moment";
    struct Case {
        const char* name;
        HoldFacts facts;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nothing known about the hold", bare,
         "Kiv hung on shop.example. Kiv tried the public page and didn't get it back. Kiv could "
         "not see the route. " +
             std::string(CLOSE)},
        {"everything known", full,
         "Kiv hung on Pay-Shop.example. This page doesn’t look like the real place to pay. "
         "Paying for a parcel. A short link hid where you land. The public page is pushing you "
         "to hurry. Kiv couldn't read the screen just now. This name is 3 days old. Kiv could not "
         "see the route. This is the hiding-link walk-through. " +
             std::string(CLOSE)},
        {"a why sentence equal to the first is written once", repeated,
         "Kiv hung on this moment. Kiv could not see the route. " + std::string(CLOSE)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A hold answer needs no board, so none is passed.
        EXPECT_EQ(compose(enrich_for_compose(c.facts), std::nullopt), c.expected);
    }
}

TEST(AskCompose, TheCalmStatusFollowsTheBoardOrTheCoverageCheck) {
    // Its headline does not appear in the expected answer. When nothing needs the person, the
    // subline leads and the calm sentence follows.
    BoardGlance good{.watching = true,
                     .status = "good",
                     .headline = "You're covered on this PC.",
                     .subline = "Kiv covers Windows on this PC. Browse, game, shop."};
    // When the board needs the person its headline leads instead, and the calm sentence still
    // follows.
    BoardGlance fix{.needs_you = true, .status = "heads_up", .headline = "Kiv needs a quick fix."};
    // The check headline comes before the calm sentence and the check lines come after it. Its
    // case also has a program calling out, whose line is left out of the expected answer.
    BoardGlance held_board{
        .pending_checks = 1,
        .check_headline = "Hang on. Kiv Check.",
        .check_lines = {"Paying for a parcel.", "A short link hid where you land."}};
    const std::vector<sense::FeederRow> no_rows;
    const std::vector<sense::FeederRow> one_row = {{.process = "app", .plain = "app calls out."}};
    struct Case {
        const char* name;
        std::optional<BoardGlance> board;
        bool covered;
        std::vector<sense::FeederRow> rows;
        std::string expected;
    };
    // With no board, the coverage sentence comes from the coverage check and moves behind the calm
    // one. A feeder row's plain text then ends the answer, as in the uncovered case.
    const std::vector<Case> cases = {
        {"covered and quiet", good, true, no_rows,
         "Kiv covers Windows on this PC. Browse, game, shop. You're good. Nothing needs you right "
         "now."},
        {"the board could not be read", std::nullopt, true, no_rows,
         "You're good. Nothing needs you right now. Kiv covers Windows on this PC."},
        {"not covered, board unread, a program calling out", std::nullopt, false, one_row,
         "You're good. Nothing needs you right now. I'm not covering this PC right now. One tap "
         "to fix. app calls out."},
        {"the board needs the person", fix, true, no_rows,
         "Kiv needs a quick fix. You're good. Nothing needs you right now."},
        {"the board holds a check", held_board, true, one_row,
         "Hang on. Kiv Check. You're good. Nothing needs you right now. Paying for a parcel. A "
         "short link hid where you land."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // has_hold stays false, which sends compose down the calm path even though the person left
        // a note.
        HoldFacts idle;
        idle.plain = "this feels like a scam";
        // The two callbacks hold c by reference, so the enrichment has to happen while this case
        // is current. The board goes to both enrichment and compose, and the two must get the same
        // one for the facts and the text to agree.
        const HoldFacts enriched =
            enrich_for_compose(idle, {.board = c.board,
                                      .coverage_watching = [&] { return c.covered; },
                                      .feeders = [&] { return c.rows; }});
        EXPECT_EQ(compose(enriched, c.board), c.expected);
        // The note never reaches the calm answer, but it is still a why sentence.
        EXPECT_EQ(enriched.why_lines.front(), "this feels like a scam.");
    }
}

}  // namespace
}  // namespace kiv::act::ask_kiv
