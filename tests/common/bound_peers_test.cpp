#include "common/bound_peers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kiv {
namespace {

struct Peers {
    std::function<int()> answer;
};

TEST(BoundPeers, ABindingReplacesTheWholeRecordAndAHeldOneStaysAsItWas) {
    BoundPeers<Peers> bound(Peers{[] { return 0; }});
    const std::shared_ptr<const Peers> before = bound.get();
    EXPECT_EQ(before->answer(), 0);

    bound.bind(Peers{[] { return 7; }});
    EXPECT_EQ(bound.get()->answer(), 7);
    // A reader that took the record before the binding keeps it whole.
    EXPECT_EQ(before->answer(), 0);
}

}  // namespace
}  // namespace kiv
