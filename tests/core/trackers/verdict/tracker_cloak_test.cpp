/*
 * Checks three ways of spotting a tracker: by the shape of a hostname, by the CNAME targets in a
 * raw DNS answer, and by a list check or an installed intelligence object. Shape and apex are
 * pinned first because the cloak rows lean on both: a target counts only outside the asked name's
 * own site. Answers are built in memory by cname_answer, so no row needs a live resolver. The
 * intelligence object is shared state set through use_net_intelligence, and the test that installs
 * it also removes it.
 */
#include "core/trackers/verdict/tracker_cloak.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/trackers/verdict/net_intelligence.h"
#include "support/dns_packets.h"

namespace kiv::trackers {
namespace {

using test::cname_answer;

TEST(TrackerShape, NamesThatLookLikeTrackers) {
    struct Case {
        const char* host;
        bool shaped;
    };
    const Case cases[] = {
        {"pixel.shop.example", true},  // a host word in front of the site
        {"metrics-eu.shop.example", true},
        {"tags.shop.example", true},
        {"marketing.shop.example", true},
        {"a.collect.shop.example", true},  // any label in front counts
        {"PIXEL.Shop.Example.", true},
        {"pixelfed.shop.example", false},  // a word must end at a dot, a dash or the end
        {"shop.example", false},
        {"ads.example", true},  // a name that is its own site: the shape rule
        {"ads-cdn.example", true},
        {"tags.example", false},  // host words alone do not shape a site's name
        // Only labels in front of the site are read, so a site is not starved for its name.
        {"www.events.example", false},
        {"www.ads.example", false},
        {"www.tag-heuer.example", false},
        {"shop.events.example", false},
        {"www.metrics.co.uk", false},
        {"metrics.shop.co.uk", true},
        {"stats.co.uk", true},  // a site under a two-label suffix is read whole
        // CDN names are never shaped.
        {"pixel.akamaihd.net", false},
        {"metrics.d1.cloudfront.net", false},
        {"localhost", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(hostname_shaped_tracker(c.host), c.shaped);
    }
}

// A bare suffix or a single label comes back unchanged instead of empty. The cloudfront.net row
// keeps a shared CDN as one site, although the list's private section names it as a suffix. In the
// last row the empty label and the end dot go before the split.
TEST(TrackerShape, ApexFromThePublicSuffixList) {
    EXPECT_EQ(apex("a.b.shop.example"), "shop.example");
    EXPECT_EQ(apex("a.shop.co.uk"), "shop.co.uk");
    EXPECT_EQ(apex("tracker.shop.co.nz"), "shop.co.nz");
    EXPECT_EQ(apex("d1.cloudfront.net"), "cloudfront.net");
    EXPECT_EQ(apex("shop.example"), "shop.example");
    EXPECT_EQ(apex("co.uk"), "co.uk");
    EXPECT_EQ(apex("localhost"), "localhost");
    EXPECT_EQ(apex("a..shop.example."), "shop.example");
}

TEST(TrackerCloak, ReadsTheCnameChain) {
    // The first two targets differ only in case, so they fold into one lower-case entry, and the
    // order of the chain is kept.
    const std::string wire = cname_answer(
        "a.shop.example", {"Edge.CDNvendor.example", "edge.cdnvendor.example", "b.other.example"});
    EXPECT_EQ(cname_targets(wire),
              (std::vector<std::string>{"edge.cdnvendor.example", "b.other.example"}));
    EXPECT_TRUE(cname_targets("not a dns message").empty());
    EXPECT_TRUE(cname_targets("").empty());
}

TEST(TrackerCloak, ShapeCloaks) {
    struct Case {
        const char* query;
        std::vector<std::string> targets;
        std::optional<CloakHit> hit;
    };
    // CDN targets have a stricter rule than vendor ones. Behind the same query, tracking-x hits at
    // vendor.example but not at d1.cloudfront.net, while pixel still hits there.
    const Case cases[] = {
        {"a.shop.example",
         {"metrics.cdnvendor.example"},
         CloakHit{"metrics.cdnvendor.example", "tracker"}},
        {"a.shop.example", {"img.shop.example"}, std::nullopt},  // same apex
        {"a.shop.example",
         {"plain.cdnvendor.example", "collect.other.example"},
         CloakHit{"collect.other.example", "tracker"}},              // first hit wins
        {"x.akamaihd.net", {"pixel.cloudfront.net"}, std::nullopt},  // CDN to CDN
        {"a.shop.example",
         {"pixel.d1.cloudfront.net"},
         CloakHit{"pixel.d1.cloudfront.net", "tracker"}},
        {"a.shop.example",
         {"tracking-x.d1.cloudfront.net"},
         std::nullopt},  // host word only, to a CDN
        {"a.shop.example",
         {"tracking-x.vendor.example"},
         CloakHit{"tracking-x.vendor.example", "tracker"}},
    };
    for (const Case& c : cases) {
        // The trace reads the first target, so a row must hold at least one.
        SCOPED_TRACE(c.targets.front());
        EXPECT_EQ(shape_hide(c.query, cname_answer(c.query, c.targets)), c.hit);
    }
    // The answer alone would hit through pixel.other.example, so this row shows that an empty
    // query is enough to stop it.
    EXPECT_EQ(shape_hide("", cname_answer("a.shop.example", {"pixel.other.example"})),
              std::nullopt);
    EXPECT_EQ(shape_hide("a.shop.example", ""), std::nullopt);
}

// Each question is answered yes for one host only, so a hit can be traced to tracker or to see.
class FakePackage final : public NetIntelligence {
public:
    bool tracker(std::string_view host) override { return host == "known.vendor.example"; }
    bool cdn(std::string_view) override { return false; }
    NetSee see(std::string_view address, std::string_view behind,
               std::string_view hidden) override {
        last_see = std::string(address) + "|" + std::string(behind) + "|" + std::string(hidden);
        return {.cloak = behind == "seen.vendor.example"};
    }
    std::vector<std::string> track_tails() override { return {}; }
    void also(const std::vector<std::string>&) override {}
    std::string last_see;
};

TEST(TrackerCloak, HiddenTrackers) {
    const CheckFn check = [](std::string_view host) {
        if (host == "ads.vendor.example") return BlockVerdict::block("ad");
        if (host == "mine.vendor.example") return BlockVerdict::block("custom");
        return BlockVerdict{};
    };
    const auto hidden = [&](const std::vector<std::string>& targets) {
        return hidden_tracker("a.shop.example", cname_answer("a.shop.example", targets), check);
    };
    EXPECT_EQ(hidden({"ads.vendor.example"}), (CloakHit{"ads.vendor.example", "ad"}));
    // A target the person blocked is no cloak; the shape test still runs after it.
    EXPECT_EQ(hidden({"mine.vendor.example"}), std::nullopt);
    EXPECT_EQ(hidden({"mine.vendor.example", "pixel.vendor.example"}),
              (CloakHit{"pixel.vendor.example", "tracker"}));
    EXPECT_EQ(hidden({"ads.shop.example"}), std::nullopt);  // under the asked apex
    // This target gives nothing here and a hit once the package is installed below, so the
    // difference comes from the package alone.
    EXPECT_EQ(hidden({"known.vendor.example"}), std::nullopt);

    FakePackage package;
    // The pointer refers to a local object, so it must be cleared before the test returns. EXPECT
    // checks carry on after a failure, which lets the reset at the end still run.
    use_net_intelligence(&package);
    EXPECT_EQ(hidden({"known.vendor.example"}), (CloakHit{"known.vendor.example", "tracker"}));
    EXPECT_EQ(hidden({"seen.vendor.example"}), (CloakHit{"seen.vendor.example", "tracker"}));
    EXPECT_EQ(package.last_see, "https://a.shop.example/|seen.vendor.example|a.shop.example");
    use_net_intelligence(nullptr);
}

TEST(TrackerCloak, SlippedTrackers) {
    EXPECT_EQ(probe_slipped_tracker("pixel.shop.example", {}),
              (CloakHit{"pixel.shop.example", "tracker"}));
    EXPECT_EQ(probe_slipped_tracker("www.shop.example", {}), std::nullopt);
    const ResolveWireFn resolve = [](std::string_view host) -> std::optional<std::string> {
        return cname_answer(host, {"beacon.vendor.example"});
    };
    EXPECT_EQ(probe_slipped_tracker("www.shop.example", {}, resolve),
              (CloakHit{"beacon.vendor.example", "tracker"}));
}

TEST(TrackerCloak, PacWordLists) {
    const ShapeLabels labels = pac_shape_labels();
    // Only the two ends of this list are fixed, while shape_words below is compared whole, so a
    // new shape word needs an edit here.
    EXPECT_TRUE(
        labels.host_words.starts_with("analytics|metrics|telemetry|tracking|track|tracker|"));
    EXPECT_TRUE(labels.host_words.ends_with("|affiliate|adserver|ingest"));
    EXPECT_EQ(labels.shape_words,
              "pixel|collect|beacon|tag|ads|telemetry|telem|metrics|track|analytics|ingest|stats|"
              "stat|trk|segment|"
              "logger|events|probe|monit");
    const auto tails = pac_cdn_tails();
    EXPECT_EQ(tails.size(), 15u);
    EXPECT_TRUE(std::is_sorted(tails.begin(), tails.end()));
}

}  // namespace
}  // namespace kiv::trackers
