// The decoy trail's wording: a trusted brand's link that sends elsewhere, any other change of
// site, the reason that asks for the escape wording, and the name the start host goes by.
#include "core/moment/pause/decoy_trail.h"

#include <gtest/gtest.h>

#include "core/persist/app_state.h"

namespace kiv::moment {
namespace {

using Strings = std::vector<std::string>;

// Reduces the checklist to its ids in display order, so that one comparison pins which items
// appear, how many there are and how they are sorted.
Strings ids_of(const DecoyExplanation& out) {
    Strings ids;
    for (const ChecklistItem& item : out.checklist) ids.push_back(item.id);
    return ids;
}

TEST(DecoyTrail, ABrandHostSendingElsewhereIsADecoy) {
    const std::optional<DecoyExplanation> out = explain("WWW.PayPal.com.", "pay-now.example");
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->decoy);
    EXPECT_EQ(out->plain,
              "This link uses PayPal, but it tries to send you to pay-now.example. Scammers hide "
              "fake pages behind names you trust.");
    EXPECT_EQ(out->route_line,
              "Close this tab. Open the app or site yourself. Type the address or use a bookmark. "
              "Do not tap this link again.");
    EXPECT_EQ(out->limit_line,
              "Kiv read the link address, not your logged-in tab. PayPal did not vouch for "
              "pay-now.example.");
    EXPECT_EQ(out->script_id, "decoy_from_legit");
    EXPECT_EQ(out->why_key, "decoy_from_legit");
    EXPECT_EQ(out->start_host, "paypal.com");
    EXPECT_EQ(out->land_host, "pay-now.example");
    // The "decoy" item leads the list in this case. The escape case further down expects the same
    // two remaining ids without it, so the item must stay tied to the decoy branch.
    EXPECT_EQ(ids_of(*out), (Strings{"decoy", "self_open", "no_pay"}));
    EXPECT_EQ(out->checklist[0].label,
              "The real PayPal link would not send you to pay-now.example");
    EXPECT_EQ(out->checklist[1].label, "Open the real site yourself. Do not follow this link");
    EXPECT_EQ(out->checklist[2].label, "Do not pay or sign in on this page");
    // The education line repeats the route line in both branches. New route wording therefore has
    // to reach both fields.
    EXPECT_EQ(out->education_line, out->route_line);
    EXPECT_EQ(out->headline, "This link may not be what it looks like");
}

TEST(DecoyTrail, AnyOtherChangeOfSiteIsAnEscape) {
    // Neither host carries a brand, so the change of site alone has to produce an explanation, and
    // the missing brand is what turns it into an escape and not a decoy.
    const std::optional<DecoyExplanation> out = explain("news.example", "pay-now.example");
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->decoy);
    EXPECT_EQ(out->plain,
              "This link left news.example and landed on pay-now.example. That is a common "
              "fake-trail trick.");
    EXPECT_EQ(out->route_line,
              "Stop here. If you meant to pay or sign in, close this and open the site yourself.");
    EXPECT_EQ(out->limit_line,
              "Kiv followed the public redirect chain. Your browser tab may show something "
              "else.");
    EXPECT_EQ(out->script_id, "redirect_escape");
    EXPECT_EQ(out->why_key, "redirect_escape");
    EXPECT_EQ(ids_of(*out), (Strings{"self_open", "no_pay"}));
    EXPECT_EQ(out->education_line, out->route_line);
    EXPECT_EQ(out->headline, "This link may not be what it looks like");
}

TEST(DecoyTrail, WhenThereIsAnExplanationTable) {
    struct Case {
        const char* name;
        std::string start;
        std::string land;
        std::string reason;
        std::string script_id;  // empty: nothing to explain
        // Compared with starts_with, so the advice that follows is left open. It stays empty in
        // rows without an explanation, which leave the loop before it is read.
        std::string plain_start;
    };
    // The rows show which input wins. An empty land host gives nothing even with the redirect
    // reason. The same host gives nothing without that reason but an escape with it, and
    // "Redirect_Land" shows that case does not matter. For login.chase.com the reason is set too,
    // yet the decoy script is expected, so the brand is preferred over the escape wording.
    const Case cases[] = {
        {"no land host", "paypal.com", "", "redirect_land", "", ""},
        {"the same host", "shop.example", "www.shop.example", "", "", ""},
        {"the same host on a redirect", "shop.example", "shop.example", "Redirect_Land",
         "redirect_escape", "This link left shop.example and landed on shop.example."},
        {"no start", "", "land.example", "", "", ""},
        {"no start on a redirect", "", "land.example", "redirect_land", "redirect_escape",
         "This link left where it started and landed on land.example."},
        {"a brand host on a redirect", "login.chase.com", "land.example", "redirect_land",
         "decoy_from_legit", "This link uses Chase, but it tries to send you to land.example."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DecoyExplanation> out = explain(c.start, c.land, c.reason);
        if (c.script_id.empty()) {
            // An empty script id means the optional itself must be empty, so the row ends here,
            // before the fields are read.
            EXPECT_FALSE(out);
            continue;
        }
        ASSERT_TRUE(out);
        EXPECT_EQ(out->script_id, c.script_id);
        EXPECT_TRUE(out->plain.starts_with(c.plain_start)) << out->plain;
    }
}

TEST(DecoyTrail, NamesTheStartByItsBrandElseItsSiteLabel) {
    // The first brand in table order among the host's labels; then the second-to-last label;
    // then the host itself.
    const std::pair<std::string, std::string> cases[] = {
        {"gmail.google.com", "Google"},
        {"wise.com", "Wise"},
        {"secure.bankofamerica.com", "Bank of America"},
        {"Mail.ShopFront.Example", "Shopfront"},
        {"intranet", "intranet"},
    };
    // The last two hosts carry no brand, so they count as decoys just because they are saved here
    // as trusted money hosts. Without this save those rows would get the escape wording, which
    // does not use the name in this way.
    persist::save_state({{"trusted_money_hosts", {"shopfront.example", "intranet"}}});
    for (const auto& [start, name] : cases) {
        SCOPED_TRACE(start);
        const std::optional<DecoyExplanation> out = explain(start, "land.test");
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->decoy);
        EXPECT_TRUE(out->plain.starts_with("This link uses " + name + ", but")) << out->plain;
        // The space before the name makes the match begin at a word, so a longer word that ends in
        // the same letters does not pass.
        EXPECT_NE(out->limit_line.find(" " + name + " did not vouch"), std::string::npos);
    }
}

TEST(DecoyTrail, ADecoyStartsOnABrandOrATrustedMoneyHost) {
    EXPECT_TRUE(is_decoy_from_legit("paypal.com", "land.example"));
    // Two spellings of one host are no change of site, so even a brand gives no decoy here.
    EXPECT_FALSE(is_decoy_from_legit("paypal.com", "www.PayPal.com"));
    // Asked before the save below: the same host is refused now and taken afterwards, which shows
    // that the saved list makes the difference.
    EXPECT_FALSE(is_decoy_from_legit("mybank.example", "land.example"));
    EXPECT_FALSE(is_decoy_from_legit("paypal.com", ""));
    EXPECT_FALSE(is_decoy_from_legit("", "land.example"));
    persist::save_state({{"trusted_money_hosts", {"mybank.example"}}});
    // The saved entry is "mybank.example" and the link starts on a host below it, so an entry has
    // to cover its subdomains as well.
    EXPECT_TRUE(is_decoy_from_legit("online.mybank.example", "land.example"));
    const std::optional<DecoyExplanation> out = explain("online.mybank.example", "land.example");
    ASSERT_TRUE(out);
    // No brand matches, so the name comes from the second-to-last label of online.mybank.example,
    // "mybank", with a capital.
    EXPECT_EQ(out->checklist[0].label, "The real Mybank link would not send you to land.example");
}

}  // namespace
}  // namespace kiv::moment
