// The decision words: each decision has one word and reads back from it; any other spelling is
// no decision, and set_decision keeps a record's flags in step.
#include "core/tissue/decision.h"

#include <gtest/gtest.h>

#include "core/tissue/decide.h"

namespace kiv::tissue {
namespace {

// Takes the four Decision values through to_text and decision_from_text in both directions, then
// through set_decision on a fresh DecideVerdict. Both loops name the four values by hand, so a
// value added to the enum is covered only once it is listed in each of them.
TEST(Decision, EachWordReadsBackAndNoOtherTextIsADecision) {
    const struct {
        Decision decision;
        const char* word;
    } words[] = {{Decision::walk, "walk"},
                 {Decision::check, "check"},
                 {Decision::starve, "starve"},
                 {Decision::could_not_see, "could_not_see"}};
    for (const auto& w : words) {
        SCOPED_TRACE(w.word);
        EXPECT_EQ(to_text(w.decision), w.word);
        EXPECT_EQ(decision_from_text(w.word), w.decision);
    }
    // These differ from a real word by a capital, a leading space or a space for the underscore,
    // so reading that trimmed or folded its input would fail here.
    for (const char* other : {"", "Walk", " starve", "fog", "could not see"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(decision_from_text(other).has_value());
    }
}

TEST(Decision, SettingADecisionRaisesExactlyItsFlag) {
    for (const Decision decision :
         {Decision::walk, Decision::check, Decision::starve, Decision::could_not_see}) {
        SCOPED_TRACE(std::string(to_text(decision)));
        DecideVerdict verdict;
        set_decision(verdict, decision);
        EXPECT_EQ(verdict.decision, decision);
        // Comparing every flag with the decision checks the three that must stay false as well as
        // the one that is raised.
        EXPECT_EQ(verdict.walk, decision == Decision::walk);
        EXPECT_EQ(verdict.check, decision == Decision::check);
        EXPECT_EQ(verdict.starve, decision == Decision::starve);
        EXPECT_EQ(verdict.could_not_see, decision == Decision::could_not_see);
        EXPECT_EQ(verdict.to_json().at("decision"), to_text(decision));
    }
}

}  // namespace
}  // namespace kiv::tissue
