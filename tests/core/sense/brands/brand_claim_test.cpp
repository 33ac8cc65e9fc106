/*
 * Checks the two steps of spotting a page that names a brand it does not belong to. claimed_brand
 * searches the page's text fields for a name, and claim_fits_landing then compares that name with
 * the host the visit ended on. A claim's `listed` flag links them: true means a brand from the
 * built-in table, false a site this PC uses, whose name is a host.
 */
#include "core/sense/brands/brand_claim.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::sense {
namespace {

using Fields = std::vector<std::string_view>;
const std::vector<clone_names::HostName> THIS_PC = {clone_names::read_host("coolshop.example")};

TEST(BrandClaim, FindsBrandsOnWordBoundaries) {
    struct Case {
        std::string what;
        Fields fields;
        std::optional<BrandClaim> claim;
    };
    // Two orders decide between several names. An earlier field wins, so "Chase" beats "PayPal" in
    // the next field. Within one field a listed brand beats this PC's site even when it comes
    // later, so "CoolShop PayPal" gives PayPal.
    const Case cases[] = {
        {"display name as a word", {"Sign in to your Apple ID"}, BrandClaim{"Apple", true}},
        {"not inside a longer word", {"Pineapple Express"}, std::nullopt},
        {"label as a word", {"metro"}, BrandClaim{"Metro Bank", true}},
        {"label inside a word", {"Metropolis tickets"}, std::nullopt},
        {"several words in a row", {"Welcome to Wells  Fargo"}, BrandClaim{"Wells Fargo", true}},
        {"a two-letter word blocks the name", {"Bank of America login"}, std::nullopt},
        {"but not the label", {"bankofamerica secure"}, BrandClaim{"Bank of America", true}},
        {"tags split words", {"<b>Cash</b>App"}, BrandClaim{"Cash App", true}},
        {"tags are not words", {"<img alt=paypal> hello"}, std::nullopt},
        {"empty fields are skipped", {"", "<p></p>", "PayPal"}, BrandClaim{"PayPal", true}},
        {"first field first", {"Chase", "PayPal"}, BrandClaim{"Chase", true}},
        {"this PC's site as a word",
         {"Welcome to CoolShop"},
         BrandClaim{"coolshop.example", false}},
        {"or as words run together", {"Cool Shop deals"}, BrandClaim{"coolshop.example", false}},
        {"its dotless name", {"coolshop.example"}, BrandClaim{"coolshop.example", false}},
        {"not inside a word", {"Uncoolshop"}, std::nullopt},
        {"brands before this PC", {"CoolShop PayPal"}, BrandClaim{"PayPal", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<BrandClaim> claim = claimed_brand(c.fields, THIS_PC);
        // Stops before either optional is read when only one holds a claim; when neither does, the
        // row is done.
        ASSERT_EQ(claim.has_value(), c.claim.has_value());
        if (!claim) continue;
        EXPECT_EQ(claim->name, c.claim->name);
        EXPECT_EQ(claim->listed, c.claim->listed);
    }
}

TEST(BrandClaim, TellsWhetherTheLandingHostIsTheClaimedOne) {
    struct Case {
        std::string_view landing;
        BrandClaim claim;
        bool fits;
    };
    // Fitting means only that the host carries the claimed name, not that the brand owns it:
    // "paypal-help.example" fits PayPal. An empty host or an empty name also fits, since there is
    // nothing to contradict.
    const Case cases[] = {
        {"paypal-help.example", {"PayPal", true}, true},
        {"secure-login.example", {"PayPal", true}, false},
        {"paypal.co.uk", {"PayPal", true}, true},        // the registered label, not "co"
        {"icloud-mail.example", {"Apple", true}, true},  // a label of the same brand
        {"wells-fargo.example", {"Wells Fargo", true}, true},
        {"shop.coolshop.example", {"coolshop.example", false}, true},
        {"coolshop-login.example", {"coolshop.example", false}, true},
        {"random-deals.example", {"coolshop.example", false}, false},
        {"", {"PayPal", true}, true},
        {"secure-login.example", {"", true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.landing) + " / " + c.claim.name);
        EXPECT_EQ(claim_fits_landing(c.landing, c.claim, THIS_PC), c.fits);
    }
}

}  // namespace
}  // namespace kiv::sense
