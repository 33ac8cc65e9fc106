#include "core/sense/brands/clone_look.h"

#include <gtest/gtest.h>

#include <string>

#include "core/persist/app_state.h"
#include "core/trackers/verdict/net_intelligence.h"

namespace kiv::sense {
namespace {

// What a name hit says, in a row's few words.
struct Seen {
    std::string clone_kind;
    std::string brand;  // the brand, else the original
    std::string strength;
};

std::optional<Seen> seen(const std::optional<DeceptionHit>& hit) {
    if (!hit) return std::nullopt;
    return Seen{hit->clone_kind, hit->brand.empty() ? hit->original : hit->brand, hit->strength};
}

void expect_rows(const std::vector<std::pair<std::string_view, std::optional<Seen>>>& rows) {
    for (const auto& [host, expected] : rows) {
        SCOPED_TRACE(std::string(host));
        const std::optional<Seen> got = seen(look_name(host));
        ASSERT_EQ(got.has_value(), expected.has_value())
            << (got ? got->clone_kind + " " + got->brand : "none");
        if (!got) continue;
        EXPECT_EQ(got->clone_kind, expected->clone_kind);
        EXPECT_EQ(got->brand, expected->brand);
        EXPECT_EQ(got->strength, expected->strength);
    }
}

const Seen listed(std::string brand, std::string strength = "strong") {
    return {"listed", std::move(brand), std::move(strength)};
}

TEST(LookName, NamesThatAreNeverLookalikes) {
    expect_rows({
        {"paypal.com", std::nullopt},
        {"login.paypal.com.", std::nullopt},      // under a trusted brand domain
        {"cdn.paypa1-secure.com", std::nullopt},  // infrastructure first label
        {"static.paypal-login.com", std::nullopt},
        {"paypal", std::nullopt},  // no dot
        {"", std::nullopt},
        {"gov.za", std::nullopt},      // a public suffix is nobody's site
        {"tax.gov.au", std::nullopt},  // a real government site outside the listed tails
        {"myshop.xyz", std::nullopt},
        {"venmp.com", std::nullopt},  // a short brand's typo needs a digit, a dash or a de-leet
    });
}

TEST(LookName, KnownRootsAndListedBrands) {
    expect_rows({
        // Known roots: another country domain, a dash or digit after the root, the gov root.
        {"paypal.de", listed("PayPal")},
        {"paypal-login.com", listed("PayPal")},
        {"github2.example", listed("GitHub")},
        {"gov-refund.com", listed("GOV")},
        {"refund.gov.example", listed("GOV")},
        // Listed brands: de-leet, a de-leeted dash part, bait after the key, typos.
        {"paypa1.com", listed("PayPal")},
        {"secure-app1e.com", listed("Apple")},
        {"amazonsecure.net", listed("Amazon")},
        {"login-barclays.example", listed("Barclays")},
        {"paypai.com", listed("PayPal")},                        // a long key: one edit is strong
        {"paipai.com", listed("PayPal", "medium")},              // two edits are medium
        {"account-paipai.example", listed("PayPal", "medium")},  // a dash part's typo
        {"venm1.com", listed("Venmo")},                          // a short key's typo with a digit
        {"vemno-pay.com", std::nullopt},
    });
}

TEST(LookName, TestsGoInTheirOrder) {
    persist::save_state({{"familiar_hosts", {{"coolshop.example", 3}, {"oldshop.example", 0}}},
                         {"trusted_money_hosts", {"mycredit.example", "paypal.com"}}});
    expect_rows({
        // A known root (Google by gmail.com) before a listed brand (PayPal by a dash part).
        {"gmail-paypal.com", listed("Google")},
        // A listed brand before a site this PC uses.
        {"coolshop-paypa1.example", listed("PayPal")},
        // A site this PC uses before a copy kit.
        {"coolshop-login.example", Seen{"this_pc", "coolshop.example", "strong"}},
        {"c00lshop.example", Seen{"this_pc", "coolshop.example", "strong"}},
        {"shop.coolshop.example", std::nullopt},               // the same site
        {"oldshop-login.example", Seen{"kit", "", "strong"}},  // a count of 0 is not familiar
        // A host the person trusted for money is a site this PC uses (and its own hosts safe).
        {"mycredit-secure.example", Seen{"this_pc", "mycredit.example", "strong"}},
        {"login.mycredit.example", std::nullopt},
        // Copy kits last.
        {"verify-account.online", Seen{"kit", "", "strong"}},
        {"wallet.fun", Seen{"kit", "", "strong"}},
    });
}

TEST(LookName, AsksTheOptionalPackageForInfrastructure) {
    struct Package : trackers::NetIntelligence {
        bool tracker(std::string_view host) override { return host == "paypa1-track.example"; }
        bool cdn(std::string_view host) override { return host == "paypa1-edge.example"; }
        trackers::NetSee see(std::string_view, std::string_view, std::string_view) override {
            return {};
        }
        std::vector<std::string> track_tails() override { return {}; }
        void also(const std::vector<std::string>&) override {}
    } package;
    trackers::use_net_intelligence(&package);
    EXPECT_FALSE(look_name("paypa1-track.example"));
    EXPECT_FALSE(look_name("paypa1-edge.example"));
    EXPECT_TRUE(look_name("paypa1-other.example"));
    trackers::use_net_intelligence(nullptr);
}

TEST(LookName, WordsTheHit) {
    const std::optional<DeceptionHit> hit = look_name("WWW.PayPa1.com");
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->look_json().dump(), Json::parse(R"({"kind": "lookalike", "clone_kind": "listed",
        "brand": "PayPal", "original": "PayPal", "domain": "paypa1.com", "signal": "W1",
        "strength": "strong", "backed": true,
        "headline": "Hang on. This may not be real PayPal",
        "plain": "paypa1.com looks a bit like PayPal, but it isn't the usual site. If it's you, go on."})")
                                           .dump());

    const std::optional<DeceptionHit> kit = look_name("verify-account.online");
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->kind, "clone");
    EXPECT_EQ(kit->headline, "Hang on. This login page looks like a copy kit");
    EXPECT_EQ(kit->plain,
              "verify-account.online has the shape of a fake sign-in page. If it's you, go on.");
}

TEST(KitLook, TellsTheShapeOfAFakeSignInName) {
    const std::pair<std::string_view, bool> cases[] = {
        {"secure.login.example", true},       // two bait words
        {"my-login.example", true},           // a dash and a bait word
        {"pay.example", false},               // money alone
        {"pay-now.top", true},                // money on a cheap domain
        {"ab.top", false},                    // a cheap domain alone
        {"averyveryverylongname.top", true},  // cheap and a long first label
        {"giftcardsforall.example", false},   // a money word with nothing else
        {"giftcardsforall.site", true},
        {"l0gin.s3cure.example", true},       // de-leeted bait
        {"paypal.com", false},                // a brand tail
        {"cdn.secure-login.example", false},  // infrastructure
        {"", false},
    };
    for (const auto& [host, kit] : cases) {
        SCOPED_TRACE(std::string(host));
        EXPECT_EQ(kit_look(host), kit);
    }
}

TEST(LookPage, ClaimsABrandTheLandingHostIsNot) {
    persist::save_state({{"familiar_hosts", {{"coolshop.example", 2}}}});
    const std::string_view login_page =
        R"(<form><input type="password"></form><h1>Welcome
           back</h1>)";
    struct Case {
        std::string what;
        std::string_view host;
        PageSeen page;
        std::optional<std::string> original;
        std::string brand;
    };
    const Case cases[] = {
        {"a brand claimed elsewhere",
         "secure-login.example",
         {"PayPal: Log in", login_page, "public_page", ""},
         "PayPal",
         "PayPal"},
        {"the brand's own label",
         "paypal-help.example",
         {"PayPal: Log in", login_page, "", ""},
         std::nullopt,
         ""},
        {"a brand tail", "paypal.com", {"PayPal: Log in", login_page, "", ""}, std::nullopt, ""},
        {"landed on the brand",
         "short.example",
         {"PayPal: Log in", login_page, "public_page", "www.paypal.com"},
         std::nullopt,
         ""},
        {"could not see",
         "secure-login.example",
         {"PayPal: Log in", login_page, "could_not_see", ""},
         std::nullopt,
         ""},
        {"no page", "secure-login.example", {"", "", "", ""}, std::nullopt, ""},
        {"no sign-in, money or pressure",
         "secure-login.example",
         {"PayPal", "<p>hello</p>", "", ""},
         std::nullopt,
         ""},
        {"a word inside another",
         "secure-login.example",
         {"Pineapple club: Log in", login_page, "", ""},
         std::nullopt,
         ""},
        {"the site name",
         "secure-login.example",
         {"Log in", R"(<meta content="Barclays" property="og:site_name"> sort code)", "", ""},
         "Barclays",
         "Barclays"},
        {"the first heading",
         "secure-login.example",
         {"", "<h1>\n  Chase\n  online</h1> enter your password", "", ""},
         "Chase",
         "Chase"},
        {"a site this PC uses",
         "random-deals.example",
         {"CoolShop sign in", login_page, "", ""},
         "coolshop.example",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<DeceptionHit> hit = look_page(c.host, c.page);
        ASSERT_EQ(hit.has_value(), c.original.has_value());
        if (!hit) continue;
        EXPECT_EQ(hit->kind, "clone");
        EXPECT_EQ(hit->clone_kind, "claim");
        EXPECT_EQ(hit->original, *c.original);
        EXPECT_EQ(hit->brand, c.brand);
        EXPECT_EQ(hit->headline, "Hang on. This page doesn't match the address");
        EXPECT_EQ(hit->plain, std::string(c.host) + " says " + *c.original +
                                  ", but that isn't where you landed. If it's you, go on.");
    }
}

TEST(BrandInPage, GivesTheFirstClaimOrNothing) {
    persist::save_state({{"trusted_money_hosts", {"mycredit.example"}}});
    EXPECT_EQ(brand_in_page({"", "Sign in with Google"}), "Google");
    EXPECT_EQ(brand_in_page({"MyCredit account"}), "mycredit.example");
    EXPECT_EQ(brand_in_page({"pineapple"}), "");
    EXPECT_EQ(brand_in_page({}), "");
}

}  // namespace
}  // namespace kiv::sense
