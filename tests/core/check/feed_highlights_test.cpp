/*
 * Checks how a finished hold becomes a row of the feed and how that row is stored and found again.
 * Host, reason and rails are first turned into a bank label, a clipboard shape and a script key,
 * and the signals are cleaned; `highlight_from_hold` brings these together in one JSON row.
 * `with_hold_row` then works that row into the persisted state through `persist::update_state`.
 * Only after that can `find_hold_row` and `store_row_fields` reach it by its id, and `feed_rows`
 * show it among the notices.
 */
#include "core/check/feed_highlights.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/persist/app_state.h"
#include "support/fake_clock.h"

namespace kiv::check {
namespace {

TEST(FeedHighlights, BankLabelsMatchWholeLabelsOnly) {
    struct Case {
        std::string_view host;
        std::string_view label;
    };
    // Hyphens split a name into words: "secure-chase-login" holds the whole word "chase", while
    // "purchase" only ends in it. Two spellings may share one label, as "gtbank" and "gttbank" do,
    // and "co.uk" is passed over as a suffix to reach "barclays".
    const Case cases[] = {
        {"www.gtbank.com", "GTBank"},
        {"gttbank.com", "GTBank"},
        {"online.bankofamerica.com", "Bank of America"},
        {"secure-chase-login.example", "Chase"},
        {"access-bank.ng", "Access Bank"},
        {"wise.com", "Wise"},
        {"barclays.co.uk", "Barclays"},
        // A brand inside another word names no bank: a signed note must not name the wrong one.
        {"purchase.example", ""},
        {"dubai-travel.example", ""},
        {"cuba.example", ""},
        {"otherwise.example", ""},
        // Only the registrable name counts, not a label in front of it.
        {"chase.attacker.example", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host));
        EXPECT_EQ(bank_label_for_host(c.host), c.label);
    }
    // Adding or removing a bank name means changing this number too.
    EXPECT_EQ(bank_display_names().size(), 28u);
}

TEST(FeedHighlights, ShapesAndScripts) {
    struct Case {
        std::string_view reason;
        std::vector<std::string> rails;
        bool remote;
        std::string_view surface;
        std::string_view shape;
        std::string_view script;
    };
    // The first two rows differ only in `remote`, which alone turns "generic_rush" into
    // "otp_remote". A rail can supply the shape when the reason has none, as "wire_shape" does for
    // "money". The reason can outrank the shape: "shortener" keeps "short_link" although its rail
    // makes the shape "gift-like".
    const Case cases[] = {
        {"clipboard_phone", {}, true, "", "otp-like", "otp_remote"},
        {"clipboard_phone", {}, false, "", "otp-like", "generic_rush"},
        {"money", {"wire_shape"}, false, "pay", "transfer-like", "wire_rush"},
        {"bank_during_remote", {}, false, "", "", "remote_coach"},
        {"lookalike", {}, false, "link", "", "lookalike_walk"},
        {"shortener", {"gift_shape"}, false, "", "gift-like", "short_link"},
        {"clipboard_gift", {}, false, "", "gift-like", "gift_rush"},
        {"crypto_shape", {}, false, "", "crypto-like", "crypto_rush"},
        {"clipboard_remote", {}, false, "", "remote-session-like", "generic_rush"},
        {"money", {}, false, "pay", "", "generic_rush"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reason));
        const std::string shape = shape_from_reason(c.reason, c.rails);
        EXPECT_EQ(shape, c.shape);
        // The computed shape is passed on, so a wrong shape can make the script key fail as well.
        EXPECT_EQ(script_key_for({.reason = c.reason,
                                  .rails = c.rails,
                                  .remote_live = c.remote,
                                  .clipboard_shape = shape,
                                  .surface = c.surface}),
                  c.script);
    }
}

// Of the 14 inputs, the empty one, the bare digits and the repeated "lookalike" are dropped, which
// leaves 11. The limit of 8 then cuts "e", "f" and "g", so "d" is last. Digits with other text
// around them stay.
TEST(FeedHighlights, SignalsAreCleaned) {
    const std::string long_url = "https://example.com/" + std::string(80, 'a');
    const std::vector<std::string> cleaned =
        sanitize_signals({" lookalike ", "", "12345678", "acct:12345678", "v1.2.3456", long_url,
                          "lookalike", "a", "b", "c", "d", "e", "f", "g"});
    ASSERT_EQ(cleaned.size(), 8u);
    EXPECT_EQ(cleaned[0], "lookalike");
    EXPECT_EQ(cleaned[1], "acct:12345678");
    EXPECT_EQ(cleaned[2], "v1.2.3456");
    // The address has 20 + 80 = 100 characters; 77 of them and three dots make the limit of 80.
    EXPECT_EQ(cleaned[3], long_url.substr(0, 77) + "...");
    EXPECT_EQ(cleaned[3].size(), 80u);
    EXPECT_EQ(cleaned[7], "d");
}

// Made of awkward values: no id, a padded host in mixed case, an empty rail, an empty soft line
// and a signal of digits only. A test that needs to find its row again sets an id first.
HoldFacts resolved_pause() {
    return {.id = "",
            .created_at = 1766340000.0,
            .resolved_at = 1766340060.5,
            .surface = "pay",
            .display_host = " Secure-Chase-Login.example ",
            .domain = "secure-chase-login.example",
            .reason = "remote-jobs",
            .rails = {"money", ""},
            .band = "rush",
            .soft_line = "",
            .signals = {"lookalike", "12345678"}};
}

TEST(FeedHighlights, AHoldRowKeepsItsKeysInOrderAndAFreshId) {
    test::FakeClock clock;
    const Json row = highlight_from_hold(resolved_pause(), "I held that for you.", "Keep me safe");
    std::vector<std::string> keys;
    for (const auto& item : row.items()) keys.push_back(item.key());
    // The expected keys are not in alphabetical order, so this also fails if the JSON type stops
    // keeping the order of insertion.
    EXPECT_EQ(keys, (std::vector<std::string>{"id",
                                              "line",
                                              "at",
                                              "created_at",
                                              "kind",
                                              "surface",
                                              "outcome",
                                              "domain",
                                              "host",
                                              "ascii_host",
                                              "reason",
                                              "rails",
                                              "script_id",
                                              "script_key",
                                              "band",
                                              "soft_line",
                                              "remote_live",
                                              "clipboard_shape",
                                              "fire_drill",
                                              "signals",
                                              "bank_label",
                                              "check_verdict",
                                              "source",
                                              "you_ip",
                                              "site_ip",
                                              "site_url",
                                              "destination_host",
                                              "niche",
                                              "program",
                                              "route",
                                              "page_stack_hint",
                                              "functions"}));
    // Two rows made in one second never share an id.
    const Json other = highlight_from_hold(resolved_pause(), "x", "Keep me safe");
    EXPECT_EQ(row["id"].get<std::string>().size(), 36u);
    // Both rows come from equal facts under the fake clock, so the id can't be derived from the
    // hold's content or its time.
    EXPECT_NE(row["id"], other["id"]);
    // Only the spaces around the host go; its capitals stay for display.
    EXPECT_EQ(row["host"], "Secure-Chase-Login.example");
    EXPECT_EQ(row["rails"], Json::array({"money"}));
    // With an empty soft line, the row's own line takes its place.
    EXPECT_EQ(row["soft_line"], "I held that for you.");
    EXPECT_EQ(row["signals"], Json::array({"lookalike"}));
    EXPECT_EQ(row["bank_label"], "Chase");
    // "remote" in a reason is not a live remote-control tool.
    EXPECT_EQ(row["remote_live"], false);
    EXPECT_EQ(row["kind"], "kiv_check");
    // The row is dated by when the hold was resolved, 60.5 s after it was created.
    EXPECT_EQ(row["at"], 1766340060.5);
}

TEST(FeedHighlights, NoticesNeverCutHoldRows) {
    test::FakeClock clock(1000.0);
    for (int i = 0; i < 45; ++i) {
        HoldFacts pause = resolved_pause();
        pause.id = "hold-" + std::to_string(i);
        pause.resolved_at = 1000.0 + i;
        const Json row = highlight_from_hold(pause, "held " + std::to_string(i), "Keep me safe");
        // The row is added to the document handed in, so each pass builds on the rows stored by
        // the one before.
        ASSERT_TRUE(persist::update_state([&](const Json& document) {
                        return with_hold_row(document, row).json();
                    }).ok);
    }
    // A notice writer cuts its own list to 12, as every one of them does.
    Json notices = Json::array();
    // Counts down so that the newest notice, at 2011, comes first in the list.
    for (int i = 11; i >= 0; --i)
        notices.push_back({{"line", "notice"}, {"surface", "attack"}, {"at", 2000.0 + i}});
    // Replaces the notices' list only. The holds have a list of their own, so this write can't
    // push them out.
    persist::patch(persist::state::FEED_HIGHLIGHTS, notices);

    const Json holds = persist::get(persist::state::HOLD_HIGHLIGHTS);
    // Of the 45 rows written, the newest 40 remain, "hold-44" down to "hold-5".
    ASSERT_EQ(holds.size(), HOLD_HIGHLIGHTS_KEEP);
    EXPECT_EQ(holds[0]["id"], "hold-44");
    EXPECT_EQ(persist::get(persist::state::LAST_FEED_LINE), "held 44");
    // The id is trimmed before the search, and a blank one finds nothing.
    EXPECT_TRUE(find_hold_row(" hold-5 "));
    EXPECT_FALSE(find_hold_row("hold-4"));
    EXPECT_FALSE(find_hold_row("  "));

    // The two lists are merged with the newest first. All 12 notices (2000 to 2011) are later than
    // any hold (1000 to 1044), so they fill places 0 to 11, and the 8 newest holds fill the rest
    // of the 20.
    const Json shown = feed_rows(persist::load_state(), 20);
    ASSERT_EQ(shown.size(), 20u);
    EXPECT_EQ(shown[0]["at"], 2011.0);
    EXPECT_EQ(shown[12]["id"], "hold-44");
}

TEST(FeedHighlights, LookedUpAddressesAreStoredOnTheRow) {
    HoldFacts pause = resolved_pause();
    pause.id = "hold-1";
    const Json row = highlight_from_hold(pause, "held", "Keep me safe");
    ASSERT_TRUE(persist::update_state([&](const Json& document) {
                    return with_hold_row(document, row).json();
                }).ok);
    EXPECT_TRUE(store_row_fields("hold-1", {{"site_ip", "203.0.113.7"}}));
    // An id with no stored row returns false, so a caller can tell that nothing was kept.
    EXPECT_FALSE(store_row_fields("hold-2", {{"site_ip", "203.0.113.7"}}));
    EXPECT_EQ(find_hold_row("hold-1")->value("site_ip", ""), "203.0.113.7");
}

}  // namespace
}  // namespace kiv::check
