/*
 * Reads single signs out of raw page markup and text, without any state between calls. One group
 * reduces a page to a layout fingerprint and its hash, so that two pages with the same shape but
 * other words compare equal. The others pull out wallet addresses, deadlines, what the page asks
 * for, miners, generated-looking pictures, outbound hosts and overlong addresses. Markup is taken
 * as it comes, with unclosed tags, mixed case and either kind of quote.
 */
#include "core/moment/face/kit_page.h"

#include <string>

#include <gtest/gtest.h>

namespace kiv::moment::page_face {
namespace {

TEST(KitPage, LayoutFingerprintKeepsTheShapeAndDropsTheWords) {
    struct Case {
        std::string html;
        std::string fingerprint;
    };
    // The form is forms|input types|classes. In the third case two forms, one in upper case, give
    // 2, and text, email, text shrinks to "email,text": sorted, with repeats dropped. In the
    // fourth, "b a" and "a c" become "a b c".
    const Case cases[] = {
        {"<p>Hello there</p>", "0||"},
        {R"(<form action="/x"><input type="Password" name="p"><button class="Btn  primary">Go)",
         "1|password|btn primary"},
        {R"(<FORM><form><input type = 'text'><input type="email"><input type="text">)",
         "2|email,text|"},
        {R"(<div class="b a"><span class='a c'>)", "0||a b c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(layout_fingerprint(c.html), c.fingerprint);
    }
    // The fixed value pins the fingerprint and the hash together, so a change to either shows up
    // here.
    EXPECT_EQ(layout_hash_from_html("<p>nothing</p>"), "72b4abaee3cdf325c4a4c8003fe77d50");
    EXPECT_EQ(layout_hash_from_html(R"(<form><input type="password"><b class="x">Sign in</b>)"),
              layout_hash_from_html(R"(<form><input type="password"><b class="x">Log on</b>)"));
}

TEST(KitPage, OnlyTheFirstFortyClassTokensEnterTheFingerprint) {
    std::string html;
    // The numbers run from 100 to 159, so sorting by text and by number agree. The first forty are
    // c100 to c139, which puts the cut right before c140.
    for (int i = 0; i < 60; ++i) html += "<i class=\"c" + std::to_string(100 + i) + "\">";
    const std::string print = layout_fingerprint(html);
    EXPECT_NE(print.find("c139"), std::string::npos);
    EXPECT_EQ(print.find("c140"), std::string::npos);
}

TEST(KitPage, WalletsPassThePlausibilityTest) {
    const std::string eth = "0x52908400098527886E0F7030069857D2E4169EE7";
    struct Case {
        std::string text;
        std::vector<std::string> wallets;
    };
    // In the last case one address appears in two spellings and comes back once, spelled as it was
    // first seen.
    const Case cases[] = {
        {"pay bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq now",
         {"bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"}},
        {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2", {"1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2"}},
        // A commit id that starts with a 1 is a digest, not an address.
        {"commit 1a2b3c4d5e6f7a8b9c0d1e2f3a4b5c6d7e8f9a0b", {}},
        // Legacy addresses never hold 0, O, I or a lower-case L.
        {"3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLl", {}},
        {"3J98t1WpEZ73CNmQviecrnyiWrnqRhWN0y", {}},
        {eth + " and again " + std::string("0x52908400098527886e0f7030069857d2e4169ee7"), {eth}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wallets_from_text(c.text), c.wallets);
    }
    std::string many;
    // 39 ones and a last letter make the 40 digits after "0x", so these are five different
    // addresses. The default limit keeps four, and a limit of 0 still gives one.
    for (char tail : std::string("abcde")) many += " 0x" + std::string(39, '1') + tail;
    EXPECT_EQ(wallets_from_text(many).size(), 4u);
    EXPECT_EQ(wallets_from_text(many, 0).size(), 1u);
}

TEST(KitPage, DeadlineTakeAndMinerRead) {
    const DeadlineRead rush = deadline_from_text("Offer expires in 10 minutes, 50% off");
    EXPECT_TRUE(rush.deadline.urgent);
    EXPECT_TRUE(rush.deadline.expires_in);
    EXPECT_TRUE(rush.sale);
    // Pressure without a time: the text is urgent and a sale, but nothing expires.
    const DeadlineRead hurry = deadline_from_text("Hurry, only 3 left");
    EXPECT_TRUE(hurry.deadline.urgent);
    EXPECT_FALSE(hurry.deadline.expires_in);
    EXPECT_TRUE(hurry.sale);
    EXPECT_FALSE(deadline_from_text("A calm page").deadline.urgent);

    const Take login = take_from_html(R"(<input type="password">)", "https://x.test/login");
    EXPECT_TRUE(login.password);
    EXPECT_TRUE(login.resource);
    EXPECT_FALSE(login.money);
    // The page is empty, so the address alone shows the download, and its ending counts in any
    // case. The gift card line below is the reverse, with words and no address.
    EXPECT_TRUE(take_from_html("", "https://x.test/files/Setup.EXE").download);
    EXPECT_TRUE(take_from_html("Buy a Gift Card now", "").money);
    EXPECT_FALSE(take_any(take_from_html("<p>about us</p>", "https://x.test/about")));

    EXPECT_TRUE(miner_lit("<script src=/coinhive.min.js>"));
    // The bare word "mine" must not count, or ordinary prose would read as a miner.
    EXPECT_FALSE(miner_lit("<p>mine the data</p>"));
}

TEST(KitPage, GeneratedLookingPictures) {
    struct Case {
        std::string html;
        bool soft;
    };
    // A picture's address can be enough, and so can one alt text used three times, with case and
    // end blanks ignored. In the fourth case only "Blue shoe" out of four pictures says what is
    // shown. Two different descriptions, as in the last case, are fine.
    const Case cases[] = {
        {"", false},
        {R"(<img src="https://img.test/midjourney/1.png">)", true},
        {R"(<img alt="Shoe"><img alt="shoe "><img alt="SHOE">)", true},
        {R"(<img alt=""><img alt="product 2"><img><img alt="Blue shoe">)", true},
        {R"(<img src="/a.png" alt="Our team at the summer fair">)", false},
        {R"(<img alt="Red shoe"><img alt="Blue shoe">)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(ai_image_soft(c.html), c.soft);
    }
}

TEST(KitPage, OutboundHostsLeaveOutTheOwnSiteAndTrustedTails) {
    const std::string html =
        R"(<a href="https://help.shop.test/a">)"
        R"(<a href='https://www.paypal.com/pay'>)"
        R"(<img src="https://cdn.other.test/i.png"><form action="https://collect.evil.test/p">)"
        R"(<a href="https://cdn.other.test/again"><a href="https://third.test">)"
        R"(<a href="https://fourth.test"><a href="https://fifth.test">)";
    EXPECT_EQ(outbound_http_hosts(html, "www.shop.test", 4),
              (std::vector<std::string>{"cdn.other.test", "collect.evil.test", "third.test",
                                        "fourth.test"}));
    // A limit of 0 is raised to one, as it is for the wallets.
    EXPECT_EQ(outbound_http_hosts(html, "shop.test", 0).size(), 1u);
}

TEST(KitPage, LongAddresses) {
    // The address comes to 98 characters: 15 up to the path, 60 in it, 3 for "?q=" and 20 for the
    // value. The short one below also has a query, so a query alone does not make an address long.
    EXPECT_TRUE(long_url("https://x.test/" + std::string(60, 'a') + "?q=" + std::string(20, 'b')));
    EXPECT_FALSE(long_url("https://x.test/short?q=1"));
    EXPECT_FALSE(long_url("not an address"));
}

}  // namespace
}  // namespace kiv::moment::page_face
