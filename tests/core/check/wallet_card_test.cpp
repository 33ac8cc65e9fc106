// The wallet card: the wallet check's own lines where it gave them, the "pay" surface's where
// it did not, a name-only reach over the text that held the address, and the crypto line when
// the address is reported.
#include "core/check/wallet_card.h"

#include <gtest/gtest.h>

#include "core/voice/kiv_voice_lines.h"

namespace kiv::check {
namespace {

// Builds a wallet card from two looks, one that brings every line of text and one that brings
// none, and checks where each line of the card came from. The expected fallbacks are computed with
// the same line functions for the "pay" surface, so rewording those lines does not break the test.
// Both looks then go through the same checks of the reach and the JSON.
TEST(WalletCard, TakesTheChecksLinesElseThePaySurfaces) {
    const WalletLook reported{.verdict = "likely_fake",
                              .label = "Reported wallet",
                              .plain = "Reported.",
                              .score_delta = 28,
                              .signals = {"wallet_reported"},
                              .soft_line = "Soft.",
                              .education_line = "Calm.",
                              .feed_line = "Fed.",
                              .kicker = "K",
                              .card_plain = "Body.",
                              .how = "How.",
                              .listed = true,
                              .shape = "crypto-like"};
    // Sets no text at all, so each soft, education, feed and kicker line on the card has to come
    // from the fallback.
    const WalletLook bare{.verdict = "unknown", .score_delta = 8, .listed = false};
    const struct Case {
        const char* name;
        WalletLook look;
        std::string soft;
        std::string education;
        std::string feed;
        std::string kicker;
        std::string card_plain;
        std::string plain;
        // Tells whether the crypto limit is expected: for the reported address it fills its own
        // field and is also appended, after a space, to both card_plain and plain.
        bool crypto;
    } cases[] = {
        {"the check's own lines", reported, "Soft.", "Calm.", "Fed.", "K",
         "Body. " + std::string(CRYPTO_LIMIT), "Reported. " + std::string(CRYPTO_LIMIT), true},
        {"no lines of its own", bare, soft_line("pay"), education_line("pay"),
         feed_line("pay", "unknown", "held"), std::string(voice::KICKER_CHECK), soft_line("pay"),
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckCard card = wallet_card(c.look, "send to the address", "pay");
        // The look carries its verdict as text and the card as an enum, so both sides are compared
        // after conversion.
        EXPECT_EQ(card.verdict, check_verdict_from_text(c.look.verdict));
        EXPECT_EQ(card.score_delta, c.look.score_delta);
        EXPECT_EQ(card.surface, "pay");
        EXPECT_EQ(card.soft_line, c.soft);
        EXPECT_EQ(card.education_line, c.education);
        EXPECT_EQ(card.feed_line, c.feed);
        EXPECT_EQ(card.kicker, c.kicker);
        EXPECT_EQ(card.card_plain, c.card_plain);
        EXPECT_EQ(card.plain, c.plain);
        EXPECT_EQ(card.crypto_limit.empty(), !c.crypto);
        EXPECT_EQ(card.domain, "");
        EXPECT_EQ(card.asked_host, "pay");
        // Stops the case before an empty reach is dereferenced.
        ASSERT_TRUE(card.reach.has_value());
        EXPECT_EQ(card.reach->gate, "kiv_check");
        EXPECT_EQ(card.reach->host, "");
        // The reach names the whole text that was searched, not a host: nothing was opened, so its
        // host and the card's domain stay empty.
        EXPECT_EQ(card.reach->url, "send to the address");
        const Json json = card.to_json();
        EXPECT_EQ(json["product"], "kiv_check");
        EXPECT_EQ(json["wallet"], true);
        // The look's listed flag is optional, and an absent one is expected to appear in the JSON
        // as false.
        EXPECT_EQ(json["listed"], c.look.listed.value_or(false));
    }
}

}  // namespace
}  // namespace kiv::check
