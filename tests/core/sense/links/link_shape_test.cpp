#include "core/sense/links/link_shape.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::sense {
namespace {

TEST(LinkShape, ShortenersAndRedirectShapedHosts) {
    struct Case {
        const char* host;
        bool shortener;
        bool redirect_shaped;
    };
    const Case cases[] = {
        {"bit.ly", true, true},
        {"WWW.Bit.Ly.", true, true},
        {"https://t.co/abc", true, true},
        {"eu.bit.ly", true, true},
        {"notbit.ly", false, false},
        {"go.shop.example", false, true},
        {"t.shop.example", false, true},
        {"click.mail.example", false, true},
        {"go", false, false},
        {"goo.shop.example", false, false},
        {"", false, false},
    };
    EXPECT_EQ(SHORTENERS.size(), 26u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_shortener(c.host), c.shortener);
        EXPECT_EQ(hint_shortener(c.host), c.shortener);
        EXPECT_EQ(redirect_shaped_host(c.host), c.redirect_shaped);
    }
}

TEST(LinkShape, TextsBecomeUrlsOnlyWhenTheyNameAHost) {
    EXPECT_EQ(link_url("  bit.ly/Ab3dE "), "https://bit.ly/Ab3dE");
    EXPECT_EQ(link_url("//bit.ly/Ab3dE"), "https://bit.ly/Ab3dE");
    EXPECT_EQ(link_url("http://bit.ly/x"), "http://bit.ly/x");
    EXPECT_EQ(link_url("abc/def.ghi"), "");
    EXPECT_EQ(link_url(""), "");
    EXPECT_EQ(link_path("https://a.example/x/y?q=1#f"), "/x/y");
    EXPECT_EQ(link_path("https://a.example?q=/x"), "");
}

TEST(LinkShape, WhichLinksHideTheirLand) {
    struct Case {
        const char* link;
        bool hides;
    };
    const Case cases[] = {
        // A known shortener hides its land once it has a path; its bare host does not.
        {"https://bit.ly/Ab3dE", true},
        {"bit.ly/anything-at-all/even-long", true},
        {"https://bit.ly", false},
        {"https://bit.ly/", false},
        // Two segments on a redirect-shaped host: a 3 to 24 character code.
        {"https://go.shop.example/promo/Xy12Z", true},
        {"https://t.shop.example/c/abcdefghijklmnopqrst", true},
        {"https://t.shop.example/c/abcdefghijklmnopqrstu", false},
        {"https://t.shop.example/c/ab", false},
        {"https://t.shop.example/c/ab-cd", false},
        {"https://t.shop.example/a/b/c", false},
        {"https://go.shop.example/products/Xy12Z", false},
        {"https://go.shop.example/promo/abcdefghijklmnopqrstu", false},
        {"https://longname.example/promo/Xy12Z", false},
        // One segment: a 3 to 16 character token on a short or redirect-shaped host.
        {"https://sho.rt/Ab3dE", true},
        {"https://abcdef.example/Ab3dE", true},
        {"https://abcdefg.example/Ab3dE", false},
        {"https://lnk.example-shop.com/Ab3dEfGh1234567", true},
        {"https://abc.example/ab", false},
        {"https://abc.example/abcdefghijklmnopq", false},
        {"https://abc.example/ab-cd", false},
        {"https://abc.example/Äbc", true},
        {"https://abc.example/%C3%84bc", false},
        // A lone page word is still a token.
        {"https://abc.example/products/", true},
        // Not links at all.
        {"abcdef", false},
        {"", false},
        {"https://exa mple.com/abc", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(hides_land(c.link), c.hides);
        EXPECT_EQ(looks_short_url(c.link), c.hides);
    }
}

TEST(LinkShape, LinksInATextInTheirOrder) {
    struct Case {
        std::string text;
        std::vector<std::string> links;
    };
    const Case cases[] = {
        {"Pay here: https://shop.example/checkout?id=1). Or bit.ly/Ab3dE, or go.shop.example/x/"
         "Yz123 or lnk.example/Ab3dE now, not lnk.example/Ab3dF.",
         {"https://shop.example/checkout?id=1", "https://bit.ly/Ab3dE",
          "https://lnk.example/Ab3dE"}},
        // A bare link inside a full one, or right after a word, a dot or a slash, is not one.
        // (xbit.ly is no shortener, but a short host with a code.)
        {"see https://x.example/bit.ly/abc and xbit.ly/abc and .bit.ly/abc",
         {"https://x.example/bit.ly/abc", "https://xbit.ly/abc"}},
        {"HTTPS://SHOP.EXAMPLE/a https://shop.example/a HTTPS://SHOP.EXAMPLE/a",
         {"HTTPS://SHOP.EXAMPLE/a", "https://shop.example/a"}},
        {"\"https://a.example/q\"<https://b.example/r>",
         {"https://a.example/q", "https://b.example/r"}},
        // A code that runs on, or a host that does not hide its land, is no bare link.
        {"abc.example/Ab3dEfGhijklmnopq abcdefgh.example/Ab3dE abc.example/Ab3dE/x", {}},
        {"tinyurl.com/y5abc and TinyURL.com/y5abd",
         {"https://tinyurl.com/y5abc", "https://TinyURL.com/y5abd"}},
        {"https://a.example/1 https://a.example/2 https://a.example/3 https://a.example/4 "
         "https://a.example/5 https://a.example/6 https://a.example/7",
         {"https://a.example/1", "https://a.example/2", "https://a.example/3",
          "https://a.example/4", "https://a.example/5", "https://a.example/6"}},
        {std::string(1600, 'x') + " https://late.example/a", {}},
        {"Üxbit.ly/abc — bit.ly/abd", {"https://bit.ly/abd"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(urls_in_text(c.text), c.links);
    }
}

}  // namespace
}  // namespace kiv::sense
