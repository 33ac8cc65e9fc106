// The review look: widget names and five-star claims in a page's own HTML.
#include "core/sense/site/reviews_look.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kiv::sense {
namespace {

const Reviews CLAIMED{.seen = false, .stars = "claimed", .integrity_fail = true};

TEST(ReviewsLook, ClaimsOfReviewsOrFiveStarsFailIntegrity) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"<p>Garden tools since 1998.</p>", false},
        {"<script src='//widget.TrustPilot.com/b.js'></script>", true},
        {"<div class=\"jdgm-widget\" data-src=\"judge.me\">", true},
        {"powered by JudgeMe", true},
        {"Score 5.0/5", true},
        {"Score 5.0 /  5 from buyers", true},
        {"<span>★★★★★</span>", true},
        {"<span>★★★★</span>", false},
        {"5 stars", true},
        {"5star service", true},
        {"5   STARS", true},
        {"5.0 stars", true},
        {"Rated 5", true},
        {"rated5 by shoppers", true},
        {"rated 5.", true},
        // Only the whole number five is a five-star claim.
        {"4.5 stars", false},
        {"15 stars", false},
        {"rated 50", false},
        {"rated 4.5 stars", false},
        {"5.5 stars", false},
        {"2025 stars", false},
        {"rated 15, then 5 stars", true},
        {"4.5 stars from 12 reviews, rated 4", false},
        {"rated", false},
    };
    for (const auto& [html, claimed] : cases) {
        SCOPED_TRACE(html);
        EXPECT_EQ(look("shop.example", html), claimed ? CLAIMED : Reviews{});
    }
}

TEST(ReviewsLook, ABinaryPageIsReadWithoutFault) {
    std::string page(40000, '\xff');
    page[100] = '\0';
    EXPECT_EQ(look("shop.example", page), Reviews{});
    // Bytes that only a case-blind byte match would take for five black stars.
    for (int i = 0; i < 5; ++i) page += "\xC2\x98\x85";
    EXPECT_EQ(look("shop.example", page), Reviews{});
    page += "Trustpilot";
    EXPECT_EQ(look("shop.example", page), CLAIMED);
}

}  // namespace
}  // namespace kiv::sense
