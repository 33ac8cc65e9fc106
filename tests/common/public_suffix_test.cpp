#include "common/public_suffix.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(PublicSuffix, RegistrableNameComesFromTheList) {
    struct Case {
        const char* host;
        SuffixRules rules;
        const char* registrable;
    };
    const Case cases[] = {
        {"tracker.shop.example", SuffixRules::all, "shop.example"},
        {"shop.example", SuffixRules::all, "shop.example"},
        {"a.b.shop.co.uk", SuffixRules::all, "shop.co.uk"},
        // Two-label suffixes beyond the few that used to be written by hand.
        {"pixel.ads.co.nz", SuffixRules::all, "ads.co.nz"},
        {"x.tracker.com.br", SuffixRules::all, "tracker.com.br"},
        {"a.b.shop.com.tw", SuffixRules::all, "shop.com.tw"},
        // A wildcard rule sits under a name that is no suffix itself.
        {"a.b.x.kawasaki.jp", SuffixRules::icann, "b.x.kawasaki.jp"},
        {"shop.kawasaki.jp", SuffixRules::icann, ""},
        {"www.city.kawasaki.jp", SuffixRules::icann, "city.kawasaki.jp"},  // an exception rule
        // Shared hosting: private rules count only when asked for.
        {"d1.cloudfront.net", SuffixRules::all, "d1.cloudfront.net"},
        {"d1.cloudfront.net", SuffixRules::icann, "cloudfront.net"},
        {"me.github.io", SuffixRules::all, "me.github.io"},
        {"me.github.io", SuffixRules::icann, "github.io"},
        // Public suffixes themselves have none; addresses are their own.
        {"co.uk", SuffixRules::all, ""},
        {"com", SuffixRules::all, ""},
        {"github.io", SuffixRules::all, ""},
        {"", SuffixRules::all, ""},
        {"10.1.2.3", SuffixRules::all, "10.1.2.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(registrable_domain(c.host, c.rules), c.registrable);
    }
}

TEST(PublicSuffix, KnowsSuffixes) {
    EXPECT_TRUE(is_public_suffix("co.uk"));
    EXPECT_TRUE(is_public_suffix("com.mx"));
    EXPECT_TRUE(is_public_suffix("github.io", SuffixRules::all));
    EXPECT_FALSE(is_public_suffix("github.io", SuffixRules::icann));
    EXPECT_FALSE(is_public_suffix("shop.example"));
    EXPECT_FALSE(is_public_suffix(""));
}

}  // namespace
}  // namespace kiv
