// The quiet modes: each reads back from its word in any case and with blanks around it; every
// other text is no mode, which the house reading takes as soft.
#include "core/moment/score/quiet_mode.h"

#include <gtest/gtest.h>

namespace kiv::moment {
namespace {

TEST(QuietMode, ReadsItsWordsAndTakesAnythingElseAsSoft) {
    const struct {
        const char* text;
        std::optional<QuietMode> mode;
        QuietMode house;
    } cases[] = {
        {"soft", QuietMode::soft, QuietMode::soft},
        {"normal", QuietMode::normal, QuietMode::normal},
        {"strict", QuietMode::strict, QuietMode::strict},
        {" Strict\t", QuietMode::strict, QuietMode::strict},
        {"NORMAL", QuietMode::normal, QuietMode::normal},
        {"", std::nullopt, QuietMode::soft},
        {"loud", std::nullopt, QuietMode::soft},
        {"strictly", std::nullopt, QuietMode::soft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(quiet_mode_from_text(c.text), c.mode);
        EXPECT_EQ(quiet_mode_or_soft(c.text), c.house);
        if (c.mode) {
            EXPECT_EQ(quiet_mode_from_text(to_text(*c.mode)), c.mode);
        }
    }
}

}  // namespace
}  // namespace kiv::moment
