#include "core/trackers/verdict/tracker.h"

#include <gtest/gtest.h>

#include "core/trackers/pac/repel.h"
#include "support/dns_packets.h"

namespace kiv::trackers {
namespace {

using test::cname_answer;

TEST(TrackerFacade, ClassifiesAndUncloaks) {
    const CheckFn check = [](std::string_view host) {
        return host == "listed.example" ? BlockVerdict::block("malware") : BlockVerdict{};
    };
    EXPECT_EQ(tracker::classify("localhost", check), (tracker::Classified{}));
    EXPECT_EQ(tracker::classify("pixel.shop.example"), (tracker::Classified{true, "tracker"}));
    EXPECT_EQ(tracker::classify("listed.example", check), (tracker::Classified{true, "malware"}));
    EXPECT_EQ(tracker::classify("listed.example"), (tracker::Classified{}));
    EXPECT_EQ(tracker::uncloak("pixel.shop.example"), (CloakHit{"pixel.shop.example", "tracker"}));
    EXPECT_EQ(tracker::uncloak("a.shop.example",
                               cname_answer("a.shop.example", {"stats.vendor.example"})),
              (CloakHit{"stats.vendor.example", "tracker"}));
    EXPECT_EQ(tracker::uncloak("a.shop.example"), std::nullopt);
}

TEST(TrackerFacade, StarvesThroughTheFireList) {
    std::vector<std::string> remembered;
    repel::bind([&](std::string_view host, std::string_view category, std::optional<double>) {
        remembered.push_back(std::string(host) + "|" + std::string(category));
    });
    EXPECT_EQ(tracker::starve({"Pixel.Shop.Example.", "localhost"}),
              (std::vector<std::string>{"pixel.shop.example"}));
    EXPECT_EQ(remembered, (std::vector<std::string>{"pixel.shop.example|tracker"}));
    repel::reset();
}

}  // namespace
}  // namespace kiv::trackers
