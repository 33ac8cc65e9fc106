// The shape rules of the quiet-site ask over tables: which names look like sites people open,
// which registrable name an answer lands on, and which categories an answer may change.
#include "core/act/quiet_site_shape.h"

#include <gtest/gtest.h>

namespace kiv::act {
namespace {

TEST(QuietSiteShape, SiteShapedNamesFollowTheLabelRules) {
    const struct {
        const char* host;
        bool shaped;
    } cases[] = {
        {"bakery-town.com", true},        // two labels
        {"Bakery-Town.COM.", true},       // normal form first
        {"www.bakery-town.com", true},    // three with www first
        {"shop.bakery-town.com", false},  // three, second-last not a second level
        {"bakery.co.uk", true},           // three, second level, short last label
        {"bakery.co.wales", false},       // ... but a last label of five
        {"www.bakery.co.wales", true},    // four with www: no length test on the last
        {"api.bakery.co.uk", false},      // four without www
        {"a.b.c.d.example", false},       // five labels
        {"localhost", false},             // no dot
        {"x..com", false},                // an empty label counts: three labels, not two
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_site_shaped(c.host), c.shaped);
    }
}

TEST(QuietSiteShape, TheRegistrableNameComesFromTheSuffixList) {
    const struct {
        const char* host;
        const char* apex;
    } cases[] = {
        {"www.bakery-town.com", "bakery-town.com"},
        {"shop.example.co.jp", "example.co.jp"},  // not "co.jp"
        {"a.x.github.io", "x.github.io"},         // a private suffix counts
        {"co.uk", ""},                            // a public suffix has none
        {"github.io", ""},
        {"com", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(quiet_site_apex(c.host), c.apex);
    }
}

TEST(QuietSiteShape, OnlyTrackerAndAdNamesOfSiteShapeLookLegit) {
    const struct {
        const char* host;
        const char* category;
        bool legit;
    } cases[] = {
        {"bakery-town.com", "tracker", true},
        {"bakery-town.com", "", true},  // empty reads as tracker
        {"bakery-town.com", " ADS ", true},
        {"bakery-town.com", "ad", true},
        {"bakery-town.com", "custom", false},  // the person's own rule is never undone by an ask
        {"bakery-town.com", "malware", false},
        {"bakery-town.com", "miner", false},
        {"co.uk", "tracker", false},            // a public suffix
        {"doubleclick.net", "tracker", false},  // a network name
        {"www.doubleclick.net", "ad", false},
        {"pixel.bakery-town.com", "tracker", false},  // not site-shaped
        {"ads-bakery.com", "tracker", false},         // shaped like a tracker endpoint
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " / " + c.category);
        EXPECT_EQ(looks_legit_site(c.host, c.category), c.legit);
    }
}

TEST(QuietSiteShape, AnswersChangeOnlyTrackerAdAndRuleVerdicts) {
    for (const char* kind : {"tracker", "ad", "ads", "custom", "", " Tracker "}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(answer_applies(kind));
    }
    for (const char* kind : {"malware", "miner", "anomaly", "attack"}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(answer_applies(kind));
    }
}

}  // namespace
}  // namespace kiv::act
