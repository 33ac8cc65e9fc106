// The pattern watch over the real trap memory and state file, with a recording notice sink.
#include "core/sense/trap/pattern_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/persist/app_state.h"
#include "support/fake_clock.h"

namespace kiv::sense {
namespace {

// Teaches attack shapes to the real trap memory and checks what gets announced. notice_look()
// trains a shape and, if it is new, writes a feed row, raises the stored count and offers a toast;
// after_train() does the announcing for a training result already in hand, and snapshot() reads
// the totals back. The toast sink records instead of displaying, and the fake clock fixes the
// stored times and the gap between toasts. The watch record, the feed and the last feed line all
// live in the persisted state, which the tests read directly.
struct Toasts {
    std::vector<flow::Toast> shown;
    // The sink stays connected even when notify is false, so a toast sent against the setting
    // would be recorded. It points back to this object, which must outlive the options.
    PatternNoticeOptions options(bool notify = true) {
        return {.notify = notify, .show_toast = [this](const flow::Toast& toast) {
                    shown.push_back(toast);
                    return true;
                }};
    }
};

// An empty result means there was nothing to announce, which differs from a failure; the status is
// therefore checked first and the optional is left to the caller.
std::optional<PatternNotice> noticed(std::string_view host, const TrapShape& look,
                                     const PatternNoticeOptions& options) {
    const PatternAnswer answer = notice_look(host, look, "check", {}, options);
    EXPECT_TRUE(answer.ok()) << answer.status.text();
    return answer.value;
}

TEST(PatternWatch, LabelsFollowTheFirstRuleThatHolds) {
    struct Case {
        TrapShape shape;
        const char* label;
    };
    // Most rows set fields that several rules could claim, so the table fixes their order. A
    // hidden name beats a clone, a clone beats paying, and how the person arrived beats what was
    // asked. The unseen status counts only when nothing else is set: with a download the label is
    // still "download rush".
    const std::vector<Case> cases = {
        {{.why_place = "clone", .hide = "cname:cdn.example"}, "hiding behind another name"},
        {{.ask = "pay", .why_place = "clone"}, "clone kit"},
        {{.ask = "pay", .why_place = "lookalike"}, "lookalike then pay"},
        {{.ask = "download", .why_place = "lookalike"}, "lookalike download"},
        {{.audience = "brand", .why_place = "lookalike"}, "lookalike link"},
        {{.how = "clipboard", .ask = "pay"}, "what you copied then pay"},
        {{.how = "deep_hops"}, "deep hops"},
        {{.how = "shortener", .ask = "program"}, "shortener"},
        {{.how = "process", .ask = "program"}, "a tracker"},
        {{.how = "dns", .ask = "miner", .why_place = "phone_home"}, "hidden program using this PC"},
        {{.ask = "pay"}, "pay rush"},
        {{.ask = "download", .status = "could_not_see"}, "download rush"},
        {{.why_place = "ip_literal"}, "ip literal"},
        {{.source = "visit"}, "new rush shape"},
        {{.status = "could_not_see"}, "new pattern"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(soft_label(c.shape), c.label);
    }
}

TEST(PatternWatch, ABlockedHostsLabelSaysWhatWasBlocked) {
    // {category, event type, label}
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"miner", "dns_block", "hidden program using this PC"},
        {"Miner", "proxy_block", "hidden program using this PC"},
        {"malware", "proxy_block", "bad software calling home"},
        {"malware", "dns_block", "bad software calling home"},
    };
    for (const auto& [category, type, label] : cases) {
        SCOPED_TRACE(category + " " + type);
        // The event type sets only how the contact was made. A miner keeps its label over DNS and
        // proxy alike, and so does malware.
        const TrapShape look = block_look(category, type);
        EXPECT_EQ(look.how, type == "dns_block" ? "dns" : "proxy");
        EXPECT_EQ(look.why_place, "phone_home");
        EXPECT_EQ(soft_label(look), label);
    }
}

TEST(PatternWatch, ANewShapeGivesOneFeedRowOneNoticeAndOneCount) {
    // The clock is never moved here, so the stored times can be compared with clock.now() exactly.
    test::FakeClock clock;
    Toasts toasts;
    const std::optional<PatternNotice> notice =
        noticed("WWW.Shop.Example", TrapShape{.how = "clipboard", .ask = "pay"}, toasts.options());

    ASSERT_TRUE(notice);
    // Comparing the whole object also catches an added or missing field.
    EXPECT_EQ(notice->to_json(),
              (Json{{"new_shape", true},
                    {"label", "what you copied then pay"},
                    {"host", "shop.example"},
                    {"headline", "New pattern"},
                    {"plain",
                     "New pattern (what you copied then pay) near shop.example. I'll watch for "
                     "this shape."}}));
    ASSERT_EQ(toasts.shown.size(), 1u);
    EXPECT_EQ(toasts.shown[0].title, "New pattern");
    EXPECT_EQ(toasts.shown[0].line, notice->plain);
    // The key is "pattern:" followed by the shape key, whose parts are name:value pairs joined by
    // a bar. The host is not in it, so the same shape on another site has the same key.
    EXPECT_EQ(toasts.shown[0].key, "pattern:ask:pay|how:clipboard");
    EXPECT_EQ(toasts.shown[0].category, "site");
    EXPECT_EQ(toasts.shown[0].seconds, 10.0);

    const Json watch = persist::get(persist::state::PATTERN_WATCH);
    EXPECT_EQ(watch["new_total"], 1);
    // The stored record holds the shape key, which the returned notice does not expose.
    EXPECT_EQ(watch["last"], (Json{{"host", "shop.example"},
                                   {"label", "what you copied then pay"},
                                   {"shape_key", "ask:pay|how:clipboard"},
                                   {"plain", notice->plain},
                                   {"at", clock.now()}}));
    const Json rows = persist::get(persist::state::FEED_HIGHLIGHTS);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (Json{{"line", notice->plain},
                             {"surface", "pattern"},
                             {"outcome", "watching"},
                             {"domain", "shop.example"},
                             {"category", "pattern"},
                             {"label", "what you copied then pay"},
                             {"at", clock.now()}}));
    EXPECT_EQ(persist::get(persist::state::LAST_FEED_LINE), notice->plain);
}

TEST(PatternWatch, ARefusedOrKnownTrainingAnnouncesNothing) {
    test::FakeClock clock;
    Toasts toasts;
    const TrapShape look{.how = "shortener", .ask = "pay"};
    ASSERT_TRUE(noticed("shop.example", look, toasts.options()));
    // Taken after the first announcement, so the comparison at the end proves that none of the
    // later calls wrote to the state file.
    const Json before = persist::load_state();

    // The host is new but the shape is not, and only the shape decides whether something is news.
    EXPECT_FALSE(noticed("other.example", look, toasts.options()));
    // A shape with nothing but a status is refused for training.
    EXPECT_FALSE(noticed("other.example", TrapShape{.status = "could_not_see"}, toasts.options()));
    // This shape has not been taught before, so it is the "walk" origin that keeps it quiet. The
    // call still succeeds; it just has no notice.
    const PatternAnswer walked = notice_look("x.example", TrapShape{.ask = "pay"}, "walk");
    ASSERT_TRUE(walked.ok());
    EXPECT_FALSE(walked.value);
    // Training took place but the shape was already known, so there is nothing to announce.
    EXPECT_FALSE(after_train(TrainResult{.trained = true, .new_shape = false}).value);
    EXPECT_EQ(toasts.shown.size(), 1u);
    EXPECT_EQ(persist::load_state(), before);
}

TEST(PatternWatch, NoticesKeepTheirGapWhileEveryNewShapeIsCountedAndFed) {
    test::FakeClock clock;
    Toasts toasts;
    // The audience is part of the shape, so changing that alone makes each of the four shapes new.
    ASSERT_TRUE(noticed("a.example", TrapShape{.ask = "pay", .audience = "A"}, toasts.options()));
    clock.advance(3);
    // Three seconds after the first toast is too soon: the notice is returned and counted, but no
    // second toast is shown.
    ASSERT_TRUE(noticed("b.example", TrapShape{.ask = "pay", .audience = "B"}, toasts.options()));
    EXPECT_EQ(toasts.shown.size(), 1u);
    clock.advance(5);
    // Eight seconds after the shown toast the next one goes through; the held-back one in between
    // did not prevent it.
    ASSERT_TRUE(noticed("c.example", TrapShape{.ask = "pay", .audience = "C"}, toasts.options()));
    EXPECT_EQ(toasts.shown.size(), 2u);
    // A full minute rules out the gap as the reason, leaving notify = false as the only thing that
    // stops this toast.
    clock.advance(60);
    ASSERT_TRUE(
        noticed("d.example", TrapShape{.ask = "pay", .audience = "D"}, toasts.options(false)));
    EXPECT_EQ(toasts.shown.size(), 2u);

    EXPECT_EQ(persist::get(persist::state::PATTERN_WATCH)["new_total"], 4);
    EXPECT_EQ(persist::get(persist::state::FEED_HIGHLIGHTS).size(), 4u);
}

TEST(PatternWatch, TheFeedKeepsTheTwelveNewestRows) {
    test::FakeClock clock;
    Toasts toasts;
    // The clock stands still, so the order of the rows comes from the order of writing and not
    // from their times.
    for (int i = 0; i < 13; ++i)
        ASSERT_TRUE(noticed("s" + std::to_string(i) + ".example",
                            TrapShape{.ask = "pay", .audience = "b" + std::to_string(i)},
                            toasts.options()));
    const Json rows = persist::get(persist::state::FEED_HIGHLIGHTS);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0]["domain"], "s12.example");
    // Row s0 was the oldest of thirteen and fell out, which leaves s1 at the end.
    EXPECT_EQ(rows[11]["domain"], "s1.example");
    // The cap trims the feed only; the running total still counts all thirteen.
    EXPECT_EQ(persist::get(persist::state::PATTERN_WATCH)["new_total"], 13);
}

// A run of new shapes cuts only the watch's own rows: a resolved hold's row stays for the bank
// note.
TEST(PatternWatch, NewShapesLeaveOtherRowsInTheFeed) {
    test::FakeClock clock;
    Toasts toasts;
    // A row from another surface goes in first, so it is the oldest when the watch starts
    // trimming.
    persist::patch(
        persist::state::FEED_HIGHLIGHTS,
        Json::array({{{"id", "hold-1"}, {"surface", "pay"}, {"domain", "pay.example"}}}));
    for (int i = 0; i < 13; ++i)
        ASSERT_TRUE(noticed("s" + std::to_string(i) + ".example",
                            TrapShape{.ask = "pay", .audience = "b" + std::to_string(i)},
                            toasts.options(false)));
    const Json rows = persist::get(persist::state::FEED_HIGHLIGHTS);
    // Twelve rows of the watch plus the one foreign row: the limit is applied to the watch's rows
    // alone.
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0]["domain"], "s12.example");
    EXPECT_EQ(rows[12]["id"], "hold-1");
}

TEST(PatternWatch, AnAttackBlockIsTaughtQuietlyAsAStarve) {
    test::FakeClock clock;
    Toasts toasts;
    // "starve" is accepted as an origin for training, unlike "walk", and notify is off for it.
    const PatternAnswer answer = notice_look("evil.example", block_look("malware", "proxy_block"),
                                             "starve", {}, toasts.options(false));
    ASSERT_TRUE(answer.ok());
    ASSERT_TRUE(answer.value);
    EXPECT_EQ(answer.value->label, "bad software calling home");
    EXPECT_TRUE(toasts.shown.empty());
    // Quiet means only that no toast appears; the feed still gets its row.
    EXPECT_EQ(persist::get(persist::state::FEED_HIGHLIGHTS)[0]["label"],
              "bad software calling home");
}

TEST(PatternWatch, ANoticeWithoutAHostNamesTheLabel) {
    test::FakeClock clock;
    Toasts toasts;
    // The result is built by hand with no host and an empty shape key, so each place that uses
    // them has to fall back.
    const TrainResult result{
        .trained = true, .new_shape = true, .shape_key = "", .fields = TrapShape{.ask = "pay"}};
    const PatternAnswer answer = after_train(result, toasts.options());
    ASSERT_TRUE(answer.ok() && answer.value);
    EXPECT_EQ(answer.value->plain, "New pattern (pay rush). I'll watch for this shape.");
    // The row's domain falls back to the label, and the toast key below does the same in place of
    // the shape key.
    EXPECT_EQ(persist::get(persist::state::FEED_HIGHLIGHTS)[0]["domain"], "pay rush");
    ASSERT_EQ(toasts.shown.size(), 1u);
    EXPECT_EQ(toasts.shown[0].key, "pattern:pay rush");
}

TEST(PatternWatch, TheSnapshotCountsShapesAndReadsOddStateAsEmpty) {
    test::FakeClock clock;
    // A string where a record is expected must be read as an empty record, not reported as a
    // failure.
    persist::save_state({{"pattern_watch", "not a record"}});
    Result<PatternView> view = snapshot();
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(view.value.shapes_known, 2);  // the clone seeds
    EXPECT_EQ(view.value.new_total, 0);
    EXPECT_FALSE(view.value.last);
    EXPECT_EQ(view.value.line, "Kiv is watching 2 attack patterns on this PC.");
    EXPECT_EQ(view.value.recent.size(), 2u);
    EXPECT_EQ(view.value.recent[0].label, "clone kit");

    // A damaged "last" entry does not discard its neighbour: the total of 5 survives.
    persist::save_state({{"pattern_watch", {{"new_total", 5}, {"last", "x"}}}});
    // After 31 days the seeds have aged out of the count, so no shape is left to report.
    clock.advance(31 * 86400.0);
    view = snapshot(3);
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(view.value.new_total, 5);
    EXPECT_FALSE(view.value.last);
    EXPECT_EQ(view.value.line, "Kiv watches for new attack patterns on this PC. Nothing yet.");
    EXPECT_TRUE(view.value.recent.empty());

    Toasts toasts;
    // One fresh shape raises the stored total from 5 to 6, but the line counts only the shapes
    // still current, hence the singular "1 attack pattern".
    ASSERT_TRUE(noticed("shop.example", TrapShape{.how = "deep_hops"}, toasts.options()));
    view = snapshot(3);
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(view.value.line, "Kiv is watching 1 attack pattern on this PC.");
    EXPECT_EQ(view.value.new_total, 6);
    ASSERT_TRUE(view.value.last);
    EXPECT_EQ(view.value.last->label, "deep hops");
    const Json served = view.value.to_json();
    EXPECT_EQ(served["recent"],
              (Json::array({{{"label", "deep hops"}, {"hits", 1}, {"at", clock.now()}}})));
    EXPECT_EQ(served["local_only"], true);
    EXPECT_EQ(served["watching"], true);
}

}  // namespace
}  // namespace kiv::sense
