/*
 * Renders the page shown in place of a blocked site and checks it as text, reading script
 * variables and the policy back out of the HTML to compare them with what went in. Those two
 * readers depend on the exact spelling of the page's script and meta tag. The token tests take a
 * token from a rendered page or mint one, then verify it; a successful check spends the token, so
 * the order of checks matters. The last test fills the memory of offered hosts to its limit. Tests
 * of tokens and offers hold a fake clock, so time moves only when they advance it.
 */
#include "core/trackers/block_page/block_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "support/fake_clock.h"

namespace kiv::trackers {
namespace {

std::size_t count_of(const std::string& text, std::string_view piece) {
    std::size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// The JSON string the page's script assigns to `name`, decoded.
std::string script_value(const std::string& page, const std::string& name) {
    // Matches only this exact spelling, with one space on either side of the equals sign.
    const std::string start = "var " + name + " = ";
    const auto from = page.find(start);
    if (from == std::string::npos) return "<missing>";
    const auto value_at = from + start.size();
    // The value runs to the first semicolon that ends a line. JSON writes a newline inside a
    // string as an escape, so a host that contains one cannot end the value early.
    const auto end = page.find(";\n", value_at);
    const auto json = parse_json(std::string_view(page).substr(value_at, end - value_at));
    // The two failure markers differ from an empty string, because some tests expect a variable
    // that is present and empty.
    if (!json || !json->is_string()) return "<not a string>";
    return json->get<std::string>();
}

// The value of the page's Content-Security-Policy meta tag, as the browser reads it.
std::string page_policy(const std::string& page) {
    const std::string start = "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    const auto from = page.find(start);
    if (from == std::string::npos) return {};
    const auto value_at = from + start.size();
    // The next plain double quote closes the attribute; one that belongs to the value is written
    // as an entity and decoded below.
    std::string value = page.substr(value_at, page.find('"', value_at) - value_at);
    // The ampersand entity comes last so that text is not decoded twice: "&amp;lt;" must end as
    // "&lt;", and decoding the ampersand first would turn it into "<".
    for (const auto& [entity, c] :
         {std::pair{"&#x27;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (auto at = value.find(entity); at != std::string::npos; at = value.find(entity, at))
            value.replace(at, std::string_view(entity).size(), c);
    return value;
}

TEST(BlockPage, NamesTheHostAndTheReasonOfItsCategory) {
    struct Case {
        const char* category;
        const char* line;
    };
    // Categories match whatever their case and outer spaces, but only as whole words: "ad" gets
    // the tracker line, while "ads" falls through to the general line, as the empty category does.
    const Case cases[] = {
        {"custom", "You asked Kiv to keep this site away on this PC."},
        {" Tracker ", "Kiv stopped a tracker from following you here."},
        {"ad", "Kiv stopped a tracker from following you here."},
        {"malware", "Kiv kept a dangerous address away from this PC."},
        {"MINER", "Kiv kept a dangerous address away from this PC."},
        {"practice", "This was only practice on this PC."},
        {" MONEY ", "Kiv paused this path while money looked rushed."},
        {"ads", "Kiv kept this address away on this PC."},
        {"", "Kiv kept this address away on this PC."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        // The host is given with spaces, capitals and a final dot, all of which must be gone
        // wherever the page uses it.
        const std::string page = render_block_page(" Shop.Example. ", c.category);
        EXPECT_NE(page.find("<p class=\"host\">shop.example</p>"), std::string::npos);
        EXPECT_NE(page.find("<p>" + std::string(c.line) + "</p>"), std::string::npos);
        EXPECT_EQ(script_value(page, "KIV_HOST"), "shop.example");
        EXPECT_EQ(script_value(page, "KIV_GO"), "https://shop.example/");
    }
    // The fixed words of the page, byte for byte.
    const std::string page = render_block_page("shop.example", "custom");
    // The two API paths are looked for with their quotes, so each must stand in the script as a
    // complete string literal.
    for (const char* words :
         {"<html lang=\"en\">", "<title>Kiv blocked this site</title>",
          "<h1>Kiv blocked this site</h1>",
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
          ">Continue to site</button>", ">Never block</button>",
          "Lets this page load for a while. Kiv still watches.",
          "Kiv won't block this ever on this PC.", "Quiet note from Kiv. <a href=", ">Open Kiv</a>",
          "<div id=\"status\" role=\"status\" aria-live=\"polite\"></div>",
          "\"/api/blocked/continue\"", "\"/api/blocked/never\""}) {
        SCOPED_TRACE(words);
        EXPECT_NE(page.find(words), std::string::npos);
    }
}

TEST(BlockPage, WithoutAHostShowsThisSiteAndOnlyTheWayToKiv) {
    // A host of spaces alone counts as no host: there is nothing to vouch for, so the token is
    // empty, and the onward address becomes the default dashboard instead of a site.
    const std::string page = render_block_page("  ", "custom");
    EXPECT_NE(page.find("<p class=\"host\">this site</p>"), std::string::npos);
    EXPECT_EQ(script_value(page, "KIV_HOST"), "");
    EXPECT_EQ(script_value(page, "KIV_TOKEN"), "");
    EXPECT_EQ(script_value(page, "KIV_GO"), "http://127.0.0.1:8000/");
    // Only the presence of this guard is checked; the script is not run here.
    EXPECT_NE(page.find("if (!KIV_HOST) return;"), std::string::npos);
}

TEST(BlockPage, DashboardBaseFallsBackAndDropsQueryAndSlashes) {
    struct Case {
        const char* given;
        const char* base;
    };
    const Case cases[] = {
        {"", "http://127.0.0.1:8000"},
        {"127.0.0.1:9000", "http://127.0.0.1:8000"},
        {" http://127.0.0.1:8123//?next=/x ", "http://127.0.0.1:8123"},
        {"http://localhost:8000/", "http://localhost:8000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const std::string page = render_block_page("", "custom", c.given);
        // The base has to agree in the script, the link and the policy: a browser refuses a
        // script's request to an origin that connect-src does not list.
        EXPECT_EQ(script_value(page, "KIV_API"), c.base);
        EXPECT_NE(page.find("<a href=\"" + std::string(c.base) + "/\">Open Kiv</a>"),
                  std::string::npos);
        EXPECT_NE(page_policy(page).find("connect-src " + std::string(c.base) + ";"),
                  std::string::npos);
    }
}

TEST(BlockPage, LoadsNothingFromOutsideAndCarriesItsPolicy) {
    const std::string page = render_block_page("shop.example", "tracker", "http://127.0.0.1:8123/");
    // No stylesheet links, imports, web fonts or other fetched resources.
    for (const char* piece :
         {"<link", "@import", "url(", "@font-face", "src=", "Fraunces", "Source Sans"}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(page.find(piece), std::string::npos);
    }
    // The only addresses in the page are the dashboard and the blocked site itself.
    for (const std::string scheme : {"http://", "https://"}) {
        for (auto at = page.find(scheme); at != std::string::npos; at = page.find(scheme, at + 1)) {
            // Forty characters are enough to compare, as both allowed beginnings are 21 long, and
            // they keep the trace short. Near the end of the page substr just returns less.
            const std::string rest = page.substr(at, 40);
            SCOPED_TRACE(rest);
            EXPECT_TRUE(rest.starts_with("http://127.0.0.1:8123") ||
                        rest.starts_with("https://shop.example/"));
        }
    }

    const std::string policy = page_policy(page);
    // A page without the meta tag gives an empty policy, so stop here instead of failing every
    // search below.
    ASSERT_FALSE(policy.empty());
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(policy.find("connect-src http://127.0.0.1:8123;"), std::string::npos);
    EXPECT_NE(policy.find("base-uri 'none'"), std::string::npos);
    EXPECT_NE(policy.find("form-action 'none'"), std::string::npos);
    // Script and style run only under the page's nonce, and both elements carry it.
    const auto nonce_at = policy.find("script-src 'nonce-");
    ASSERT_NE(nonce_at, std::string::npos);
    const auto value_at = nonce_at + std::string_view("script-src 'nonce-").size();
    // The nonce differs from page to page, so it is read from the policy up to its closing quote
    // and then looked for on the elements.
    const std::string nonce = policy.substr(value_at, policy.find('\'', value_at) - value_at);
    EXPECT_GE(nonce.size(), 16u);
    EXPECT_NE(policy.find("style-src 'nonce-" + nonce + "'"), std::string::npos);
    // With exactly one script and one style element, the two nonce checks below cover them all.
    EXPECT_EQ(count_of(page, "<script"), 1u);
    EXPECT_EQ(count_of(page, "<style"), 1u);
    EXPECT_NE(page.find("<script nonce=\"" + nonce + "\">"), std::string::npos);
    EXPECT_NE(page.find("<style nonce=\"" + nonce + "\">"), std::string::npos);
    // Handlers written into the markup would not run under that policy.
    EXPECT_EQ(page.find(" onclick="), std::string::npos);
    // A fresh nonce for every page.
    EXPECT_NE(page_policy(render_block_page("shop.example", "tracker", "http://127.0.0.1:8123/")),
              policy);
}

TEST(BlockPage, AHostWithMarkupOrQuotesCannotBreakOut) {
    // Each host tries another way out: closing the script element, leaving a quoted attribute, a
    // capitalised end tag with a comment opener, and a backslash before a quote to end the
    // script's string. U+2028 is there because older JavaScript took it for a line end inside a
    // string.
    const char* hosts[] = {
        "x.example\"</script><script>alert(1)</script>",
        "a.example'\"><img src=x onerror=alert(1)>",
        "b.example</SCRIPT ><!--<script>",
        "c.example\\\";alert(1);//\n\u2028&amp;",
    };
    for (const char* raw : hosts) {
        SCOPED_TRACE(raw);
        const std::string page = render_block_page(raw, "custom");
        // The count is case-sensitive, yet it also covers the capitalised end tag, since the page
        // lower-cases the host before writing it.
        EXPECT_EQ(count_of(page, "<script"), 1u);
        EXPECT_EQ(count_of(page, "</script"), 1u);
        EXPECT_EQ(page.find("<img"), std::string::npos);
        EXPECT_EQ(page.find("<!--"), std::string::npos);
        // The script still holds the host exactly, lower case, as its one string value.
        std::string host = raw;
        // The cast matters for the bytes of U+2028, which are above 127: passing a negative char
        // to tolower is undefined.
        for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(script_value(page, "KIV_HOST"), host);
        EXPECT_EQ(script_value(page, "KIV_GO"), "https://" + host + "/");
        // Shown as text inside its paragraph.
        const auto shown = page.find("<p class=\"host\">");
        ASSERT_NE(shown, std::string::npos);
        const auto end = page.find("</p>", shown);
        // 16 is the length of the opening paragraph tag that was just found.
        const std::string text = page.substr(shown + 16, end - shown - 16);
        // The ampersand is not in this set, because escaped text is full of entities that begin
        // with one.
        EXPECT_EQ(text.find_first_of("<>\"'"), std::string::npos) << text;
    }
}

TEST(BlockPage, HttpMessageFramesThePage) {
    struct Case {
        int status;
        const char* status_line;
    };
    const Case cases[] = {{200, "HTTP/1.1 200 OK\r\n"},
                          {403, "HTTP/1.1 403 Forbidden\r\n"},
                          {500, "HTTP/1.1 500 OK\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string message =
            block_http_message("shop.example", "malware", c.status, "http://127.0.0.1:8123/");
        const auto split = message.find("\r\n\r\n");
        ASSERT_NE(split, std::string::npos);
        const std::string body = message.substr(split + 4);
        // The head is compared as one string, which also fixes the order of the headers and rules
        // out extra ones. Content-Length must equal the body's size in bytes.
        EXPECT_EQ(message.substr(0, split + 4),
                  std::string(c.status_line) +
                      "Content-Type: text/html; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) +
                      "\r\nConnection: close\r\nCache-Control: no-store\r\nX-Kiv: blocked\r\n\r\n");
        EXPECT_NE(body.find("Kiv kept a dangerous address away from this PC."), std::string::npos);
        EXPECT_EQ(script_value(body, "KIV_API"), "http://127.0.0.1:8123");
    }
    // Without a status and a dashboard address, the response is a 403 that points at the default
    // base.
    const std::string fallback = block_http_response("shop.example", "custom");
    EXPECT_TRUE(fallback.starts_with("HTTP/1.1 403 Forbidden\r\n"));
    EXPECT_EQ(script_value(fallback.substr(fallback.find("\r\n\r\n") + 4), "KIV_API"),
              "http://127.0.0.1:8000");
}

TEST(BlockPageToken, TheRenderedTokenWorksOnceForItsHostAndCategory) {
    test::FakeClock clock;
    const std::string page = render_block_page("Shop.Example.", "Malware");
    const std::string token = script_value(page, "KIV_TOKEN");
    ASSERT_FALSE(token.empty());
    // Trying the token for the wrong host must not spend it, or the next check would fail.
    EXPECT_FALSE(verify_block_token("other.example", token).ok);
    const auto check = verify_block_token(" SHOP.example ", token);
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.category, "malware");
    // Same host and token as the check that passed: only the earlier use makes this one fail.
    EXPECT_FALSE(verify_block_token("shop.example", token).ok);

    // Every page gets its own token.
    const std::string second = mint_block_token("shop.example", "malware");
    EXPECT_NE(second, token);
    EXPECT_TRUE(verify_block_token("shop.example", second).ok);
}

// The linked page shows the link's category and its token vouches only for the verdict, in
// either direction.
TEST(BlockPageToken, TheLinkedPageShowsTheLinksCategoryAndItsTokenCarriesTheVerdict) {
    test::FakeClock clock;
    struct Case {
        const char* shown;
        const char* verdict;
        const char* line;
    };
    // Shown category and verdict differ in each case, so a mix-up of the two cannot pass. With an
    // empty verdict the token still verifies and gives back an empty category.
    const Case cases[] = {
        {"tracker", "miner", "Kiv stopped a tracker from following you here."},
        {"malware", "tracker", "Kiv kept a dangerous address away from this PC."},
        {"custom", "", "You asked Kiv to keep this site away on this PC."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string page =
            render_linked_block_page("pool.example", c.shown, c.verdict, "http://127.0.0.1:8123/");
        EXPECT_NE(page.find("<p>" + std::string(c.line) + "</p>"), std::string::npos);
        EXPECT_EQ(script_value(page, "KIV_CATEGORY"), c.shown);
        // In the first case the page says tracker, but its token must come back as miner.
        const auto check = verify_block_token("pool.example", script_value(page, "KIV_TOKEN"));
        EXPECT_TRUE(check.ok);
        EXPECT_EQ(check.category, c.verdict);
    }
}

TEST(BlockPageToken, TamperedOrMalformedTokensFail) {
    test::FakeClock clock;
    const std::string token = mint_block_token("shop.example", "malware");
    // expiry "." category "." rest, where rest binds both under the run's key.
    const auto first = token.find('.');
    const auto second = token.find('.', first + 1);
    // Without a second dot, adding one to npos would wrap to 0 and make the whole token pass for
    // its last part.
    ASSERT_NE(second, std::string::npos);
    const std::string expiry = token.substr(0, first);
    const std::string rest = token.substr(second + 1);
    std::string flipped = token;
    // The last character changes whatever it was: '0' becomes '1', and anything else becomes '0'.
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    const std::string later = std::to_string(std::stoll(expiry) + 3600);
    // Besides edited fields, the list has tokens cut short and lengthened, an expiry too large for
    // a 64-bit integer, and a genuine token minted for another host.
    const std::string forged[] = {
        "",
        "garbage",
        "...",
        flipped,
        expiry + ".custom." + rest,  // a milder category
        later + ".malware." + rest,  // a later expiry
        "-" + expiry + ".malware." + rest,
        " " + token,
        token.substr(0, token.size() - 2),
        token + "00",
        token + ".",
        "99999999999999999999999.malware." + rest,
        mint_block_token("other.example", "malware"),
    };
    for (const auto& bad : forged) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(verify_block_token("shop.example", bad).ok);
    }
    // None of the failures spent the real token.
    EXPECT_TRUE(verify_block_token("shop.example", token).ok);
    // A token for no host never verifies.
    EXPECT_FALSE(verify_block_token("", mint_block_token("", "custom")).ok);
}

TEST(BlockPageToken, ExpiresAfterItsLifetime) {
    test::FakeClock clock(1766345678.0);
    const std::string fresh = mint_block_token("shop.example", "custom");
    // Two tokens are needed because a successful check spends one: a single token would fail the
    // second check for having been used, not for its age.
    const std::string stale = mint_block_token("shop.example", "custom");
    ASSERT_NE(fresh, stale);
    clock.advance(BLOCK_TOKEN_SECONDS - 1);
    EXPECT_TRUE(verify_block_token("shop.example", fresh).ok);
    // One second short of the lifetime plus two puts the clock one second past it.
    clock.advance(2);
    EXPECT_FALSE(verify_block_token("shop.example", stale).ok);
}

TEST(BlockPage, OfferMemoryKeepsNoticeCategoriesOfTheLatest64Hosts) {
    test::FakeClock clock;
    EXPECT_TRUE(offers_notice(" MONEY "));
    EXPECT_FALSE(offers_notice("tracker"));

    offer_block_page("ads.example", "tracker");  // not a notice category
    offer_block_page("localhost", "custom");     // no dot
    // An offer that does not qualify is ignored without an error, so the lookup finds nothing.
    EXPECT_FALSE(offered_category("ads.example"));
    EXPECT_FALSE(offered_category("localhost"));

    offer_block_page("Evil.Example.", " Malware ");
    EXPECT_EQ(offered_category("evil.example"), "malware");
    // These 63 hosts and evil.example make 64, which fills the memory without pushing anything
    // out.
    for (int i = 1; i < 64; ++i) offer_block_page("h" + std::to_string(i) + ".example", "custom");
    EXPECT_EQ(offered_category("evil.example"), "malware");
    // A known host offered again keeps its place; the 65th host pushes out the earliest.
    clock.advance(46);
    // The new category replaces the old one, but the host stays the earliest entry. If a repeat
    // offer moved it to the end, h64.example would push out h1.example instead.
    offer_block_page("evil.example", "miner");
    EXPECT_EQ(offered_category("evil.example"), "miner");
    offer_block_page("h64.example", "custom");
    EXPECT_FALSE(offered_category("evil.example"));
    EXPECT_EQ(offered_category("h1.example"), "custom");
    EXPECT_EQ(offered_category("h64.example"), "custom");
}

}  // namespace
}  // namespace kiv::trackers
