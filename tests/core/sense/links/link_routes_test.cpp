/*
 * Resolves links through the fixture's scripted web and checks the route that comes back: where
 * the link starts and lands, whether it hides its land, and whether it escapes its site. A test
 * first gives web_ the redirects and pages it needs, then calls resolve() and reads the RouteLook
 * fields. A link that hides nothing comes back without a fetch, so its fields describe the start
 * alone. The last test needs no web: it checks how a mistyped meeting host is swapped for the real
 * one, and how the link is then rewritten to match.
 */
#include "core/sense/links/link_routes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/net/fetch_budget.h"
#include "core/sense/links/host_alias.h"
#include "support/page_look_fixture.h"

namespace kiv::sense {
namespace {

class LinkRouteTest : public PageLookTest {
protected:
    // The base set-up runs first, so the short host is added to a web_ that is already in its
    // starting state.
    void SetUp() override {
        PageLookTest::SetUp();
        web_->resolve("lnk.kiv.test");
    }
};

TEST_F(LinkRouteTest, AHiddenLandThatLeavesTheSiteIsAnEscape) {
    web_->redirect("/Ab3dE", "https://land.kiv.test/pay?fbclid=x");
    web_->page("/pay", "<html>Pay</html>");
    const RouteLook route = resolve("lnk.kiv.test/Ab3dE");
    EXPECT_TRUE(route.ok) << route.error;
    EXPECT_TRUE(route.hides_land);
    // The host is not on the list of known shorteners, so the hint stays false. The next check is
    // still true because a short code on a short host is enough.
    EXPECT_FALSE(route.hint_shortener);
    EXPECT_TRUE(route.shortener);
    EXPECT_EQ(route.start_host, "lnk.kiv.test");
    EXPECT_EQ(route.start_url, "https://lnk.kiv.test/Ab3dE");
    EXPECT_EQ(route.final_host, "land.kiv.test");
    // The click ID is cut from the address and counted in click_ids instead, so the count is 1
    // while the URL ends at /pay.
    EXPECT_EQ(route.final_url, "https://land.kiv.test/pay");
    EXPECT_EQ(route.click_ids, 1);
    EXPECT_EQ(route.hops, (std::vector<std::string>{"lnk.kiv.test", "land.kiv.test"}));
    EXPECT_TRUE(route.escape);
    EXPECT_EQ(route.why_link, "land:land.kiv.test");
    EXPECT_FALSE(route.could_not_see);
    EXPECT_EQ(route.how, ROUTE_HOW);
    EXPECT_TRUE(route.chain_depth);
    ASSERT_TRUE(route.reach);
    EXPECT_EQ(route.reach->gate, "shortener");
    ASSERT_TRUE(route.fetch);
    EXPECT_EQ(route.fetch->body, "<html>Pay</html>");
    EXPECT_EQ(destination_host(route), "land.kiv.test");
}

TEST_F(LinkRouteTest, ARedirectParameterToAnotherSiteIsFollowedAndEscapes) {
    web_->page("/out", "<html>Leaving</html>");
    const RouteLook route =
        resolve("https://lnk.kiv.test/out?next=https%3A%2F%2Fwww.pay.example%2F");
    // The target is read from the link's own query, with www dropped. The fetch itself stays on
    // lnk.kiv.test, so final_host is the start host and the escape rests on the parameter alone.
    EXPECT_EQ(route.open_redirect_land, "pay.example");
    EXPECT_TRUE(route.hides_land);
    EXPECT_TRUE(route.ok) << route.error;
    EXPECT_EQ(route.final_host, "lnk.kiv.test");
    EXPECT_TRUE(route.escape);
    EXPECT_EQ(route.why_link, "land:pay.example");
    ASSERT_TRUE(route.chain_depth);
    // The target named in the query was not visited and is no hop, so one site is counted and the
    // chain does not hit.
    EXPECT_EQ(route.chain_depth->depth, 1);
    EXPECT_FALSE(route.chain_depth->hits);
}

TEST_F(LinkRouteTest, ALinkThatStaysHomeIsNoEscape) {
    web_->page("/Xy12Z", "<html>Home</html>");
    const RouteLook route = resolve("https://lnk.kiv.test/Xy12Z");
    EXPECT_TRUE(route.ok);
    EXPECT_FALSE(route.escape);
    EXPECT_EQ(route.why_link, "");
    EXPECT_EQ(route.plain, "Kiv followed lnk.kiv.test and stayed on the same site.");
}

TEST_F(LinkRouteTest, ALookTheBudgetRefusedCouldNotSee) {
    // These empty looks use up the whole window, so the real look below is turned away.
    for (std::size_t i = 0; i < net::FETCHES_PER_WINDOW; ++i) public_get("", {.gate = "kiv_check"});
    const RouteLook route = resolve("https://lnk.kiv.test/Ab3dE");
    EXPECT_FALSE(route.ok);
    EXPECT_EQ(route.error, "rate_limited");
    EXPECT_TRUE(route.could_not_see);
    EXPECT_FALSE(route.escape);
    // With nothing fetched, the final host falls back to the start host. That is no proof that the
    // link stays home, which is why could_not_see is set.
    EXPECT_EQ(route.final_host, "lnk.kiv.test");
}

TEST_F(LinkRouteTest, LinksThatHideNothingAreNotFollowed) {
    const RouteLook plain_page = resolve("https://shop.kiv.test/products/shoes");
    EXPECT_FALSE(plain_page.hides_land);
    EXPECT_FALSE(plain_page.ok);
    // An empty error with ok false means that no look was tried, unlike the refused look above,
    // which names its error.
    EXPECT_EQ(plain_page.error, "");
    EXPECT_FALSE(plain_page.chain_depth);
    EXPECT_EQ(plain_page.final_host, "shop.kiv.test");

    // A known shortener without a path has no code to follow, so the hint is true and yet nothing
    // is hidden.
    const RouteLook bare = resolve("bit.ly");
    EXPECT_TRUE(bare.hint_shortener);
    EXPECT_FALSE(bare.hides_land);
    EXPECT_EQ(bare.start_url, "https://bit.ly");
    EXPECT_TRUE(web_->requests().empty());
}

TEST(HostAlias, TheMistypedMeetingHostIsChecked) {
    // Outer blanks, letter case, the www label and the final dot must not keep the alias from
    // being found.
    const auto [host, note] = resolve_host("  WWW.GoogleMeet.com. ");
    EXPECT_EQ(host, "meet.google.com");
    ASSERT_TRUE(note);
    EXPECT_EQ(*note, "That's Google Meet - checked meet.google.com.");
    // Only the host is replaced and the path is kept. The typed host is given without www, yet it
    // also matches the www form in the link.
    EXPECT_EQ(canonical_url("https://www.googlemeet.com/abc-defg-hij", "googlemeet.com", host),
              "https://meet.google.com/abc-defg-hij");
    EXPECT_EQ(canonical_url("https://googlemeet.com/x", "googlemeet.com", host),
              "https://meet.google.com/x");

    const auto [other, none] = resolve_host("Shop.Example.");
    EXPECT_EQ(other, "shop.example");
    EXPECT_FALSE(none);
    EXPECT_EQ(resolve_host("  ").first, "");
    EXPECT_EQ(canonical_url("https://shop.example/", "shop.example", "shop.example"),
              "https://shop.example/");
    EXPECT_EQ(canonical_url("", "a.example", "b.example"), "");
}

}  // namespace
}  // namespace kiv::sense
