/*
 * Runs host tables through the never-block and sensitive checks, then tests when a feeder passes
 * over a host. Sensitive is the wider set: it holds for the health and government hosts and also
 * for a sign-in host that is neither. The walk-on rule combines that check with the hosts eased
 * through the trackers module, which is state kept outside these tests, and the category can
 * overrule both.
 */
#include "core/sense/pc/sensitive_context.h"

#include <gtest/gtest.h>

#include "core/trackers/verdict/comfort.h"
#include "support/fake_clock.h"

namespace kiv::sense {
namespace {

TEST(NeverBlock, SystemAndSignInHosts) {
    struct Case {
        const char* host;
        bool never;
    };
    // Letter case and a closing dot do not matter. A suffix counts only at the end of the name, so
    // windowsupdate.com.evil.example gets no cover from the name it starts with.
    const Case cases[] = {
        {"microsoft.com", true},
        {"WWW.Microsoft.com.", true},
        {"ads.microsoft.com", false},          // the exact names match exactly
        {"download.windowsupdate.com", true},  // suffixes match every name under them
        {"fe2.update.microsoft.com", true},
        {"accounts.google.com", true},  // login hosts
        {"tenant.okta.com", true},
        {"google.com", false},
        {"windowsupdate.com.evil.example", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(never_block(c.host), c.never);
    }
}

TEST(Sensitive, HealthGovernmentAndNeverBlockHosts) {
    struct Case {
        const char* host;
        bool health_or_gov, sensitive;
    };
    // A suffix matches the bare name too, as GOV.UK. shows, but govuk.example lacks the dot and
    // nhs.uk.evil.example has the suffix in the wrong place.
    const Case cases[] = {
        {"www.nhs.uk", true, true},         {"GOV.UK.", true, true},
        {"tax.service.gov.uk", true, true}, {"whitehouse.gov", true, true},
        {"govuk.example", false, false},    {"nhs.uk.evil.example", false, false},
        {"login.live.com", false, true},    {"shop.example", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_health_or_gov(c.host), c.health_or_gov);
        EXPECT_EQ(is_sensitive(c.host), c.sensitive);
    }
}

TEST(FeederWalkOn, TheAppsReachDecidesByCategory) {
    using tissue::AppReach;
    struct Case {
        AppReach reach;
        const char* category;
        bool passed_over;
    };
    // scams and trackers mirror each other: scams passes over tracker and ads but keeps custom,
    // while trackers passes over custom and keeps ad. none is not the same as allow: it keeps even
    // custom.
    const Case cases[] = {
        {AppReach::allow, "custom", true},  {AppReach::allow, "tracker", true},
        {AppReach::scams, "tracker", true}, {AppReach::scams, "ads", true},
        {AppReach::scams, "custom", false}, {AppReach::trackers, "custom", true},
        {AppReach::trackers, "ad", false},  {AppReach::both, "tracker", false},
        {AppReach::none, "custom", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.reach)) + " " + c.category);
        EXPECT_EQ(reach_passes_over(c.reach, c.category), c.passed_over);
    }
}

TEST(FeederWalkOn, SensitiveAndEasedHostsButNeverAnAttack) {
    test::FakeClock clock;
    trackers::ease_host("eased.example");
    EXPECT_TRUE(feeder_walk_on("app", "eased.example", "tracker"));
    EXPECT_TRUE(feeder_walk_on("app", "www.nhs.uk", "custom"));
    EXPECT_FALSE(feeder_walk_on("app", "shop.example", "tracker"));
    // The category outranks both exemptions: these two hosts were passed over above as tracker and
    // custom, but not as miner or malware.
    EXPECT_FALSE(feeder_walk_on("app", "eased.example", "miner"));
    EXPECT_FALSE(feeder_walk_on("app", "www.nhs.uk", "malware"));
}

}  // namespace
}  // namespace kiv::sense
