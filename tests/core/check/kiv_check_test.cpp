// The Check's verdict words: each verdict reads back from its word and a card serves the word,
// and a word that is no verdict (another case, a blank) is not read as one.
#include "core/check/kiv_check.h"

#include <gtest/gtest.h>

namespace kiv::check {
namespace {

TEST(CheckVerdict, EachWordReadsBackAndIsServedOnTheCard) {
    const struct {
        CheckVerdict verdict;
        const char* word;
    } verdicts[] = {{CheckVerdict::likely_legit, "likely_legit"},
                    {CheckVerdict::likely_fake, "likely_fake"},
                    {CheckVerdict::caution, "caution"},
                    {CheckVerdict::unknown, "unknown"}};
    for (const auto& v : verdicts) {
        SCOPED_TRACE(v.word);
        EXPECT_EQ(to_text(v.verdict), v.word);
        EXPECT_EQ(check_verdict_from_text(v.word), v.verdict);
        EXPECT_EQ(string_member(CheckCard{.verdict = v.verdict}.to_json(), "verdict"), v.word);
    }
    for (const char* other : {"", "Caution", "likely_fake ", "fake"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(check_verdict_from_text(other).has_value());
    }
    EXPECT_EQ(CheckCard{}.verdict, CheckVerdict::unknown);
}

}  // namespace
}  // namespace kiv::check
