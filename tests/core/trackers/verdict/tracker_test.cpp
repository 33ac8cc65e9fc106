/*
 * Drives the tracker entry points that join the name, answer and list checks into one verdict, and
 * compares what they return with what reaches the callback bound in repel. That callback is shared
 * state: starve and look_host reach it without being handed it. It captures a local vector by
 * reference, so the tests that bind it reset it before they return.
 */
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
    // The same host gives nothing on the next line, where no check is passed, so the category
    // comes from the callback and not from the name.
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
    // The name is lower-cased and loses its end dot before it is stored, and localhost is dropped.
    // The returned list and the callback must agree on what was starved.
    EXPECT_EQ(tracker::starve({"Pixel.Shop.Example.", "localhost"}),
              (std::vector<std::string>{"pixel.shop.example"}));
    EXPECT_EQ(remembered, (std::vector<std::string>{"pixel.shop.example|tracker"}));
    repel::reset();
}

TEST(TrackerFacade, LooksAtOneHostAndStarvesWhatItFinds) {
    std::vector<std::string> remembered;
    repel::bind([&](std::string_view host, std::string_view, std::optional<double>) {
        remembered.emplace_back(host);
    });
    const CheckFn check = [](std::string_view host) {
        return host == "listed.example" ? BlockVerdict::block("ad") : BlockVerdict{};
    };
    struct Case {
        std::string_view host;
        std::string wire;
        tissue::Decision decision;
        std::vector<std::string> facts;
        std::string starve_host;
        std::string category;
    };
    // A name shaped by itself is recorded as a cname fact pointing to itself, while a listed name
    // gives a list fact. In the second row the host to starve is the target listed.example, not
    // the asked a.shop.example.
    const std::vector<Case> cases = {
        {"Pixel.Shop.Example.",
         "",
         tissue::Decision::starve,
         {"cname:pixel.shop.example->pixel.shop.example"},
         "pixel.shop.example",
         "tracker"},
        {"a.shop.example",
         cname_answer("a.shop.example", {"listed.example"}),
         tissue::Decision::starve,
         {"cname:a.shop.example->listed.example"},
         "listed.example",
         "ad"},
        {"listed.example",
         "",
         tissue::Decision::starve,
         {"list:listed.example"},
         "listed.example",
         "ad"},
        {"shop.example", "", tissue::Decision::walk, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // The vector outlives each row, so names from the row before would otherwise count against
        // this one.
        remembered.clear();
        const tracker::TrackerLook look = tracker::look_host(c.host, c.wire, check);
        EXPECT_EQ(look.decision, c.decision);
        EXPECT_EQ(look.facts, c.facts);
        EXPECT_EQ(look.starve_host, c.starve_host);
        EXPECT_EQ(look.category, c.category);
        // A walk decision has an empty starve_host, which must mean an empty cut and no call to
        // the callback.
        const std::vector<std::string> cut = c.starve_host.empty()
                                                 ? std::vector<std::string>{}
                                                 : std::vector<std::string>{c.starve_host};
        EXPECT_EQ(look.cut, cut);
        EXPECT_EQ(remembered, cut);
        const Json served = look.to_json();
        EXPECT_EQ(served.at("schema"), "kiv.tracker.v1");
        EXPECT_EQ(served.at("tissue"), "tracker");
        EXPECT_EQ(served.at("honest"), tracker::HONEST);
        EXPECT_TRUE(served.at("gpc").contains("ad_id_off"));
    }
    repel::reset();
}

}  // namespace
}  // namespace kiv::trackers
