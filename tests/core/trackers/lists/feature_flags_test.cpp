/*
 * Checks that the flags start from built-in defaults and that saved state overrides them without
 * adding flags of its own.
 */
#include "core/trackers/lists/feature_flags.h"

#include <gtest/gtest.h>

#include "core/persist/app_state.h"

namespace kiv::trackers {
namespace {

TEST(FeatureFlags, DefaultsOverlaidFromTheStateFile) {
    EXPECT_EQ(feature_flags::snapshot(), feature_flags::defaults());
    EXPECT_TRUE(feature_flags::get("mykiv"));
    EXPECT_FALSE(feature_flags::get("ask_slm"));

    // The unknown "bogus" never enters the snapshot, which stays at five flags, so get answers
    // with the caller's fallback.
    persist::save_state({{"feature_flags", {{"mykiv", false}, {"ask_slm", false}, {"bogus", true}}},
                         {"ask_slm", true}});
    const auto flags = feature_flags::snapshot();
    EXPECT_EQ(flags.size(), 5u);
    EXPECT_FALSE(flags.at("mykiv"));
    EXPECT_TRUE(flags.at("ask_slm"));  // the top-level key wins over the map
    EXPECT_FALSE(feature_flags::get("bogus"));
    EXPECT_TRUE(feature_flags::get("bogus", true));
}

}  // namespace
}  // namespace kiv::trackers
