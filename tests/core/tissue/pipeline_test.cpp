// The shared look record: the flags follow the decision, which is served as its word, empty
// facts are dropped, and feature rows are backed by their evidence.
#include "core/tissue/pipeline.h"

#include <gtest/gtest.h>

#include "support/json_keys.h"

namespace kiv::tissue {
namespace {

// Checks what the shared records derive from the fields they are given: a look's flags come from
// its decision alone, and a feature is backed only through its evidence. It also covers two ways
// of reaching a decision, from a band's word and from a set of DecideFlags. The functions are
// called independently of each other, so no test here relies on stored state or on an earlier
// call.
TEST(TissuePipeline, TheDecisionSetsExactlyItsFlag) {
    for (const Decision given :
         {Decision::starve, Decision::check, Decision::walk, Decision::could_not_see}) {
        SCOPED_TRACE(to_text(given));
        // Three flags and industry_standard are passed as true whatever the decision is, so a look
        // that kept its caller's values would fail below.
        const TissueLook made = look({.tissue = "device",
                                      .decision = given,
                                      .starve = true,
                                      .check = true,
                                      .could_not_see = true,
                                      .facts = {"", "camera", ""},
                                      .industry_standard = true});
        EXPECT_EQ(made.decision, given);
        EXPECT_EQ(made.starve, given == Decision::starve);
        EXPECT_EQ(made.check, given == Decision::check);
        EXPECT_EQ(made.walk, given == Decision::walk);
        EXPECT_EQ(made.could_not_see, given == Decision::could_not_see);
        EXPECT_EQ(made.facts, std::vector<std::string>{"camera"});
        EXPECT_FALSE(made.industry_standard);
        EXPECT_EQ(made.to_json()["decision"], to_text(given));
    }
}

TEST(TissuePipeline, BandsDecideCheckOnlyAtHoldAndFull) {
    EXPECT_EQ(decision_for_band("hold"), Decision::check);
    EXPECT_EQ(decision_for_band("full"), Decision::check);
    EXPECT_EQ(decision_for_band("whisper"), Decision::walk);
    EXPECT_EQ(decision_for_band("quiet"), Decision::walk);
    // An empty band walks; it is not taken as could_not_see.
    EXPECT_EQ(decision_for_band(""), Decision::walk);
}

TEST(TissuePipeline, ServesItsKeysInOrder) {
    const Json out = look({.tissue = "moment", .decision = Decision::check}).to_json();
    EXPECT_EQ(
        test::keys_of(out),
        (std::vector<std::string>{"tissue", "kin", "follows", "decision", "starve", "check", "walk",
                                  "could_not_see", "facts", "honest", "industry_standard"}));
    // A value does not back a feature: with empty evidence it is served as unbacked. The check
    // after it swaps the two, and evidence without a value is enough.
    EXPECT_EQ(
        feature("gift", "money_pattern", "").to_json(),
        (Json{{"id", "gift"}, {"value", "money_pattern"}, {"evidence", ""}, {"backed", false}}));
    EXPECT_TRUE(feature("gift", "", "money_pattern").backed);
}

TEST(TissuePipeline, DecideAppliesItsRulesInOrder) {
    // The rows overlap so that the order shows. The first is also stacked, needed and known, yet
    // not being seen wins; in the second, being known wins over stacked and needed. Once a use is
    // needed, stacked alone separates check from starve. Later rows leave seen out and are not
    // could_not_see, so it has to default to true.
    const struct {
        DecideFlags flags;
        Decision decision;
    } cases[] = {
        {{.stacked = true, .needed = true, .seen = false, .known_ok = true},
         Decision::could_not_see},
        {{.stacked = true, .needed = true, .known_ok = true}, Decision::walk},
        {{.stacked = true, .needed = false}, Decision::walk},
        {{.stacked = true, .needed = true}, Decision::check},
        {{.stacked = false, .needed = true}, Decision::starve},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_text(c.decision));
        EXPECT_EQ(decide(c.flags), c.decision);
    }
}

}  // namespace
}  // namespace kiv::tissue
