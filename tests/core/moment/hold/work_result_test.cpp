// The work result's line, built from the held counts, the 15-minute counts and the quiet rows,
// its wins (named rows first, else the feed highlights), and the session's summary line.
#include "core/moment/hold/work_result.h"

#include <gtest/gtest.h>

namespace kiv::moment {
namespace {

// The hits and the time are fixed because the tests vary just the domain, owner and line. The time
// 10.0 turns up again in the win made from the row.
QuietRow quiet(std::string domain, std::string who, std::string line) {
    return {.domain = std::move(domain),
            .who = std::move(who),
            .hits = 1,
            .at = 10.0,
            .line = std::move(line)};
}

// The cases fix what takes precedence. A count for this week wins over the total, so 1 this week
// and 9 in total read "once". An attack takes the place of the tracker part, so "Stopped Google
// ads" is missing there although a named row is given. Without names, blocks or cleaned items give
// the general tracker line, which appears once even when junk and cleaned items are both present.
TEST(WorkResult, TheLineJoinsWhatHappened) {
    const std::vector<QuietRow> named = {
        quiet("doubleclick.net", "Google ads", "Stopped Google ads")};
    struct Case {
        const char* what;
        // Left empty, the facts stand for a program that is watching and has counted nothing. The
        // second case switches watching off, which changes the quiet line.
        WorkFacts facts;
        std::vector<QuietRow> quiet;
        std::string line;
    };
    const Case cases[] = {
        {"nothing while watching", {}, {}, "Blocking is on. No trackers yet"},
        {"nothing while not watching", {.watching = false}, {}, "You're good. Keep going."},
        {"held this week and an attack",
         {.counts = {.attacks = 2}, .held_total = 9, .held_week = 1},
         named,
         "Hung on once when a link looked fake. Stopped something unsafe on this PC 2 times."},
        {"held in total only, with a named tracker",
         {.held_total = 3},
         named,
         "Hung on 3 times when links looked fake. Stopped Google ads."},
        {"blocks without names", {.counts = {.blocks = 4}}, {}, "Stopped trackers on this PC."},
        {"only the freedom filter cleaned",
         {.freedom_cleaned = 5},
         {},
         "Stopped trackers on this PC."},
        {"the freedom filter beside junk adds nothing",
         {.counts = {.junk = 1}, .freedom_cleaned = 5},
         {},
         "Stopped trackers on this PC."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The state is an empty object, so the feed highlights cannot add to the result and the
        // line depends on the facts and rows alone.
        EXPECT_EQ(work_result(Json::object(), c.facts, c.quiet).line, c.line);
    }
}

TEST(WorkResult, WinsComeFromNamedRowsElseFromTheHighlights) {
    // Five rows are given to show the limit of four wins. They also cover the fall-backs: a line
    // of its own is kept, an owner without a line gives "Stopped Bee", and a row with neither
    // keeps an empty line and the outcome "Stopped".
    const std::vector<QuietRow> rows = {quiet("a.example", "", ""), quiet("b.example", "Bee", ""),
                                        quiet("c.example", "", "Kept c off"),
                                        quiet("d.example", "", "Kept d off"),
                                        quiet("e.example", "", "Kept e off")};
    const WorkResult named = work_result(Json::object(), {}, rows);
    ASSERT_EQ(named.wins.size(), 4u);
    EXPECT_EQ(named.wins[0].to_json(),
              (Json{{"line", ""}, {"surface", "a.example"}, {"outcome", "Stopped"}, {"at", 10.0}}));
    EXPECT_EQ(named.wins[1].line, "Stopped Bee");
    EXPECT_EQ(named.wins[1].outcome, "Bee");
    EXPECT_EQ(named.wins[2].line, "Kept c off");

    Json highlights = Json::array();
    // A highlight without a line is passed over and does not use up one of the four places, so the
    // first win is "Held 0" and the last is "Held 3".
    highlights.push_back({{"line", ""}, {"surface", "skip.example"}});
    for (int i = 0; i < 6; ++i)
        highlights.push_back({{"line", "Held " + std::to_string(i)},
                              {"surface", "pay.example"},
                              {"outcome", "Kept safe"},
                              {"at", 100 + i}});
    // The rows are empty on purpose: with even one named row the wins would come from there and
    // the highlights would not be used.
    const WorkResult from_highlights =
        work_result(Json{{"feed_highlights", highlights}}, {}, std::vector<QuietRow>{});
    ASSERT_EQ(from_highlights.wins.size(), 4u);
    EXPECT_EQ(from_highlights.wins[0].to_json(), (Json{{"line", "Held 0"},
                                                       {"surface", "pay.example"},
                                                       {"outcome", "Kept safe"},
                                                       {"at", 100}}));
    EXPECT_EQ(from_highlights.wins[3].line, "Held 3");
}

// The held count and the money count share one phrase, and money stands in when nothing was held.
// Junk is mentioned only when there is nothing else to say, so 5 junk items disappear beside one
// money item or beside sensors and an attack. The sensor labels come first, joined by commas.
TEST(WorkResult, TheSessionSummary) {
    const std::vector<std::string> camera = {"camera"};
    struct Case {
        const char* what;
        std::vector<std::string> labels;
        // Four counts of the same type stand side by side and are passed by position, so the
        // compiler would not notice two of them swapped. The cases use different values to make
        // such a swap visible.
        std::int64_t junk, attacks, money, held;
        std::string line;
    };
    const Case cases[] = {
        {"nothing", {}, 0, 0, 0, 0, "You're good. Keep going."},
        {"one held", {}, 0, 0, 0, 1, "1 sketchy-link warning"},
        {"money without held", {}, 0, 0, 3, 0, "3 sketchy-link warnings"},
        {"sensors and an attack",
         {"camera", "microphone"},
         5,
         1,
         0,
         0,
         "camera, microphone on, I stopped something unsafe"},
        {"junk alone", {}, 5, 0, 0, 0, "You can go. Junk's quieter."},
        {"junk beside money", {}, 5, 0, 1, 0, "1 sketchy-link warning"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(session_summary(c.labels, c.junk, c.attacks, c.money, c.held), c.line);
    }
}

}  // namespace
}  // namespace kiv::moment
