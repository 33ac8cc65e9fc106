// The body record over its real sources: the keep step starves through the fire tails.
#include <gtest/gtest.h>

#include "core/moment/score/body_record.h"
#include "core/trackers/pac/repel.h"

namespace kiv::moment {
namespace {

using Strings = std::vector<std::string>;

// The hosts the record lists reach the fire tails' live list (and so the PAC file's extras);
// the record keeps the ones the tails took.
TEST(BodySources, KeepStarvesThroughTheFireTails) {
    std::vector<std::string> remembered;
    trackers::repel::bind(
        [&](std::string_view host, std::string_view category, std::optional<double>) {
            remembered.push_back(std::string(host) + " " + std::string(category));
        });
    BodyRecord record = body::blank();
    record.tracker->starve_hosts = {"px.shop.example", "PX.shop.example.", "beacon.shop.example"};

    const BodyRecord kept = body::keep(record);

    EXPECT_EQ(kept.tracker->starve_hosts, (Strings{"px.shop.example", "beacon.shop.example"}));
    EXPECT_TRUE(kept.tracker->fire);
    EXPECT_EQ(trackers::repel::fire_hosts(nullptr),
              (Strings{"px.shop.example", "beacon.shop.example"}));
    EXPECT_EQ(trackers::repel::pac_fire(nullptr).extras,
              (Strings{"px.shop.example", "beacon.shop.example"}));
    EXPECT_EQ(remembered, (Strings{"px.shop.example tracker", "beacon.shop.example tracker"}));
    trackers::repel::reset();
}

}  // namespace
}  // namespace kiv::moment
