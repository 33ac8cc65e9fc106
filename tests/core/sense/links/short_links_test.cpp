/*
 * Expands short links through the fixture's scripted web and checks the answer, its sentences and
 * what is remembered. A test scripts names, redirects and pages, calls expand(), and then counts
 * requests or name look-ups to tell a new look from a kept answer. Good answers and check pages
 * are kept for a limited time, while other failures are tried again. The fixture's clock drives
 * both the keep time and the fetch budget. The last test covers the choice of the land from a list
 * of hops, without any web.
 */
#include "core/sense/links/short_links.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/net/fetch_budget.h"
#include "core/sense/links/short_link_cache.h"
#include "support/page_look_fixture.h"

namespace kiv::sense {
namespace {

using test::FAKE_PUBLIC_ADDRESSES;

// Has a waiting-page title as well as a captcha box. Served as the land, it makes expand() report
// "cloaked" although the fetch itself got a page.
constexpr std::string_view CLOAKED_PAGE =
    "<html><title>Just a moment...</title><div class=\"g-recaptcha\"></div></html>";

class ShortLinkTest : public PageLookTest {
protected:
    // The hosts must have an address before a look can reach the scripted pages. This follows the
    // base set-up so that the names are added to its web_.
    void SetUp() override {
        PageLookTest::SetUp();
        web_->resolve("bit.ly");
        web_->resolve("lnk.kiv.test");
        web_->resolve("go.kiv.test", {{FAKE_PUBLIC_ADDRESSES[2]}});
    }
};

TEST_F(ShortLinkTest, AShortLinkIsFollowedCleanedAndKept) {
    web_->resolve("www.kiv.test", {{FAKE_PUBLIC_ADDRESSES[1]}});
    web_->redirect("/Ab3dE", "https://www.kiv.test/welcome?utm_source=sms&id=5&gclid=abc", 301);
    web_->page("/welcome", "<html>Welcome</html>");

    // Plain http is let through on the shortener's own hop only.
    const ShortLinkExpansion first = expand("http://bit.ly/Ab3dE");
    EXPECT_TRUE(first.ok) << first.error;
    EXPECT_TRUE(first.shortener);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(first.start_host, "bit.ly");
    EXPECT_EQ(first.start_url, "http://bit.ly/Ab3dE");
    // The host is reported without www, while the URL below keeps it, since that is the address
    // really opened.
    EXPECT_EQ(first.final_host, "kiv.test");
    EXPECT_EQ(first.final_url, "https://www.kiv.test/welcome?id=5");
    // utm_source and gclid are counted and cut from the URL; id is the page's own parameter and
    // stays.
    EXPECT_EQ(first.click_ids, 2);
    // The hosts visited come first, then the reduced final host, because it differs from the last
    // one visited. Without a www in the land there is no such extra entry.
    EXPECT_EQ(first.hops, (std::vector<std::string>{"bit.ly", "www.kiv.test", "kiv.test"}));
    EXPECT_EQ(first.plain, "Short link on bit.ly lands on kiv.test. The land carried click IDs.");
    EXPECT_EQ(first.how, "Kiv opened the public page itself. Not your tab.");
    ASSERT_TRUE(first.reach);
    EXPECT_EQ(first.reach->depth, "public_page");
    EXPECT_EQ(first.reach->gate, "shortener");
    EXPECT_TRUE(first.reach->allowed);
    ASSERT_TRUE(first.fetch);
    EXPECT_EQ(first.fetch->body, "<html>Welcome</html>");
    const auto requests = web_->requests();
    // One look costs two requests here, one for the redirect and one for the page. The totals of 4
    // and 6 below are therefore one more look each.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].tls);
    EXPECT_TRUE(requests[1].tls);

    // Asked again within ten minutes, the kept answer comes back without a look.
    clock_.advance(SHORT_LINK_KEEP_SECONDS - 1);
    // One second before the keep time ends the answer must still be the kept one, so the request
    // count stays at 2.
    const ShortLinkExpansion kept = expand("http://bit.ly/Ab3dE");
    EXPECT_EQ(kept.final_url, first.final_url);
    EXPECT_EQ(kept.plain, first.plain);
    EXPECT_EQ(web_->requests().size(), 2u);

    // `force`, or the answer's age, makes a new look.
    expand("http://bit.ly/Ab3dE", true);
    EXPECT_EQ(web_->requests().size(), 4u);
    // Passes a full keep time after the forced look, so neither the first answer nor the forced
    // one can still be alive.
    clock_.advance(SHORT_LINK_KEEP_SECONDS);
    expand("http://bit.ly/Ab3dE");
    EXPECT_EQ(web_->requests().size(), 6u);
}

TEST_F(ShortLinkTest, ALinkThatStaysOnItsSiteSaysSo) {
    web_->page("/Xy12Z", "<html>Here</html>");
    const ShortLinkExpansion same = expand("go.kiv.test/Xy12Z");
    EXPECT_TRUE(same.ok);
    EXPECT_EQ(same.start_url, "https://go.kiv.test/Xy12Z");
    EXPECT_EQ(same.final_host, "go.kiv.test");
    EXPECT_EQ(same.click_ids, 0);
    EXPECT_EQ(same.hops, (std::vector<std::string>{"go.kiv.test"}));
    EXPECT_EQ(same.plain, "Kiv followed go.kiv.test and stayed on the same site.");
    // The land is the start itself, so there is no separate destination to name.
    EXPECT_EQ(destination_host(same), "");
}

TEST_F(ShortLinkTest, ACheckPageInFrontOfTheLandIsKept) {
    web_->redirect("/Cl0ak", "https://land.kiv.test/wall");
    web_->page("/wall", std::string(CLOAKED_PAGE));
    const ShortLinkExpansion cloaked = expand("https://lnk.kiv.test/Cl0ak");
    EXPECT_FALSE(cloaked.ok);
    EXPECT_EQ(cloaked.error, "cloaked");
    EXPECT_EQ(cloaked.plain,
              "Hang on. Kiv could not see where lnk.kiv.test goes. The shortener showed a check "
              "page, not the real site.");
    // The redirect was followed before the check page stopped the look, so the land's host and URL
    // are known even though ok is false.
    EXPECT_EQ(cloaked.final_host, "land.kiv.test");
    EXPECT_EQ(cloaked.final_url, "https://land.kiv.test/wall");
    EXPECT_EQ(cloaked.hops, (std::vector<std::string>{"lnk.kiv.test", "land.kiv.test"}));
    ASSERT_TRUE(cloaked.reach);
    EXPECT_EQ(cloaked.reach->depth, "could_not_see");
    EXPECT_EQ(cloaked.how,
              "Kiv tried to open the public page and didn't get it back. That's not a pass.");

    // Notes the count first, so the checks below hold however many requests one look makes. An
    // equal count means the kept answer was used, and a higher one means that force went past it.
    const std::size_t asked = web_->requests().size();
    EXPECT_EQ(expand("https://lnk.kiv.test/Cl0ak").error, "cloaked");
    EXPECT_EQ(web_->requests().size(), asked);
    expand("https://lnk.kiv.test/Cl0ak", true);
    EXPECT_GT(web_->requests().size(), asked);
}

TEST_F(ShortLinkTest, OtherFailuresSayWhatHappenedAndAreTriedAgain) {
    // One private address among the answers is enough to refuse the host, even with a public one
    // listed before it.
    web_->resolve("lnk.kiv.test", {{"93.184.216.34", "10.0.0.7"}});
    const ShortLinkExpansion inside = expand("https://lnk.kiv.test/Ab3dE");
    EXPECT_FALSE(inside.ok);
    EXPECT_EQ(inside.error, "private_or_local_ip");
    EXPECT_EQ(inside.plain,
              "lnk.kiv.test hides the real site. Kiv could not open the public short link just "
              "now. This points at a private address Kiv will not open.");
    // Nothing was opened, so the final host, the final URL and the single hop all fall back to the
    // start.
    EXPECT_EQ(inside.final_host, "lnk.kiv.test");
    EXPECT_EQ(inside.final_url, "https://lnk.kiv.test/Ab3dE");
    EXPECT_EQ(inside.hops, (std::vector<std::string>{"lnk.kiv.test"}));
    ASSERT_TRUE(inside.reach);
    EXPECT_EQ(inside.reach->depth, "could_not_see");
    // The refusal comes from the name look-up, so it is the look-ups that show a second try: the
    // count would stay at 1 if this failure had been kept.
    EXPECT_EQ(web_->lookups("lnk.kiv.test"), 1);
    expand("https://lnk.kiv.test/Ab3dE");
    EXPECT_EQ(web_->lookups("lnk.kiv.test"), 2);
}

TEST_F(ShortLinkTest, AFullFetchBudgetIsNotKept) {
    web_->page("/Ab3dE", "<html>Land</html>");
    // Empty looks spend the budget without touching the network.
    for (std::size_t i = 0; i < net::FETCHES_PER_WINDOW; ++i) public_get("", {.gate = "kiv_check"});
    // The page exists and would answer, so the spent budget is the only reason for this failure.
    const ShortLinkExpansion waited = expand("https://lnk.kiv.test/Ab3dE");
    EXPECT_EQ(waited.error, "rate_limited");
    EXPECT_EQ(waited.plain,
              "lnk.kiv.test hides the real site. Kiv could not open the public short link just "
              "now. Kiv has opened many links this minute. Ask again in a minute.");
    EXPECT_TRUE(web_->requests().empty());

    // One second past the window frees the budget again. The same link now has to get a real look,
    // which would not happen if the refusal had been stored as its answer.
    clock_.advance(net::FETCH_WINDOW_SECONDS + 1);
    const ShortLinkExpansion later = expand("https://lnk.kiv.test/Ab3dE");
    EXPECT_TRUE(later.ok) << later.error;
    EXPECT_EQ(web_->requests().size(), 1u);
}

TEST_F(ShortLinkTest, LinksThatHideNothingOrArePracticeAreNotOpened) {
    // bit.ly is known as a shortener, but without a path there is nothing to follow. The empty
    // error, together with no reach and no fetch, marks a link that was left alone and not one
    // that failed.
    const ShortLinkExpansion bare = expand("https://bit.ly");
    EXPECT_FALSE(bare.ok);
    EXPECT_TRUE(bare.shortener);
    EXPECT_EQ(bare.error, "");
    EXPECT_EQ(bare.plain, "");
    EXPECT_FALSE(bare.reach);
    EXPECT_FALSE(bare.fetch);
    EXPECT_EQ(bare.how, SHORT_LINK_HOW);

    const ShortLinkExpansion plain_page = expand("https://shop.kiv.test/products/shoes");
    EXPECT_FALSE(plain_page.shortener);
    EXPECT_FALSE(plain_page.reach);

    // The code in the path would normally be followed, so it is the practice host that stops it.
    // The reach then says "name": only the name was looked at, and the look was not allowed.
    const ShortLinkExpansion practice = expand("https://lnk.demo/Ab3dE");
    EXPECT_EQ(practice.error, "demo_host");
    EXPECT_EQ(practice.plain, "lnk.demo is Kiv practice. Kiv does not open it.");
    ASSERT_TRUE(practice.reach);
    EXPECT_EQ(*practice.reach, (ReachCopy{"name", "shortener", false, "demo_host", "lnk.demo",
                                          "https://lnk.demo/Ab3dE"}));
    EXPECT_EQ(practice.how, "Kiv looked at the name. HTTPS stays locked.");

    // Holds for the three links above together. Connections are checked too, since one could be
    // opened without a request ever being sent.
    EXPECT_TRUE(web_->requests().empty());
    EXPECT_TRUE(web_->connections().empty());
}

TEST_F(ShortLinkTest, AnExpansionFromACopiedTextTakesTheFirstShortLink) {
    web_->redirect("/Ab3dE", "https://land.kiv.test/page");
    web_->page("/page", "<html>Land</html>");
    // The shop link comes first in the text but hides nothing, so it is passed over. The bare
    // short link after it is taken and given https.
    const std::optional<ShortLinkExpansion> found = expand_from_text(
        "Your order: https://shop.kiv.test/products/shoes - track it at "
        "lnk.kiv.test/Ab3dE today");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->start_url, "https://lnk.kiv.test/Ab3dE");
    EXPECT_TRUE(found->ok);
    EXPECT_EQ(destination_host(*found), "land.kiv.test");

    // A text with only an ordinary link gives no expansion at all, not one with an error.
    EXPECT_FALSE(expand_from_text("Nothing short: https://shop.kiv.test/products/shoes"));
}

TEST(ShortLinkLand, TheLandIsTheFirstHostThatIsNeitherTheStartNorARedirect) {
    const std::vector<std::string> hops = {"bit.ly", "WWW.bit.ly", "t.mail.example",
                                           "www.shop.example", "pay.example"};
    EXPECT_EQ(destination_host("bit.ly", hops, "pay.example"), "shop.example");
    // Without hops the final host is the only candidate and is taken.
    EXPECT_EQ(destination_host("bit.ly", {}, "pay.example"), "pay.example");
    EXPECT_EQ(destination_host("bit.ly", std::vector<std::string>{"bit.ly"}, "bit.ly"), "");
    // The only hop is shaped like a redirect and there is no final host to fall back on, so the
    // answer is empty.
    EXPECT_EQ(destination_host("shop.example", std::vector<std::string>{"go.example"}, ""), "");
}

}  // namespace
}  // namespace kiv::sense
