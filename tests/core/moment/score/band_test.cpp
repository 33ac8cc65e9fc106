// The band words: each band reads back from its word, only hold and full stop a moment, and a
// word that is no band (a stored record's typo, another case) never does.
#include "core/moment/score/band.h"

#include <gtest/gtest.h>

namespace kiv::moment {
namespace {

TEST(Band, EachWordReadsBackAndOnlyHoldAndFullHold) {
    const struct {
        Band band;
        const char* word;
        bool holds;
    } bands[] = {{Band::quiet, "quiet", false},
                 {Band::whisper, "whisper", false},
                 {Band::hold, "hold", true},
                 {Band::full, "full", true}};
    for (const auto& b : bands) {
        SCOPED_TRACE(b.word);
        EXPECT_EQ(to_text(b.band), b.word);
        EXPECT_EQ(band_from_text(b.word), b.band);
        EXPECT_EQ(band_holds(b.word), b.holds);
    }
    for (const char* other : {"", "Hold", "full ", "loud"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(band_from_text(other).has_value());
        EXPECT_FALSE(band_holds(other));
    }
}

}  // namespace
}  // namespace kiv::moment
