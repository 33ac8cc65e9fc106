/*
 * Runs tables of small hand-written pages through three readers: where a page sends the browser
 * next, whether it shows a bot check, and whether it is mostly packed script with hardly a word to
 * read. Each reader takes the body as text, and the redirect reader also takes the page's own
 * address to make relative targets absolute. Rows that must say no sit close to rows that must say
 * yes, so a shifted limit or a looser match fails here.
 */
#include "core/net/page_signs.h"

#include <string>

#include <gtest/gtest.h>

namespace kiv::net {
namespace {

TEST(PageSigns, FindsThePageLevelRedirect) {
    struct Case {
        std::string body;
        const char* next;
    };
    const std::string base = "https://shop.example/a/b";
    const Case cases[] = {
        {R"html(<meta http-equiv="refresh" content="0; url=https://land.example/x">)html",
         "https://land.example/x"},
        {"<META HTTP-EQUIV=Refresh\nCONTENT='5 ;\n URL=/next'>", "https://shop.example/next"},
        {R"html(<meta content="0;url=other" http-equiv="refresh")html",
         "https://shop.example/a/other"},
        {R"html(<meta http-equiv="refresh" content="0;url='https://land.example/q'">)html",
         "https://land.example/q"},
        // A refresh that leads nowhere http gives way to the script rule.
        {R"html(<meta http-equiv="refresh" content="0;url=javascript:void(0)">)html"
         R"html(<script>window.location.href = "https://land.example/s";</script>)html",
         "https://land.example/s"},
        {R"html(<script>location='https://land.example/single'</script>)html",
         "https://land.example/single"},
        {R"html(<script>location.replace( "https://land.example/r")</script>)html",
         "https://land.example/r"},
        {R"html(<script>window.location.assign('http://land.example/plain')</script>)html",
         "http://land.example/plain"},
        // Not a redirect: a relative script target, a refresh without a target, no tag at all.
        {R"html(<script>location = "/relative"</script)html", ""},
        {R"html(<meta http-equiv="refresh" content="30")html", ""},
        {"<p>url=https://land.example/</p>", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(html_next_url(c.body, base), c.next);
    }
}

TEST(PageSigns, SeesBotChecksInTheFirstSampleOnly) {
    // The last two rows pin the sample at 12000 bytes: "g-recaptcha" has 11, so after 11989 spaces
    // it ends exactly at the limit and counts, while after 12000 it lies wholly outside. "just a
    // moment" in a plain paragraph is ordinary speech and must not count.
    const std::pair<std::string, bool> cases[] = {
        {"<div class=\"g-recaptcha\"></div>", true},
        {"<script src=\"https://js.hcaptcha.com/1/api.js\"></script>", true},
        {"<form id=\"challenge-form\">", true},
        {"<title>Just a moment...</title>", true},
        {"CHECKING YOUR BROWSER BEFORE accessing", true},
        {"<div id=\"cf-challenge-running\">", true},
        {"<p>Welcome to our shop</p>", false},
        {"<p>just a moment</p>", false},
        {std::string(12000, ' ') + "g-recaptcha", false},
        {std::string(11989, ' ') + "g-recaptcha", true},
    };
    for (const auto& [body, cloaked] : cases) {
        SCOPED_TRACE(body.substr(0, 80));
        EXPECT_EQ(looks_cloaked(body), cloaked);
    }
}

// Keeps the visible words and the script apart, so a case can vary one and hold the other.
std::string page_with_script(std::string_view visible, std::string script) {
    return "<html><body><p>" + std::string(visible) + "</p><script>" + script +
           "</script></body></html>";
}

TEST(PageSigns, TellsAPackedKitFromAPageWithScript) {
    const std::string blob = "'QUJDREVGR0hJSktMTU5PUA=='";
    std::string blobs;
    for (int i = 0; i < 10; ++i) blobs += "var b" + std::to_string(i) + "=" + blob + ";";
    // The two pads put a script on either side of 2200 bytes. "eval(atob(x));" is 14 bytes, so it
    // makes 2214 with long_pad and 1414 with pad. The ten blobs take 340 bytes, and with the atob
    // call and pad the script reaches only 1749, so there the blobs must tip the answer.
    const std::string pad(1400, ' ');
    const std::string long_pad(2200, ' ');
    const std::pair<std::string, bool> cases[] = {
        {page_with_script("", blobs + "atob(b0);" + pad), true},
        {page_with_script("", "eval(atob(x));" + long_pad), true},
        // One mark and few blobs, or two marks in a script under 2200 bytes: no.
        {page_with_script("", "eval(x);" + long_pad), false},
        {page_with_script("", "eval(atob(x));" + pad), false},
        // Words on the page: a real page, whatever its script.
        {page_with_script("our shop sells fine shoes and boots for every season of the year "
                          "with free delivery",
                          "eval(atob(x));" + long_pad),
         false},
        // Too short as a whole, and a script too small.
        {"<script>eval(atob(x))</script>", false},
        {page_with_script(std::string(2000, ' '), "eval(atob(x));"), false},
    };
    for (const auto& [page, packed] : cases) {
        SCOPED_TRACE(page.substr(0, 80));
        EXPECT_EQ(looks_packed_kit(page), packed);
    }
}

}  // namespace
}  // namespace kiv::net
