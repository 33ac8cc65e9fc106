/*
 * Checks how witness_reveal::build turns loose facts about a check into short coded rows and the
 * text lines that show them. Facts that are blank after trimming leave no row, except that the
 * remote tool row is there even when nothing is given. One table walks through the rule for each
 * kind of row, and the last test fills every row to fix the order. Codes, lines and lookups are
 * views of the same rows and have to agree.
 */
#include "core/witness/witness_reveal.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::witness {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Reduces the rows to plain pairs, which can be compared as a whole and printed by a failing test.
Rows rows_of(const RevealCodes& codes) {
    Rows out;
    for (const RevealRow& row : codes.codes) out.emplace_back(row.code, row.means);
    return out;
}

// Gives stem1 to stem9, one more than the eight entries that functions and signals may show, so
// the cut is visible. Policy tags use it to show that they have no such cut.
std::vector<std::string> nine(const char* stem) {
    std::vector<std::string> out;
    for (int i = 1; i <= 9; ++i) out.push_back(stem + std::to_string(i));
    return out;
}

TEST(WitnessReveal, NothingGivenLeavesOnlyTheRemoteRow) {
    const RevealCodes codes = witness_reveal::build({});
    EXPECT_EQ(rows_of(codes), (Rows{{"RMT", "no"}}));
    // The text has a heading followed by one line per row, so a single row makes two lines.
    EXPECT_EQ(codes.lines,
              (std::vector<std::string>{"Reveal codes (each code is what happened on this Check):",
                                        "  RMT  no"}));
}

TEST(WitnessReveal, EachRowsRule) {
    struct Case {
        const char* what;
        RevealFacts facts;
        Rows rows;  // RMT "no" is left out of the expectation unless the case is about it
    };
    // For the WIN row, labels win over times, and two labels that are equal after trimming are
    // shown once. With times only, a missing resolved time repeats the created one, while a
    // missing created time is shown as 0.0 and not filled in from the other. Rails keep order and
    // repeats here: sepa, blank, card, sepa gives "sepa, card, sepa". An ASCII host appears only
    // beside a host that differs from it by more than letter case.
    const Case cases[] = {
        {"pending claim hash",
         {.witness_id = "wid", .claim_hash = "pending"},
         {{"WID", "wid"}, {"CLH", "pending"}}},
        {"two different labels",
         {.opened_label = "2026-12-21 10:00:00", .closed_label = "2026-12-21 10:02:00"},
         {{"WIN", "Kiv Check 2026-12-21 10:00:00 \u2192 2026-12-21 10:02:00 (this PC clock)"}}},
        {"the same label twice",
         {.opened_label = "10:00", .closed_label = " 10:00 "},
         {{"WIN", "Kiv Check 10:00 (this PC clock)"}}},
        {"only the opened label",
         {.opened_label = "10:00"},
         {{"WIN", "Kiv Check 10:00 (this PC clock)"}}},
        {"only the closed label",
         {.closed_label = "10:02"},
         {{"WIN", "Kiv Check 10:02 (this PC clock)"}}},
        {"labels win over times",
         {.created_at = 1.5, .resolved_at = 2.5, .closed_label = "10:02"},
         {{"WIN", "Kiv Check 10:02 (this PC clock)"}}},
        {"both times",
         {.created_at = 1766345678.25, .resolved_at = 1766345712.0},
         {{"WIN", "created_at=1766345678.25; resolved_at=1766345712.0"}}},
        {"only the created time",
         {.created_at = 1766345678.0},
         {{"WIN", "created_at=1766345678.0; resolved_at=1766345678.0"}}},
        {"only the resolved time",
         {.resolved_at = 1e-05},
         {{"WIN", "created_at=0.0; resolved_at=1e-05"}}},
        {"host alone", {.host = " pay.example "}, {{"HST", "pay.example"}}},
        {"ASCII host equal but for case",
         {.host = "Pay.Example", .ascii_host = "pay.example"},
         {{"HST", "Pay.Example"}}},
        {"ASCII host that differs",
         {.host = "b\u00fccher.example", .ascii_host = "xn--bcher-kva.example"},
         {{"HST", "b\u00fccher.example (ASCII xn--bcher-kva.example)"}}},
        {"ASCII host without a host", {.ascii_host = "xn--bcher-kva.example"}, {}},
        {"both addresses",
         {.you_ip = "192.168.1.2", .site_ip = "203.0.113.7"},
         {{"WIP", "this PC 192.168.1.2. Site 203.0.113.7"}}},
        {"only the site address",
         {.site_ip = "203.0.113.7"},
         {{"WIP", "this PC unknown. Site 203.0.113.7"}}},
        {"only this PC's address",
         {.you_ip = "192.168.1.2"},
         {{"WIP", "this PC 192.168.1.2. Site unknown"}}},
        {"niche unknown", {.niche = "unknown"}, {}},
        {"niche", {.niche = "bank"}, {{"NCH", "bank"}}},
        {"functions, first eight",
         {.functions = nine("f")},
         {{"FN", "f1, f2, f3, f4, f5, f6, f7, f8"}}},
        {"functions with blanks",
         {.functions = {"", " login ", "  ", "otp"}},
         {{"FN", "login, otp"}}},
        {"only blank functions", {.functions = {"", " "}}, {}},
        {"signals, first eight",
         {.signals = nine("s")},
         {{"SIG", "s1, s2, s3, s4, s5, s6, s7, s8"}}},
        {"policy tags, all",
         {.policy_tags = nine("t")},
         {{"TAG", "t1, t2, t3, t4, t5, t6, t7, t8, t9"}}},
        {"rails as given, repeats kept",
         {.rails = {"sepa", "", "card", " sepa"}},
         {{"RAL", "sepa, card, sepa"}}},
        {"live remote tool", {.remote_live = true}, {{"RMT", "LIVE"}}},
        {"meanings trimmed, blank ones dropped",
         {.soft_line = "  Hang on.  ", .surface = "   ", .outcome = "\tKeep me safe\n"},
         {{"SAY", "Hang on."}, {"OUT", "Keep me safe"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows = rows_of(witness_reveal::build(c.facts));
        // Removes the row only when it reads "no", so the live tool case still sees its "LIVE" row
        // and the other cases need not repeat the default.
        std::erase(rows, std::pair<std::string, std::string>{"RMT", "no"});
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(WitnessReveal, EveryCodeInItsFixedOrder) {
    // Sets something for every code. A new code in REVEAL_CODE_ORDER needs a fact here too, or the
    // count below no longer matches.
    const RevealFacts facts{
        .witness_id = "w",
        .claim_hash = "c",
        .host = "h.example",
        .ascii_host = "h.example",
        .soft_line = "say",
        .surface = "link / site address",
        .outcome = "continued",
        .remote_live = true,
        .clipboard_shape = "login-code paste (shape only, not the digits)",
        .rails = {"card"},
        .signals = {"urgent"},
        .you_ip = "192.168.1.2",
        .site_ip = "203.0.113.7",
        .site_url = "https://h.example/",
        .destination_host = "d.example",
        .niche = "bank",
        .program = "firefox",
        .route = "sms \u2192 h.example",
        .page_stack_hint = "login over pay",
        .functions = {"login"},
        .band = "high",
        .check_verdict = "likely_fake",
        .opened_label = "10:00",
        .policy_tags = {"APP"},
        .desk_triage = "transfer-shaped rush on the PC",
    };
    const RevealCodes codes = witness_reveal::build(facts);
    // Equal sizes are required first, because the loop indexes both sequences with the same
    // counter.
    ASSERT_EQ(codes.codes.size(), std::size(REVEAL_CODE_ORDER));
    for (std::size_t i = 0; i < codes.codes.size(); ++i) {
        EXPECT_EQ(codes.codes[i].code, REVEAL_CODE_ORDER[i]);
        EXPECT_EQ(codes.lines[i + 1], "  " + codes.codes[i].code + "  " + codes.codes[i].means);
    }
    // 23 rows and the heading.
    EXPECT_EQ(codes.lines.size(), 24u);
    EXPECT_EQ(codes.by_code("RTE"), "sms \u2192 h.example");
    // An unknown code gives no value, which differs from a row with an empty meaning.
    EXPECT_EQ(codes.by_code("NOPE"), std::nullopt);
    const Json by_code = codes.by_code_json();
    // The object must keep the order in which rows were added; sorted keys would put CLH ahead of
    // WID.
    EXPECT_EQ(by_code.begin().key(), "WID");
    EXPECT_EQ(by_code.size(), 23u);
    // Index 2 is the third row, after WID and CLH. Only the opened label was given, so no arrow
    // appears.
    EXPECT_EQ(codes.codes_json().at(2),
              (Json{{"code", "WIN"}, {"means", "Kiv Check 10:00 (this PC clock)"}}));
}

}  // namespace
}  // namespace kiv::witness
