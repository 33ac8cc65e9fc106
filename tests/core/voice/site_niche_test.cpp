/*
 * Tests a page classifier that turns a host, body text, title and function names into a ranked
 * list of intents, the cues behind them and a single niche. In each table row the niche equals the
 * first intent, or "unknown" when no intent is found. The remaining tests cover the cleaned-up
 * host and function list, the guess at what built the page, and the wording shown for a niche.
 */
#include "core/voice/site_niche.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::voice {
namespace {

using Words = std::vector<std::string>;

// Intents and cues are expected in two different orders. For "teamviewer-wallet.com" the intents
// put remote_help before crypto, while the cues list crypto_cues before remote_cues. The "every
// intent" row pins both full orders, so a change to either ranking shows up there.
TEST(SiteNiche, RanksTheIntentsItFinds) {
    struct Case {
        std::string what;
        std::string_view host, body, title;
        Words functions;
        std::string niche;
        Words intents, why;
    };
    // Host cues match inside longer words: "riverbankpark" contains "bank" and "ethernetpro"
    // contains "eth". Spacing in body text depends on the cue: "seedphrase" counts as well as
    // "seed  \n phrase", but "downloadchrome" finds nothing while "Download   Chrome" does.
    const Case cases[] = {
        {"a host cue is a substring",
         "riverbankpark.com",
         "",
         "",
         {},
         "bankish",
         {"bankish"},
         {"bank_cues"}},
        {"eth inside ethernet",
         "ethernetpro.com",
         "",
         "",
         {},
         "crypto",
         {"crypto"},
         {"crypto_cues"}},
        {"rank before test order",
         "teamviewer-wallet.com",
         "",
         "",
         {},
         "remote_help",
         {"remote_help", "crypto"},
         {"crypto_cues", "remote_cues"}},
        {"money and card functions",
         "plain.example",
         "",
         "",
         {"money", "", "card"},
         "bankish",
         {"bankish"},
         {"bank_cues"}},
        {"remote function",
         "plain.example",
         "",
         "",
         {"remote"},
         "remote_help",
         {"remote_help"},
         {"remote_cues"}},
        {"a text space may be none",
         "plain.example",
         "Type your seedphrase",
         "",
         {},
         "crypto",
         {"crypto"},
         {"crypto_cues"}},
        {"or several",
         "plain.example",
         "seed  \n phrase",
         "",
         {},
         "crypto",
         {"crypto"},
         {"crypto_cues"}},
        {"download asks for a space", "plain.example", "downloadchrome", "", {}, "unknown", {}, {}},
        {"download with spaces",
         "plain.example",
         "Download   Chrome",
         "",
         {},
         "download",
         {"download"},
         {"download_cues"}},
        {"steam and card in the host",
         "steam-topup-cards.example",
         "",
         "",
         {},
         "gift",
         {"gift"},
         {"gift_cues"}},
        {"title and text together",
         "plain.example",
         "add to",
         "Buy Now",
         {},
         "shop",
         {"shop"},
         {"shop_cues"}},
        {"every intent",
         "anydesk.example",
         "gift card, bitcoin, sort code, setup.exe, checkout",
         "",
         {},
         "remote_help",
         {"remote_help", "gift", "crypto", "bankish", "download", "shop"},
         {"crypto_cues", "remote_cues", "gift_cues", "bank_cues", "download_cues", "shop_cues"}},
        {"nothing given", "", "", "", {}, "unknown", {}, {}},
    };
    for (const Case& c : cases) {
        // A failed EXPECT does not stop the loop, so the trace is what tells which row a failure
        // came from.
        SCOPED_TRACE(c.what);
        const SiteNiche niche = classify(c.host, c.body, c.title, c.functions);
        EXPECT_EQ(niche.niche, c.niche);
        // Vector equality checks order and length too, so an extra or repeated intent fails the
        // row.
        EXPECT_EQ(niche.intents, c.intents);
        EXPECT_EQ(niche.why, c.why);
    }
}

TEST(SiteNiche, KeepsTheHostAndFunctions) {
    const SiteNiche niche = classify("  WWW.AnyDesk.COM.. ", "", "", {"", "remote", "login"});
    EXPECT_EQ(niche.host, "anydesk.com");
    EXPECT_EQ(niche.functions, (Words{"remote", "login"}));
    EXPECT_EQ(niche.page_stack_hint, "");

    // Every argument has a default. Comparing the whole JSON object means that adding, removing or
    // renaming a key must be matched here.
    const SiteNiche empty = classify();
    EXPECT_EQ(empty.to_json(), Json::parse(R"({"niche": "unknown", "intents": [], "why": [],
        "functions": [], "page_stack_hint": "", "host": ""})"));
}

TEST(SiteNiche, TellsWhatThePageIsBuiltWith) {
    // Longer than the hint may be: of these 100 characters, 80 are expected back.
    const std::string long_name(100, 'g');
    // The pairs own their strings because the long_name row is built at run time, and a
    // string_view would dangle. A generator tag wins over a name in the text, whatever its
    // attribute order, case or quotes.
    const std::pair<std::string, std::string> cases[] = {
        {R"(<meta name="generator" content=" WordPress 6.4 "> shopify)", "WordPress 6.4"},
        {R"(<META CONTENT='Hugo 0.1' NAME='generator'>)", "Hugo 0.1"},
        {R"(<meta name="generator" content=")" + long_name + R"(">)", std::string(80, 'g')},
        {"Powered by Shopify and React", "Shopify"},
        {"Built with Next.js on Vercel", "Next.js"},
        {"my site on Wix.com", "Wix.com"},
        {"plain page", ""},
    };
    for (const auto& [body, hint] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(page_stack_hint(body), hint);
    }
    // The title is not read for the hint.
    EXPECT_EQ(classify("x.example", "", "WordPress").page_stack_hint, "");
    // The hint keeps the page's own spelling, here in lower case.
    EXPECT_EQ(classify("x.example", "Made with webflow").page_stack_hint, "webflow");
}

TEST(SiteNiche, SoftLabels) {
    // Case is ignored, as "Crypto" shows, but the whole name must match: "bank" gets the fallback
    // label, not the one for "bankish".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Crypto", "crypto"},
        {"bankish", "banking or pay"},
        {"gift", "gift cards"},
        {"remote_help", "remote help"},
        {"download", "downloads"},
        {"shop", "shopping"},
        {"unknown", "this kind of page"},
        {"", "this kind of page"},
        {"bank", "this kind of page"},
    };
    for (const auto& [niche, label] : cases) {
        SCOPED_TRACE(std::string(niche));
        EXPECT_EQ(soft_label(niche), label);
    }
}

}  // namespace
}  // namespace kiv::voice
