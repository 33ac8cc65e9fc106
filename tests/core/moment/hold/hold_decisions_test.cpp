// The decision log over the real state file: its rows newest first, the 100-row cap and the
// outcome labels.
#include "core/moment/hold/hold_decisions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/persist/app_state.h"
#include "support/fake_clock.h"

namespace kiv::moment {
namespace {

TEST(HoldDecisions, RowsGoNewestFirstWithTheirOutcomeAndTheLogKeeps100) {
    test::FakeClock clock;
    // The braces fill the entry by position: id, hold class, domain, vault action, source, check
    // surface. The decision is passed apart from them.
    const std::optional<HoldDecisionRow> row = record_decision(
        {"h1", "money", "pay.example", "keep_secured", "pause_check", "pay"}, HoldDecision::deny);
    ASSERT_TRUE(row.has_value());
    // The whole log is compared, so an extra key or a second row fails as well. The time comes
    // from the fake clock.
    EXPECT_EQ(persist::get(persist::state::HOLD_DECISIONS),
              Json::array({Json{{"id", "h1"},
                                {"hold_class", "money"},
                                {"domain", "pay.example"},
                                {"decision", "deny"},
                                {"vault_action", "keep_secured"},
                                {"check_surface", "pay"},
                                {"outcome", "Keep me safe"},
                                {"at", clock.now()},
                                {"source", "pause_check"}}}));

    // These rows are h2 to h121, which makes 121 with h1. A cap of 100 keeps h121 down to h22 and
    // drops the 21 oldest, h1 to h21.
    for (int i = 0; i < 120; ++i) {
        clock.advance(1);
        ASSERT_TRUE(record_decision(
            {"h" + std::to_string(i + 2), "money", "pay.example", "accept", "manual", ""},
            HoldDecision::allow));
    }
    const Json rows = persist::get(persist::state::HOLD_DECISIONS);
    ASSERT_EQ(rows.size(), HOLD_DECISIONS_KEEP);
    EXPECT_EQ(rows.front()["id"], "h121");
    EXPECT_EQ(rows.back()["id"], "h22");
    EXPECT_EQ(rows.front()["outcome"], "continued");
    EXPECT_TRUE(rows.front()["vault_action"] == "accept");

    // A decision without a vault action stores null, not an empty string, while its outcome does
    // become an empty string.
    ASSERT_TRUE(record_decision({"", "network", "ads.example", std::nullopt, "dns_block", ""},
                                HoldDecision::deny));
    EXPECT_TRUE(persist::get(persist::state::HOLD_DECISIONS).front()["vault_action"].is_null());
    EXPECT_EQ(persist::get(persist::state::HOLD_DECISIONS).front()["outcome"], "");
}

TEST(HoldDecisions, OutcomeLabels) {
    // The first three actions get wording of their own. "this_was_me" and "snooze" read as their
    // names with spaces for underscores, and an empty action stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"keep_secured", "Keep me safe"}, {"accept", "continued"}, {"trust_site", "trusted"},
        {"this_was_me", "this was me"},   {"snooze", "snooze"},    {"", ""},
    };
    for (const auto& [action, label] : cases) EXPECT_EQ(outcome_label(action), label) << action;
}

}  // namespace
}  // namespace kiv::moment
