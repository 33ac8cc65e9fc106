/*
 * Checks what happens to a finished site result once it is known how far Kiv got in opening the
 * page. seal_result takes the result and a reach record, or falls back to the reach the result
 * already carries, or else to a name-only look. A failed look turns a pass into an unknown through
 * the same wording and signals that iron_could_not_see sets directly, while a seen page leaves the
 * verdict alone. The copied reach and its explanation are filled in either way.
 */
#include "core/sense/site/reach_seal.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kiv::sense {
namespace {

// Starts from a good verdict and a negative score, so a seal that forgets to reset either one
// shows up in the expectations.
ReachedResult passing_check(std::vector<std::string> signals) {
    ReachedResult card;
    card.domain = "shop.example";
    card.url = "https://shop.example/pay";
    card.verdict = "likely_legit";
    card.label = "Looks fine";
    card.plain = "You're good.";
    card.score_delta = -10;
    card.signals = std::move(signals);
    return card;
}

// The look was allowed and then failed, unlike a refusal at the gate. The error word picks the
// middle sentence of the plain text.
ReachRecord failed_look() {
    return record({.depth = "could_not_see",
                   .gate = "kiv_check",
                   .allowed = true,
                   .url = "https://shop.example/pay",
                   .host = "shop.example",
                   .error = "Timeout"});
}

TEST(ReachSeal, AFailedLookWithoutANameFactIsNeverAPass) {
    ReachedResult card = passing_check({"kit_warn", "fresh", "kit_warn"});
    seal_result(card, failed_look());
    EXPECT_EQ(card.verdict, "unknown");
    EXPECT_EQ(card.label, "Couldn't see");
    EXPECT_EQ(card.score_delta, 0);
    // Both kit_warn entries go, the unrelated signal stays, and could_not_see is put in front.
    EXPECT_EQ(card.signals, (std::vector<std::string>{"could_not_see", "fresh"}));
    EXPECT_EQ(card.plain,
              "Kiv tried to open shop.example. The site didn't answer in time. That's not a pass.");
    EXPECT_EQ(card.card_plain, card.plain);
    EXPECT_EQ(card.soft_line, "Couldn't get a clear look");
    EXPECT_EQ(card.next_line,
              "If you have the full link, paste it. If someone is rushing you, hang on.");
    EXPECT_FALSE(card.card_facts.empty());
    ASSERT_TRUE(card.reach);
    // The fields run depth, gate, allowed, error, host, url.
    EXPECT_EQ(*card.reach, (ReachCopy{"could_not_see", "kiv_check", true, "Timeout", "shop.example",
                                      "https://shop.example/pay"}));
    EXPECT_EQ(card.how,
              "Kiv tried to open the public page and didn't get it back. That's not a pass.");
    EXPECT_EQ(card.reach_line, card.how);
}

// These facts come from the address and not from the page, so a failed look can't undo them. Only
// the signal and the reach are added here; the verdict stays likely_fake. A detail after a colon
// is kept whole.
TEST(ReachSeal, ANameFactStandsWhenThePageWasNotSeen) {
    for (const char* fact : {"punycode", "lookalike:paypal", "shortener:bit.ly", "ip_literal"}) {
        SCOPED_TRACE(fact);
        ReachedResult card = passing_check({fact});
        card.verdict = "likely_fake";
        seal_result(card, failed_look());
        EXPECT_EQ(card.verdict, "likely_fake");
        EXPECT_EQ(card.signals, (std::vector<std::string>{"could_not_see", fact}));
        ASSERT_TRUE(card.reach);
        EXPECT_EQ(card.reach->depth, "could_not_see");
    }
}

TEST(ReachSeal, ASeenPageOrANameLookLeavesTheResultAlone) {
    ReachedResult seen = passing_check({"fresh"});
    seal_result(seen, record({.depth = "public_page", .gate = "kiv_check", .allowed = true}));
    EXPECT_EQ(seen.verdict, "likely_legit");
    EXPECT_EQ(seen.signals, (std::vector<std::string>{"fresh"}));
    EXPECT_EQ(seen.how, "Kiv opened the public page itself. Not your tab.");

    // Without a reach given or carried, the result gets a name-only look at its own domain.
    ReachedResult named = passing_check({});
    // The name-only look is marked denied and not allowed but has no error, so it does not count
    // as a failed look and the pass stands.
    seal_result(named);
    ASSERT_TRUE(named.reach);
    EXPECT_EQ(*named.reach,
              (ReachCopy{"name", "denied", false, "", "shop.example", "https://shop.example/pay"}));
    EXPECT_EQ(named.verdict, "likely_legit");
}

TEST(ReachSeal, TheResultsOwnReachIsSealedWhenNoneIsGiven) {
    ReachedResult card = passing_check({});
    // The reach must be attached before sealing, or seal_result would make its own name-only look
    // and leave the pass in place. Here the gate_denied error makes it a failed look.
    attach_reach(card, name_only("kiv_check", "shop.example", "", "gate_denied"));
    seal_result(card);
    EXPECT_EQ(card.verdict, "unknown");
    ASSERT_TRUE(card.reach);
    EXPECT_EQ(card.reach->error, "gate_denied");
    EXPECT_EQ(card.reach->gate, "kiv_check");
    EXPECT_FALSE(card.reach->allowed);
    EXPECT_EQ(
        card.plain,
        "Kiv tried to open shop.example. Kiv was not allowed to open this. That's not a pass.");
}

TEST(ReachSeal, IroningKeepsAtMostFourteenSignalsAndFillsABareReach) {
    ReachedResult card;
    for (int i = 0; i < 20; ++i) card.signals.push_back("s" + std::to_string(i));
    iron_could_not_see(card, {}, "Kiv could not look.");
    // Twenty signals plus could_not_see would be 21. The new one goes in front, so the cap drops
    // entries from the end and not the reason for the verdict.
    ASSERT_EQ(card.signals.size(), MAX_RESULT_SIGNALS);
    EXPECT_EQ(card.signals.front(), "could_not_see");
    EXPECT_EQ(card.plain, "Kiv could not look.");
    ASSERT_TRUE(card.reach);
    // An empty reach gets the depth, gate and error of a failed look, but no host or url is made
    // up for it.
    EXPECT_EQ(*card.reach,
              (ReachCopy{"could_not_see", "kiv_check", true, "could_not_see", "", ""}));
}

}  // namespace
}  // namespace kiv::sense
