/*
 * Checks the path from a wish to look at a site to the record of what was seen. gate_allows
 * decides whether a look may start, public_get fetches when it may, and record, name_only and
 * classify_fetch settle depth, error, host and wording. is_could_not_see then tells a failed or
 * refused look from a plain name look. The first tests call these with hand-made values; the
 * SiteReachLook tests run public_get against the fixture's own web and name answers, so they can
 * also check that nothing was fetched.
 */
#include "core/sense/site/site_reach.h"

#include <string>

#include <gtest/gtest.h>

#include "support/page_look_fixture.h"

namespace kiv::sense {
namespace {

// Served with an ordinary success status, so it is the content that must mark it as a check page
// and not the shop itself.
constexpr std::string_view CLOAKED_PAGE =
    "<html><title>Just a moment...</title><div class=\"g-recaptcha\"></div></html>";

// Gate and source are compared trimmed and in any case. A short link needs a real path: a lone
// slash is not enough, but the with_path flag can stand in for one. The clipboard gate wants a
// full url or a hostname with a path. No flag opens a denied, unknown or empty gate.
TEST(SiteReachGates, EachGateAllowsOnlyItsOwnLooks) {
    struct Case {
        const char* gate;
        const char* source;
        const char* url;
        const char* hostname;
        // Counts for the see-through gate, and only together with a source: the case with neither
        // is refused.
        bool spiked;
        bool with_path;
        bool allowed;
    };
    const Case cases[] = {
        {"hold", "", "https://shop.example/", "", false, false, true},
        {"kiv_check", "", "", "shop.example", false, false, true},
        {"  KIV_CHECK ", "Ask_Kiv", "", "shop.example", false, false, true},
        // Looks a request or a DNS answer started pass only the see-through gate, when spiked.
        {"kiv_check", "dns", "https://shop.example/", "", false, false, false},
        {"hold", " PROXY", "https://shop.example/", "", false, false, false},
        {"trap_back", "dns", "", "shop.example", true, false, true},
        {"trap_back", "proxy", "", "shop.example", false, false, false},
        {"trap_back", "", "", "shop.example", false, false, false},
        {"clipboard_url", "clipboard", "https://shop.example/", "", false, false, true},
        {"clipboard_url", "clipboard", "", "shop.example/pay", false, false, true},
        {"clipboard_url", "clipboard", "", "shop.example", false, false, false},
        {"clipboard_url", "clipboard", "  ", "  ", false, false, false},
        {"shortener", "", "", "bit.ly", false, false, false},
        {"shortener", "", "https://bit.ly/", "", false, false, false},
        {"shortener", "", "https://bit.ly", "", false, false, false},
        {"shortener", "", "https://bit.ly/Ab3dE", "", false, false, true},
        {"shortener", "", "", "//bit.ly/Ab3dE", false, false, true},
        {"shortener", "", "", "bit.ly", false, true, true},
        {"denied", "", "https://shop.example/", "", true, true, false},
        {"open_sesame", "", "https://shop.example/", "", true, true, false},
        {"", "", "https://shop.example/", "", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gate) + " / " + c.source + " / " + c.url + " / " + c.hostname);
        EXPECT_EQ(gate_allows(c.url, {.gate = c.gate,
                                      .source = c.source,
                                      .hostname = c.hostname,
                                      .look_spiked = c.spiked,
                                      .shortener_with_path = c.with_path}),
                  c.allowed);
    }
}

TEST(SiteReachRecords, FillBlanksFromTheFetchAndKeepToKnownWords) {
    net::FetchResult page;
    page.ok = true;
    page.url = "https://bit.ly/x";
    page.final_url = "https://www.Shop.Example/land";
    page.final_host = "WWW.shop.example.";
    // Neither url nor host is given, so both come from where the fetch ended, not from the short
    // link it began at. The host loses its www, capitals and trailing dot, while the url keeps its
    // spelling.
    const ReachRecord filled =
        record({.depth = "public_page", .gate = "kiv_check", .allowed = true, .fetch = page});
    EXPECT_EQ(filled.url, "https://www.Shop.Example/land");
    EXPECT_EQ(filled.host, "shop.example");
    EXPECT_EQ(filled.how, "Kiv opened the public page itself. Not your tab.");
    ASSERT_TRUE(filled.fetch);

    // Unknown words fall back to the most modest ones, name and denied, so a typing slip can't
    // claim a deeper look or an open gate. A url given as host is cut down to the host.
    const ReachRecord odd = record({.depth = "deep", .gate = "backdoor", .host = "https://a.b/"});
    EXPECT_EQ(odd.depth, "name");
    EXPECT_EQ(odd.gate, "denied");
    EXPECT_EQ(odd.host, "a.b");
    EXPECT_EQ(odd.how, "Kiv looked at the name. HTTPS stays locked.");
    EXPECT_EQ(reach_copy(odd).depth, "name");

    EXPECT_EQ(how_line("could_not_see"),
              "Kiv tried to open the public page and didn't get it back. That's not a pass.");
    EXPECT_EQ(classify_fetch(nullptr), "could_not_see");
    page.ok = false;
    page.error = "cloaked";
    EXPECT_EQ(classify_fetch(&page), "could_not_see");
    // Error and ok are both put back, so the 404 is the one thing left that could count against
    // the page.
    page.error = "";
    page.ok = true;
    page.status = 404;
    EXPECT_EQ(classify_fetch(&page), "public_page");
}

TEST(SiteReachRecords, CouldNotSeeCountsRefusalsButNeverAPageRead) {
    EXPECT_TRUE(is_could_not_see(name_only("kiv_check", "a.example", "", "gate_denied")));
    EXPECT_TRUE(is_could_not_see(name_only("kiv_check", "a.invalid", "", "demo_host")));
    EXPECT_TRUE(is_could_not_see(record({.depth = "could_not_see"})));
    EXPECT_FALSE(is_could_not_see(name_only("kiv_check", "a.example")));
    // Depth decides first: a page that was read stays read whatever its error says.
    EXPECT_FALSE(is_could_not_see(record({.depth = "public_page", .error = "cloaked"})));
    // An error outside the known refusals leaves a name look as it was, so a new refusal word has
    // to be made known before it counts.
    EXPECT_FALSE(is_could_not_see(name_only("kiv_check", "a.example", "", "something_else")));
    // The engine's own refusals count too.
    for (const char* error : {"port", "bad_url", "redirect_host", "head_too_large"}) {
        SCOPED_TRACE(error);
        EXPECT_TRUE(is_could_not_see(name_only("kiv_check", "a.example", "", error)));
    }
}

TEST(SiteReachRecords, PublicHostShape) {
    struct Case {
        const char* text;
        bool public_shape;
    };
    // Only the shape is judged. Four number parts pass even when a part is above 255, while three
    // don't; the last label may not be a single letter or all digits.
    const Case cases[] = {
        {"shop.example", true},   {"https://www.shop.example/x", true},
        {"999.300.1.2", true},    {"1.2.3.4", true},
        {"localhost", false},     {"shop.123", false},
        {"shop.x", false},        {"", false},
        {"sh op.example", false}, {"1.2.3", false},
        {"a..example", true},     {"https://exa mple.com/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(looks_like_public_host(c.text), c.public_shape);
    }
}

class SiteReachLook : public PageLookTest {};

TEST_F(SiteReachLook, RefusedGatesAndPracticeHostsFetchNothing) {
    // The page is there to be read, so the empty request list at the end shows that the gates held
    // it back, not that nothing was served.
    web_->page("/", "<html>shop</html>");
    const ReachRecord from_dns =
        public_get("https://shop.kiv.test/", {.gate = "kiv_check", .source = "dns"});
    EXPECT_EQ(from_dns.depth, "name");
    EXPECT_EQ(from_dns.gate, "kiv_check");
    EXPECT_FALSE(from_dns.allowed);
    EXPECT_EQ(from_dns.error, "gate_denied");
    EXPECT_EQ(from_dns.host, "shop.kiv.test");
    EXPECT_FALSE(from_dns.fetch);

    const ReachRecord unknown_gate = public_get("https://shop.kiv.test/", {.gate = "letmein"});
    EXPECT_EQ(unknown_gate.gate, "denied");
    EXPECT_EQ(unknown_gate.error, "gate_denied");

    // The gate lets this look through and the practice name stops it afterwards, so allowed stays
    // true next to an error. The url is built from the cleaned hostname.
    const ReachRecord practice = public_get("", {.gate = "hold", .hostname = "WWW.Bank.Invalid."});
    EXPECT_EQ(practice.depth, "name");
    EXPECT_TRUE(practice.allowed);
    EXPECT_EQ(practice.error, "demo_host");
    EXPECT_EQ(practice.host, "bank.invalid");
    EXPECT_EQ(practice.url, "https://bank.invalid/");
    EXPECT_TRUE(is_could_not_see(practice));
    EXPECT_FALSE(practice.fetch);

    EXPECT_TRUE(web_->requests().empty());
    // No name lookup either: the refusal comes before the host is resolved, so the site's name
    // servers learn nothing.
    EXPECT_EQ(web_->lookups("shop.kiv.test"), 0);
}

TEST_F(SiteReachLook, OpenedPagesAreThePublicPageWhateverTheirStatus) {
    web_->redirect("/go", "https://land.kiv.test/missing");
    web_->page("/missing", "<html>gone</html>", 404);
    // The blanks around the url are trimmed, and a look started by DNS passes because it is
    // spiked. The record must carry the address after the redirect, not the one asked for.
    const ReachRecord seen = public_get(
        "  https://shop.kiv.test/go ", {.gate = "trap_back", .source = "dns", .look_spiked = true});
    EXPECT_EQ(seen.depth, "public_page");
    EXPECT_EQ(seen.gate, "trap_back");
    EXPECT_TRUE(seen.allowed);
    EXPECT_EQ(seen.error, "");
    EXPECT_EQ(seen.url, "https://land.kiv.test/missing");
    EXPECT_EQ(seen.host, "land.kiv.test");
    EXPECT_EQ(seen.how, "Kiv opened the public page itself. Not your tab.");
    ASSERT_TRUE(seen.fetch);
    // A 404 is still a page that was opened, so its status and body are kept for the caller to
    // judge.
    EXPECT_EQ(seen.fetch->status, 404);
    EXPECT_EQ(seen.fetch->body, "<html>gone</html>");
    EXPECT_FALSE(is_could_not_see(seen));
}

TEST_F(SiteReachLook, ACheckPageAndAFailedFetchAreNothingSeen) {
    web_->page("/cloaked", std::string(CLOAKED_PAGE));
    const ReachRecord cloaked = public_get("https://shop.kiv.test/cloaked", {.gate = "kiv_check"});
    EXPECT_EQ(cloaked.depth, "could_not_see");
    EXPECT_EQ(cloaked.error, "cloaked");
    // The fetch is kept even though nothing counts as seen, and the record and its fetch carry the
    // same error.
    ASSERT_TRUE(cloaked.fetch);
    EXPECT_EQ(cloaked.fetch->error, "cloaked");
    EXPECT_TRUE(is_could_not_see(cloaked));

    // One answer holds a public and a private address. The private one is enough to refuse the
    // host, so a public address beside it can't open a way into the local network.
    web_->resolve("inside.kiv.test", {{"93.184.216.34", "10.0.0.7"}});
    const ReachRecord inside = public_get("", {.gate = "hold", .hostname = "inside.kiv.test"});
    EXPECT_EQ(inside.depth, "could_not_see");
    EXPECT_EQ(inside.error, "private_or_local_ip");
    EXPECT_EQ(inside.host, "inside.kiv.test");
    EXPECT_EQ(inside.how,
              "Kiv tried to open the public page and didn't get it back. That's not a pass.");
}

TEST_F(SiteReachLook, PlainHttpAndTheHopLimitAreTheCallers) {
    web_->resolve("bit.ly");
    web_->redirect("/Ab3dE", "https://land.kiv.test/page");
    web_->page("/page", "<html>Land</html>");
    const GateAsk short_link{.gate = "shortener", .shortener_with_path = true};
    // Passing the shortener gate does not allow plain HTTP; that needs its own flag. Without it
    // the look ends before any request is sent.
    EXPECT_EQ(public_get("http://bit.ly/Ab3dE", short_link).error, "https_only");
    EXPECT_TRUE(web_->requests().empty());

    GateAsk one_hop = short_link;
    one_hop.allow_http_shortener_hop = true;
    // One hop is too few for this redirect, and running out of hops is a failed look, not a
    // half-seen page.
    one_hop.max_hops = 1;
    const ReachRecord cut = public_get("http://bit.ly/Ab3dE", one_hop);
    EXPECT_EQ(cut.error, "too_many_hops");
    EXPECT_EQ(cut.depth, "could_not_see");

    // Going back to the default limit lets the same link reach its landing page, so the hop limit
    // was the sole cause above.
    one_hop.max_hops.reset();
    const ReachRecord seen = public_get("http://bit.ly/Ab3dE", one_hop);
    EXPECT_EQ(seen.depth, "public_page");
    EXPECT_EQ(seen.host, "land.kiv.test");
}

TEST_F(SiteReachLook, ABodyThatBreaksOffIsNothingSeenWithItsKind) {
    web_->on("/broken", [](const httplib::Request&, httplib::Response& out) {
        // Promises 100000 bytes but sends six. Returning false on the second call makes the server
        // drop the connection, so the client is left with a body that never reaches its stated
        // length.
        out.set_content_provider(100000, "text/html",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset > 0)
                                         return false;  // the connection drops after the first part
                                     sink.write("<html>", 6);
                                     return true;
                                 });
    });
    const ReachRecord broken = public_get("https://shop.kiv.test/broken", {.gate = "kiv_check"});
    EXPECT_EQ(broken.depth, "could_not_see");
    EXPECT_TRUE(broken.allowed);
    EXPECT_EQ(broken.error, "BodyReadError");
    EXPECT_EQ(broken.host, "shop.kiv.test");
    EXPECT_EQ(broken.url, "https://shop.kiv.test/broken");
    // Unlike the check page, a broken body leaves no fetch behind, so the part that did arrive
    // can't be taken for the page. Host and url come from the ask instead.
    EXPECT_FALSE(broken.fetch);
    EXPECT_TRUE(is_could_not_see(broken));
}

}  // namespace
}  // namespace kiv::sense
