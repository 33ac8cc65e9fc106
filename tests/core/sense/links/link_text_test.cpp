/*
 * Checks how the first usable link is taken out of free text, and how a bare host is read from a
 * link. The link keeps its path and query because a reader judges them too, while the host is
 * reduced to lower case without port or final dot.
 */
#include "core/sense/links/link_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiv::sense {
namespace {

TEST(UrlFromText, KeepsTheLinkWithItsPathQueryAndScheme) {
    struct Case {
        std::string text;
        std::optional<std::string> link;
    };
    const Case cases[] = {
        // The deceptive part is often the path, and a plain web link stays plain.
        {"Pay here: http://pay.example.com/paypal.com/login?acct=7 today",
         "http://pay.example.com/paypal.com/login?acct=7"},
        {"HTTPS://Shop.Example/a/b#top.", "https://Shop.Example/a/b#top"},
        {"(see https://shop.example/x), then", "https://shop.example/x"},
        {"https://shop.example,", "https://shop.example"},
        {"first https://user@/nothing then https://b.example/q", "https://b.example/q"},
        {"hello ftp://files.example/x", "hello"},
        {"  paypa1.com  ", std::nullopt},
        {"no link at all", std::nullopt},
        {" \t\n", std::nullopt},
        {"", std::nullopt},
        {std::string(2000, 'a') + " https://late.example/x", std::string(2000, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(url_from_text(c.text), c.link);
    }
}

TEST(LinkHost, ReadsTheHostOfALinkWithOrWithoutScheme) {
    EXPECT_EQ(link_host("HTTP://Pay.Example.COM./login?x=1"), "pay.example.com");
    EXPECT_EQ(link_host("Shop.Example/a"), "shop.example");
    EXPECT_EQ(link_host("  https://shop.example:8443/  "), "shop.example");
    EXPECT_EQ(link_host("ftp://Files.Example/x"), "files.example");
    EXPECT_EQ(link_host("hello"), "hello");
    // A blank inside the host leaves no host at all, so the answer is empty and not a cut-off
    // "bad".
    EXPECT_EQ(link_host("https://bad host/"), "");
    EXPECT_EQ(link_host(""), "");
}

}  // namespace
}  // namespace kiv::sense
