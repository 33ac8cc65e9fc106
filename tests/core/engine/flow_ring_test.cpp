// The flow's ring: order across the wrap, runs that stop at the ring's end, drops when full,
// and a close that still hands out what waits.
#include "core/engine/flow_ring.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::core {
namespace {

using std::chrono::milliseconds;

flow::FlowEvent named(const std::string& host) { return {"dns_allow", host, "browse", "::1", {}}; }

std::vector<std::string> hosts(std::span<flow::FlowEvent> run) {
    std::vector<std::string> out;
    for (const flow::FlowEvent& event : run) out.push_back(event.domain);
    return out;
}

using Hosts = std::vector<std::string>;

TEST(FlowRing, KeepsOrderAcrossTheWrapInRunsThatStopAtTheEnd) {
    FlowRing ring(4);
    for (const char* host : {"a", "b", "c"}) EXPECT_TRUE(ring.push(named(host)));
    auto run = ring.take(2, milliseconds(0));
    ASSERT_TRUE(run);
    EXPECT_EQ(hosts(*run), (Hosts{"a", "b"}));
    ring.release(run->size());
    for (const char* host : {"d", "e", "f"}) EXPECT_TRUE(ring.push(named(host)));
    EXPECT_FALSE(ring.push(named("g")));  // c, d, e, f wait: full
    EXPECT_EQ(ring.dropped(), 1);

    run = ring.take(8, milliseconds(0));
    EXPECT_EQ(hosts(*run), (Hosts{"c", "d"}));  // the ring's end
    ring.release(run->size());
    run = ring.take(8, milliseconds(0));
    EXPECT_EQ(hosts(*run), (Hosts{"e", "f"}));
    ring.release(run->size());

    // Nothing waits: an empty run, not the end.
    run = ring.take(8, milliseconds(0));
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->empty());
}

// Drops are tallied by category for the store, in a bounded tally whose last place is "other".
TEST(FlowRing, TalliesDropsByCategoryWithinItsBound) {
    FlowRing ring(1);
    EXPECT_TRUE(ring.push(named("held")));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ring.push({"dns_block", "t.example", "tracker"}));
    for (std::size_t i = 0; i < FlowRing::MAX_DROP_CATEGORIES + 5; ++i)
        EXPECT_FALSE(ring.push({"dns_block", "x.example", "kind" + std::to_string(i)}));
    const auto drops = ring.take_drops();
    ASSERT_EQ(drops.size(), FlowRing::MAX_DROP_CATEGORIES);
    EXPECT_EQ(drops.front(), (std::pair<std::string, long long>{"tracker", 3}));
    EXPECT_EQ(drops.back().first, "other");
    long long total = 0;
    for (const auto& [category, count] : drops) total += count;
    EXPECT_EQ(total, ring.dropped());
    EXPECT_TRUE(ring.take_drops().empty());  // taken once
}

TEST(FlowRing, AClosedRingDropsPushesAndStillHandsOutWhatWaits) {
    FlowRing ring(4);
    flow::FlowEvent event = named("a");
    event.details = flow::DnsFacts{.query_type = 1};
    EXPECT_TRUE(ring.push(std::move(event)));
    ring.close();
    EXPECT_FALSE(ring.push(named("b")));
    EXPECT_EQ(ring.dropped(), 0);  // closed, not full
    auto run = ring.take(8, milliseconds(0));
    ASSERT_TRUE(run);
    EXPECT_EQ(hosts(*run), Hosts{"a"});
    EXPECT_EQ((*run)[0].details, flow::FlowDetails(flow::DnsFacts{.query_type = 1}));
    ring.release(run->size());
    EXPECT_FALSE(ring.take(8, milliseconds(1000)));  // the end, without waiting
}

}  // namespace
}  // namespace kiv::core
