// The page-face fact tests: soft shopping hosts and soft tissue (with the learned trusted hosts
// of the state file), what a page takes, a suspect name, the three channels and the deadline.
#include "core/moment/face/page_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/persist/app_state.h"

namespace kiv::moment::page_face {
namespace {

TEST(PageFactsShopSoft, TakesTrustedAndMarketplaceTailsByWholeLabels) {
    // The lookalikes put a known name where a plain suffix or substring test would accept it:
    // nottemu.com ends in the text temu.com but not at a dot, and temu.com.evil.example only
    // starts with it.
    const std::pair<std::string_view, bool> cases[] = {
        {"temu.com", true},
        {"www.temu.com", true},        // a www label stays and is just another label
        {" Deals.Shein.COM. ", true},  // trimmed, lower-cased, end dot dropped
        {"aliexpress.ru", true},
        {"nottemu.com", false},  // a tail matches whole labels only
        {"temu.com.evil.example", false},
        {"login.paypal.com", true},  // a trusted brand tail
        {"paypal.com.evil.example", false},
        {"shop.example", false},
        {"", false},
        {"  ", false},
    };
    for (const auto& [host, soft] : cases) {
        SCOPED_TRACE(std::string(host));
        EXPECT_EQ(shop_soft(host), soft);
    }
}

TEST(PageFactsShopSoft, FollowsTheLearnedTrustedMoneyHostsAtEachCall) {
    EXPECT_FALSE(shop_soft("pay.mybank.example"));
    // The same host is asked before and after the save within one process, so a host list cached
    // at the first call would fail the next check. The learned entry also covers the names under
    // it, as pay.mybank.example shows.
    persist::save_state({{"trusted_money_hosts", {"mybank.example"}}});
    EXPECT_TRUE(shop_soft("pay.mybank.example"));
    EXPECT_TRUE(soft_tissue(Facts{.host = "mybank.example"}));
}

// One sign is enough. shop.example is first shown not to be soft, so the later true answers come
// from the flag or the category alone. The category must be shop_soft: plain shop does not count.
TEST(PageFactsSoftTissue, AnyOfTheTailFlagTheHostOrTheCategory) {
    EXPECT_FALSE(soft_tissue(Facts{}));
    EXPECT_FALSE(soft_tissue(Facts{.host = "shop.example"}));
    EXPECT_TRUE(soft_tissue(Facts{.host = "shop.example", .safe_tail = true}));
    EXPECT_TRUE(soft_tissue(Facts{.host = "shop.example", .category = "shop_soft"}));
    EXPECT_FALSE(soft_tissue(Facts{.host = "shop.example", .category = "shop"}));
    EXPECT_TRUE(soft_tissue(Facts{.host = "www.temu.com"}));
}

TEST(PageFactsTake, AnyAskLightsItAndNothingElseDoes) {
    EXPECT_FALSE(take_any(Take{}));
    for (bool Take::*field : {&Take::money, &Take::download, &Take::password, &Take::resource}) {
        // A fresh record each round keeps the asks apart, so each field has to light the answer
        // without help from the one before.
        Take take;
        take.*field = true;
        EXPECT_TRUE(take_any(take));
    }
}

TEST(PageFactsIdentity, EverySuspectNameFlagIsHardAndTheBrandTextIsNot) {
    EXPECT_FALSE(identity_hard(Identity{}));
    // The brand text does not accuse by itself; the lookalike flag does that.
    EXPECT_FALSE(identity_hard(Identity{.lookalike_brand = "PayPal"}));
    const std::vector<bool Identity::*> hard = {
        &Identity::punycode,          &Identity::ip_url,
        &Identity::lookalike,         &Identity::hunt_log,
        &Identity::tls_name_mismatch, &Identity::authenticode_mismatch,
        &Identity::game_kit,
    };
    for (bool Identity::*field : hard) {
        Identity identity;
        // One flag at a time on a new record, so a flag missing from the check cannot hide behind
        // another. A hard name must light the identity channel too.
        identity.*field = true;
        EXPECT_TRUE(identity_hard(identity));
        EXPECT_TRUE(identity_channel(identity));
    }
}

TEST(PageFactsChannels, RepresentationLightsOnPageSignsOrTheDeadline) {
    EXPECT_FALSE(repr_channel(Representation{}, false));
    // The caller works out the deadline and passes it in; it lights this channel even when the
    // page shows no sign of its own.
    EXPECT_TRUE(repr_channel(Representation{}, true));
    // The false rows hold the boundary: a sale clock, a soft look and the states of the fetch and
    // the screen read are recorded facts, not signs against the page.
    const std::pair<bool Representation::*, bool> cases[] = {
        {&Representation::password_form, true}, {&Representation::countdown, true},
        {&Representation::packed_kit, true},    {&Representation::layout_hash_known_kit, true},
        {&Representation::hard_face, true},     {&Representation::sale_clock, false},
        {&Representation::visual_soft, false},  {&Representation::get_failed, false},
        {&Representation::get_seen, false},     {&Representation::ocr_empty, false},
        {&Representation::ocr_seen, false},
    };
    for (const auto& [field, lit] : cases) {
        Representation page;
        page.*field = true;
        EXPECT_EQ(repr_channel(page, false), lit);
    }
    // A layout hash is no sign until layout_hash_known_kit says it belongs to a known kit.
    EXPECT_FALSE(
        repr_channel(Representation{.layout_hash = "72b4abaee3cdf325c4a4c8003fe77d50"}, false));
}

TEST(PageFactsChannels, RoutingLightsOnALandingOrAHiddenRoute) {
    // Text fields count by what is left after cleaning: " . " loses its spaces and end dot and
    // becomes empty, so it lights nothing, just as a blank dest_query does.
    const std::pair<Routing, bool> cases[] = {
        {Routing{}, false},
        {Routing{.open_redirect_land = "evil.example"}, true},
        {Routing{.open_redirect_land = " . "}, false},  // no host in it
        {Routing{.dest_query = "evil.example"}, true},
        {Routing{.dest_query = "  "}, false},
        {Routing{.cname_cloak = true}, true},
        {Routing{.remote_tool = true}, true},
        {Routing{.short_hide = true}, true},
    };
    for (const auto& [routing, lit] : cases) {
        SCOPED_TRACE(routing.open_redirect_land + "|" + routing.dest_query);
        EXPECT_EQ(routing_channel(routing), lit);
    }
}

TEST(PageFactsDeadline, LitByRushWordsExceptOnSoftTissue) {
    EXPECT_FALSE(deadline_lit(Facts{.host = "shop.example"}));
    // Either rush flag is enough on an ordinary host. The same flags go dark below, once the host
    // is a marketplace or safe_tail is set, because soft tissue is tested as well.
    EXPECT_TRUE(deadline_lit(Facts{.host = "shop.example", .deadline = {.urgent = true}}));
    EXPECT_TRUE(deadline_lit(Facts{.host = "shop.example", .deadline = {.expires_in = true}}));
    EXPECT_FALSE(deadline_lit(Facts{.host = "temu.com", .deadline = {.urgent = true}}));
    EXPECT_FALSE(deadline_lit(
        Facts{.host = "shop.example", .safe_tail = true, .deadline = {.expires_in = true}}));
}

TEST(PageFactsLanding, IsTheLandingTextInHostForm) {
    // Spaces, capitals and both end dots go, which lets the result be compared directly with a
    // host name.
    EXPECT_EQ(landing_host(Routing{.open_redirect_land = " Evil.Example.. "}), "evil.example");
    // A dest_query lights the routing channel but is never reported as the landing.
    EXPECT_EQ(landing_host(Routing{.dest_query = "evil.example"}), "");
}

TEST(PageFactsRecord, DefaultsToADnsLookThatKnowsNothing) {
    const Facts facts;
    // A record nobody has filled in must not accuse: age_days stays without a value, so an unknown
    // age cannot be taken for an age of zero.
    EXPECT_EQ(facts.source, "dns");
    EXPECT_TRUE(facts.host.empty());
    EXPECT_FALSE(facts.name_date.age_days.has_value());
    EXPECT_TRUE(facts.reviews.stars.empty());
}

}  // namespace
}  // namespace kiv::moment::page_face
