// The shared look record: a decision word outside the four reads walk, the flags follow the
// decision, empty facts are dropped, and feature rows are backed by their evidence.
#include "core/tissue/pipeline.h"

#include <gtest/gtest.h>

#include "support/json_keys.h"

namespace kiv::tissue {
namespace {

TEST(TissuePipeline, TheDecisionWordSetsExactlyItsFlag) {
    struct Case {
        const char* given;
        const char* decision;
    };
    const std::vector<Case> cases = {{"starve", "starve"}, {"check", "check"},
                                     {"walk", "walk"},     {"could_not_see", "could_not_see"},
                                     {"Check", "walk"},    {"", "walk"},
                                     {"warn", "walk"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const TissueLook made = look({.tissue = "device",
                                      .decision = c.given,
                                      .starve = true,
                                      .check = true,
                                      .could_not_see = true,
                                      .facts = {"", "camera", ""},
                                      .industry_standard = true});
        EXPECT_EQ(made.decision, c.decision);
        EXPECT_EQ(made.starve, made.decision == "starve");
        EXPECT_EQ(made.check, made.decision == "check");
        EXPECT_EQ(made.walk, made.decision == "walk");
        EXPECT_EQ(made.could_not_see, made.decision == "could_not_see");
        EXPECT_EQ(made.facts, std::vector<std::string>{"camera"});
        EXPECT_FALSE(made.industry_standard);
    }
}

TEST(TissuePipeline, BandsDecideCheckOnlyAtHoldAndFull) {
    EXPECT_EQ(decision_for_band("hold"), CHECK);
    EXPECT_EQ(decision_for_band("full"), CHECK);
    EXPECT_EQ(decision_for_band("whisper"), WALK);
    EXPECT_EQ(decision_for_band("quiet"), WALK);
    EXPECT_EQ(decision_for_band(""), WALK);
}

TEST(TissuePipeline, ServesItsKeysInOrder) {
    const Json out = look({.tissue = "moment", .decision = "check"}).to_json();
    EXPECT_EQ(
        test::keys_of(out),
        (std::vector<std::string>{"tissue", "kin", "follows", "decision", "starve", "check", "walk",
                                  "could_not_see", "facts", "honest", "industry_standard"}));
    EXPECT_EQ(
        feature("gift", "money_pattern", "").to_json(),
        (Json{{"id", "gift"}, {"value", "money_pattern"}, {"evidence", ""}, {"backed", false}}));
    EXPECT_TRUE(feature("gift", "", "money_pattern").backed);
}

}  // namespace
}  // namespace kiv::tissue
