#include "core/moment/hold/feed_outside.h"

#include <gtest/gtest.h>

#include "core/persist/app_state.h"

namespace kiv::moment {
namespace {

// The growth the attack response keeps, as the feed reads it: by the host's normal form, none
// for a host never met or a memory of the wrong shape.
TEST(FeedOutside, TheAttackGrowthIsReadFromTheResponsesMemory) {
    persist::patch(persist::state::ATTACK_GROWTH,
                   Json{{"hosts", {{"bad.example", {{"hits", 3}, {"category", "malware"}}}}},
                        {"total_hits", 3}});
    const std::optional<AttackGrowth> met = attack_growth(" Bad.Example. ");
    ASSERT_TRUE(met);
    EXPECT_EQ(met->host, "bad.example");
    EXPECT_EQ(met->hits, 3);
    EXPECT_FALSE(attack_growth("new.example"));
    EXPECT_FALSE(attack_growth(""));
    persist::patch(persist::state::ATTACK_GROWTH, Json{{"hosts", Json::array()}});
    EXPECT_FALSE(attack_growth("bad.example"));
}

}  // namespace
}  // namespace kiv::moment
