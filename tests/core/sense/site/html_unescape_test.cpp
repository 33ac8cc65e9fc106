// Character references read as a browser reads them in page text.
#include "core/sense/site/html_unescape.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kiv::sense {
namespace {

TEST(HtmlUnescape, ReadsReferencesAndLeavesTheRest) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain text", "plain text"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
        {"caf&eacute;", "café"},
        // Legacy names stand without a semicolon; the longest one the run starts with wins.
        {"&copy2024 Shop", "©2024 Shop"},
        {"&ampfoo;", "&foo;"},
        {"&notit;", "¬it;"},
        {"&notin;", "∉"},
        {"&AMP;&AMPx", "&&x"},
        {"&Eacute", "É"},
        {"&lt", "<"},
        {"&ltx", "<x"},
        {"&gtx;", ">x;"},
        {"&amp", "&"},
        // Names that are not legacy need their semicolon; unknown names stay.
        {"&mdash;&hellip;&rsquo;", "—…’"},
        {"&mdash &hellip", "&mdash &hellip"},
        {"&unknown;", "&unknown;"},
        {"&l", "&l"},
        {"a & b", "a & b"},
        {"&nbsp;x", "\u00a0x"},
        {"&apos;", "'"},
        // Numbers, with the browsers' repairs.
        {"&#65;&#x42;&#X43", "ABC"},
        {"&#x1F600;", "😀"},
        {"&#0;", "\uFFFD"},
        {"&#x80;&#150;", "€–"},
        {"&#xD800;", "\uFFFD"},
        {"&#1114112;", "\uFFFD"},
        {"&#99999999999999999999;", "\uFFFD"},
        {"&#1;&#x7f;&#xFFFE;", ""},
        {"&#13;", "\r"},
        {"&#;&#x;&", "&#;&#x;&"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(html_unescape(text), expected);
    }
}

}  // namespace
}  // namespace kiv::sense
