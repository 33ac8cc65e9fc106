/*
 * Checks how a look at a page becomes a warning, a host to block and, at the end, a pending pause.
 * Pages come either in the request's html or from the fixture's web_, whose request list shows
 * whether anything was fetched. The later steps are tested on their results:
 * build_kit_check_payload on results filled in by hand, and apply_know on both an empty result and
 * a real warning.
 */
#include "core/moment/face/scam_look.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/moment/pause/pending_pauses.h"
#include "support/page_look_fixture.h"

namespace kiv::moment::scam_look {
namespace {

using page_face::Action;

// Reads in binary mode so the page keeps its exact bytes. A file that can't be opened gives an
// empty string, not an error.
std::string fixture(std::string_view name) {
    std::ifstream in(std::filesystem::path(KIV_FIXTURES) / "wall" / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class ScamLookTest : public sense::PageLookTest {};

TEST_F(ScamLookTest, APageInHandIsJudgedWithoutAFetch) {
    const ScamLookResult result = look(
        {.host = "shop.kiv.test", .source = "clipboard", .html = fixture("brand_mismatch.html")});
    EXPECT_TRUE(web_->requests().empty());
    EXPECT_TRUE(result.warn);
    EXPECT_TRUE(result.block);
    EXPECT_EQ(result.block_host, "shop.kiv.test");
    // The tags are one comma-separated string, so their order is part of what is pinned.
    EXPECT_EQ(result.why, "brand_mismatch,unknown_brand_login,password_urgent");
    EXPECT_EQ(result.line, page_face::WARN_LINE);
    EXPECT_EQ(result.layout_hash.size(), 32u);
    EXPECT_FALSE(result.html.empty());

    const ScamLookResult clean =
        look({.host = "shop.kiv.test", .source = "dns", .html = fixture("clean_shop.html")});
    EXPECT_FALSE(clean.warn);
    EXPECT_TRUE(clean.block_host.empty());
    EXPECT_TRUE(web_->requests().empty());
}

TEST_F(ScamLookTest, WithoutFetchingAnUnseenHostIsFog) {
    // With fetching off, only the name is left to judge. An unknown host ends in fog, while a
    // known brand host may walk on its name alone; neither sends a request.
    EXPECT_EQ(look({.host = "shop.kiv.test", .fetch = false}).decision.action, Action::fog);
    EXPECT_EQ(look({.host = "www.paypal.com", .fetch = false}).decision.action, Action::walk);
    EXPECT_TRUE(web_->requests().empty());
}

TEST_F(ScamLookTest, AFetchedKitPageWarnsAndBlocksItsHost) {
    web_->page("/", fixture("brand_mismatch.html"));
    const ScamLookResult result = look({.host = "shop.kiv.test", .source = "dns_allow"});
    // Stops here if the page was not fetched exactly once, since the warning below has to rest on
    // that fetch.
    ASSERT_EQ(web_->requests().size(), 1u);
    EXPECT_TRUE(result.warn);
    EXPECT_EQ(result.block_host, "shop.kiv.test");
    EXPECT_EQ(result.why, "brand_mismatch,unknown_brand_login,password_urgent");
    EXPECT_FALSE(result.html.empty());
    // The name alone is still no warning, so a second look opens the page again.
    EXPECT_TRUE(look({.host = "shop.kiv.test", .source = "dns_allow"}).warn);
    EXPECT_EQ(web_->requests().size(), 2u);
}

TEST_F(ScamLookTest, AWarningOutLinkRoutesThePage) {
    // The page has no password field or urgent words; the warning comes from its link to a bare IP
    // address.
    web_->page("/", R"(<p>Welcome</p><a href="https://203.0.113.5/pay">Pay here</a>)");
    const ScamLookResult result = look({.host = "shop.kiv.test"});
    EXPECT_TRUE(result.warn);
    EXPECT_EQ(result.link_out, "203.0.113.5");
    // The host to block is where the link leads, not shop.kiv.test, which only carries the link.
    // The kit page above blocks its own host instead.
    EXPECT_EQ(result.block_host, "203.0.113.5");
    EXPECT_EQ(result.facts.routing.open_redirect_land, "203.0.113.5");
    EXPECT_TRUE(result.facts.routing.short_hide);
    EXPECT_TRUE(result.facts.two_channels);
}

TEST_F(ScamLookTest, APageThatDoesNotComeBackIsUnseen) {
    // No page was set up for this host, so the fetch fails.
    const ScamLookResult result = look({.host = "nowhere.kiv.test", .source = "dns_allow"});
    EXPECT_TRUE(result.facts.representation.get_failed);
    // Both flags are set after a failed fetch, so get_seen alone does not mean that a page was
    // read; get_failed has to be checked with it.
    EXPECT_TRUE(result.facts.representation.get_seen);
    EXPECT_TRUE(result.html.empty());
    EXPECT_TRUE(result.layout_hash.empty());
    EXPECT_FALSE(result.warn);
}

TEST(ScamLookPayload, KitWarnAndRedirectLanding) {
    ScamLookResult kit{.warn = true, .block = true, .block_host = "kit.example", .why = "kit_face"};
    // A payload for a plain kit warning takes its domain from this host, and a redirect payload
    // reports it as start_host.
    kit.facts.host = "kit.example";
    const CheckPayload plain = build_kit_check_payload(kit, "dns");
    EXPECT_EQ(plain.reason, "kit_warn");
    EXPECT_EQ(plain.domain, "kit.example");
    EXPECT_TRUE(plain.details.kit_warn);
    EXPECT_EQ(plain.starve_hosts, std::vector<std::string>{"kit.example"});
    EXPECT_EQ(plain.starve_category, "malware");
    EXPECT_FALSE(plain.require_ritual);

    // Copies the kit result, so warn, block and why stay the same and only the landing host
    // differs. That alone changes the reason from kit_warn to redirect_land, clears
    // details.kit_warn and moves the domain and the starved host to land.example.
    ScamLookResult land = kit;
    land.facts.routing.open_redirect_land = "land.example";
    land.block_host = "land.example";
    const CheckPayload redirect = build_kit_check_payload(land, "clipboard");
    EXPECT_EQ(redirect.reason, "redirect_land");
    EXPECT_EQ(redirect.domain, "land.example");
    EXPECT_EQ(redirect.details.start_host, "kit.example");
    EXPECT_EQ(redirect.details.open_redirect_land, "land.example");
    EXPECT_FALSE(redirect.details.kit_warn);
    EXPECT_EQ(redirect.starve_hosts, std::vector<std::string>{"land.example"});
}

TEST_F(ScamLookTest, AWarningOpensABlockingKitPause) {
    ScamLookResult walk;
    walk.facts.host = "shop.kiv.test";
    // A result without a warning must open no pause, even when it names a host.
    EXPECT_FALSE(apply_know(walk, "dns"));
    const ScamLookResult result = look(
        {.host = "kit.kiv.test", .source = "dns_allow", .html = fixture("brand_mismatch.html")});
    ASSERT_TRUE(result.warn);
    const std::optional<MoneyPause> hold = apply_know(result, "dns_allow");
    // The lines below read through the optional, so the test must end here if no pause was opened.
    ASSERT_TRUE(hold);
    EXPECT_EQ(hold->check_kind, "kit");
    EXPECT_TRUE(hold->blocked);
    EXPECT_EQ(hold->domain, "kit.kiv.test");
    bool listed = false;
    // Searches the whole list by id, so the test does not depend on the order of the pauses or on
    // others being pending.
    for (const MoneyPause& pending : list_pending()) listed = listed || pending.id == hold->id;
    EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace kiv::moment::scam_look
