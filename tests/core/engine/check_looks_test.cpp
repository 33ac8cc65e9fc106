// The Check over the moment engine's own looks: the payment-site look scores the page the Check
// opened (never opening it again), and a copied address reaches the wallet check's list. The
// TLS handshake and the page are fakes; nothing leaves the process.
#include "core/engine/check_looks.h"

#include <gtest/gtest.h>

#include "core/moment/pause/wallet_check.h"
#include "platform/atomic_file.h"

namespace kiv::core {
namespace {

// Runs the Check with the engine's payment-site look and wallet look plugged in, and compares the
// cards that result. In the first test the sources are passed straight to check_with, and two
// counters show which side opened the page. The second test goes through check::check, which takes
// no sources, so the wallet look must be bound and the report list written to disk before the
// first call.
bool has(const std::vector<std::string>& texts, std::string_view text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The name and the page are scored separately. The lookalike name gives caution and 14 whether or
// not a page came back, while shop.example.com depends on its page: 28 for a password form with
// urgent payment copy, 0 for a plain page, and unknown when nothing came back.
TEST(CheckLooks, ThePaymentLookScoresTheNameAndThePageTheCheckOpened) {
    const struct Case {
        const char* name;
        std::string host;
        std::optional<std::string> body;  // none: the page did not come back
        check::CheckVerdict verdict;
        int delta;
        std::string signal;
    } cases[] = {
        {"a lookalike with a plain page", "paypa1-login.com", "<html>hello</html>",
         check::CheckVerdict::caution, 14, "lookalike:PayPal"},
        {"a lookalike Kiv could not see", "paypa1-login.com", std::nullopt,
         check::CheckVerdict::caution, 14, "lookalike:PayPal"},
        {"a sign-in page asking to pay now", "shop.example.com",
         "<form><input type=password></form> Verify your account now. Pay now.",
         check::CheckVerdict::likely_fake, 28, "unknown_brand_login"},
        {"a plain page", "shop.example.com", "<html><title>Shop</title>Hello</html>",
         check::CheckVerdict::likely_legit, 0, "page_reachable"},
        {"nothing came back", "shop.example.com", std::nullopt, check::CheckVerdict::unknown, 0,
         "could_not_see"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts pages opened by the Check itself; own_gets counts those the payment look opens
        // through its own sources. Keeping them apart shows who made a second request.
        int gets = 0;
        int own_gets = 0;
        // The handshake succeeds in each case, even when the page does not load, which is why
        // tls_ok and the issuer are expected throughout.
        const moment::LegitSources looks{
            .tls = [](std::string_view) { return net::TlsProbe{.ok = true, .issuer = "Test CA"}; },
            .get =
                [&](std::string_view, const sense::GateAsk&) {
                    ++own_gets;
                    return sense::name_only();
                }};
        const check::CheckSources sources{
            .expand = [](std::string_view, bool) { return sense::ShortLinkExpansion{}; },
            .public_get =
                [&](std::string_view url, const sense::GateAsk& ask) {
                    ++gets;
                    net::FetchResult fetch{.url = std::string(url),
                                           .final_url = std::string(url),
                                           .final_host = std::string(ask.hostname),
                                           .hops = {std::string(ask.hostname)}};
                    // Without a body the fetch keeps its error, and the record below is still
                    // marked allowed, so the case reads as a failed load and not as a refusal by
                    // the gate.
                    if (c.body) {
                        fetch.ok = true;
                        fetch.status = 200;
                        fetch.body = *c.body;
                    } else {
                        fetch.error = "fetch_failed";
                    }
                    return sense::record(
                        {.depth = c.body ? sense::DEPTH_PUBLIC_PAGE : sense::DEPTH_COULD_NOT_SEE,
                         .gate = ask.gate,
                         .allowed = true,
                         .fetch = fetch,
                         .url = url,
                         .host = ask.hostname});
                },
            .payment_site =
                [&](std::string_view host, const check::PaymentAsk& ask) {
                    // The ask comes from the Check and the looks from this test, so a payment look
                    // that fetched for itself would land in own_gets.
                    return payment_site_for_check(host, ask, looks);
                },
        };
        const std::optional<check::CheckCard> card = check::check_with(c.host, {}, sources);
        ASSERT_TRUE(card.has_value());
        EXPECT_EQ(card->verdict, c.verdict);
        EXPECT_EQ(card->score_delta, c.delta);
        EXPECT_TRUE(has(card->signals, c.signal));
        EXPECT_TRUE(has(card->signals, "tls_ok"));
        ASSERT_TRUE(card->tls.has_value());
        EXPECT_TRUE(card->tls->ok);
        EXPECT_EQ(card->tls->issuer, "Test CA");
        // Compares the whole object, so an extra key under tls would fail here as well.
        EXPECT_EQ(card->to_json()["tls"], (Json{{"ok", true}, {"issuer", "Test CA"}}));
        // Exactly one open, also when the page fails: the Check does not retry.
        EXPECT_EQ(gets, 1);
        EXPECT_EQ(own_gets, 0) << "the payment look opened the page a second time";
    }
}

// Written to the report list by the test below; UNLISTED is also recognised as an address but is
// left out of the file, so the two differ only in being reported.
constexpr std::string_view REPORTED = "1BvBMSEYstWetqTFn5Au4m4GFg7xJaNVN2";
constexpr std::string_view UNLISTED = "3J98t1WpEZ73CNmQviecrnyiWrnqRhWNLy";

TEST(CheckLooks, ACopiedAddressGetsTheWalletCardOfTheReportList) {
    std::filesystem::create_directories(moment::reported_wallets_path().parent_path());
    // The file has a comment line and one address, so the test also relies on the reader skipping
    // lines that start with #.
    ASSERT_TRUE(write_file_atomic(moment::reported_wallets_path(),
                                  "# reported\n" + std::string(REPORTED) + "\n")
                    .ok());
    // Binds the wallet look for check::check, which the cases call without sources of their own.
    check::bind_check_peers({.wallet_check = wallet_for_check});
    // The link text is searched as well as the host, and a link that holds no address falls back
    // to the host. An address that is not on the list still gets a wallet card, with verdict
    // unknown and a delta of 8 against 28 for a reported one.
    const struct Case {
        const char* name;
        std::string hostname;
        std::string url;
        check::CheckVerdict verdict;
        int delta;
        bool listed;
        std::string held;  // the text the card's reach names
    } cases[] = {
        {"a reported address as the host", std::string(REPORTED), "",
         check::CheckVerdict::likely_fake, 28, true, std::string(REPORTED)},
        {"an address in the link text", "pay", "send to " + std::string(UNLISTED) + " today",
         check::CheckVerdict::unknown, 8, false, "send to " + std::string(UNLISTED) + " today"},
        {"the link holds none, the host does", std::string(REPORTED), "no address here",
         check::CheckVerdict::likely_fake, 28, true, std::string(REPORTED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<check::CheckCard> card = check::check(c.hostname, {.url = c.url});
        ASSERT_TRUE(card.has_value());
        EXPECT_TRUE(card->wallet);
        EXPECT_EQ(card->verdict, c.verdict);
        EXPECT_EQ(card->score_delta, c.delta);
        EXPECT_EQ(card->listed, c.listed);
        EXPECT_EQ(card->surface, "pay");
        EXPECT_EQ(card->domain, "");
        ASSERT_TRUE(card->reach.has_value());
        // Names whichever text held the address: the full sentence when it was found in the link,
        // the host otherwise.
        EXPECT_EQ(card->reach->url, c.held);
        // The crypto limit appears just for reported addresses; an unlisted one gets the card
        // without it.
        EXPECT_EQ(card->crypto_limit.empty(), !c.listed);
    }
    // Text with no address gives no look at all, which is different from the unlisted result that
    // scores 8.
    EXPECT_FALSE(wallet_for_check("no address here").has_value());
}

}  // namespace
}  // namespace kiv::core
