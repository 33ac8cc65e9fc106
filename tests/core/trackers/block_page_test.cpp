/*
 * Pins which categories offers_notice accepts: case and surrounding spaces don't matter, but the
 * whole word must match, so "malwares" is refused like "tracker" or an empty string.
 */
#include "core/trackers/block_page.h"

#include <gtest/gtest.h>

namespace kiv::trackers {
namespace {

TEST(BlockPage, NoticeCategories) {
    for (const char* category : {"miner", "money", "custom", "malware", "practice", " MALWARE "}) {
        EXPECT_TRUE(offers_notice(category)) << category;
    }
    for (const char* category : {"tracker", "ad", "ads", "", "browse", "malwares"}) {
        EXPECT_FALSE(offers_notice(category)) << category;
    }
}

}  // namespace
}  // namespace kiv::trackers
