/*
 * Checks the tables and text helpers that brand matching rests on: brand labels, trusted domain
 * tails, a capped edit distance and the normal form of a host. brand_tail joins the built-in tails
 * with the hosts saved in the state file, so its tests save a list, ask, then save another and ask
 * again. The second answer shows whether a remembered list was dropped.
 */
#include "core/sense/brands/brand_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/persist/app_state.h"
#include "core/sense/brands/brand_tail.h"
#include "core/sense/brands/edit_distance.h"
#include "core/sense/brands/site_guard.h"

namespace kiv::sense {
namespace {

TEST(BrandTables, HoldDistinctEntries) {
    std::set<std::string_view> labels;
    for (const Brand& brand : BRANDS) labels.insert(brand.label);
    EXPECT_EQ(labels.size(), BRANDS.size());
    // The set drops duplicates, so this checks both distinctness and the number of tails; adding a
    // tail means raising the number.
    EXPECT_EQ(std::set<std::string_view>(SAFE_TAILS.begin(), SAFE_TAILS.end()).size(), 99u);
    for (const std::string_view tail : SAFE_TAILS) {
        SCOPED_TRACE(std::string(tail));
        // A tail without a dot, such as "com", would make every host below it trusted.
        EXPECT_NE(tail.find('.'), std::string_view::npos);
        // Hosts are normalized before the lookup, so a tail stored in another form, say with
        // capitals, could not match them.
        EXPECT_EQ(guard_norm(tail), tail);
    }
}

TEST(EditDistance, StopsAtTheCap) {
    struct Case {
        std::string_view a, b;
        std::size_t cap, distance;
    };
    // Beyond the cap the result is cap + 1 and not the real distance: a distance of 5 under a cap
    // of 1 comes back as 2.
    const Case cases[] = {
        {"paypal", "paypal", 2, 0},
        {"paypal", "paypa1", 1, 1},  // one substitution
        {"paypal", "paypl", 1, 1},   // one deletion
        {"paypal", "paipai", 2, 2},
        {"abc", "abcdef", 2, 3},  // lengths differ by 3: cap + 1 at once
        {"kitten", "sitting", 3, 3},
        {"kitten", "sitting", 2, 3},  // over the cap
        {"abcdef", "badcfe", 2, 3},   // every cell of a row over the cap
        {"", "ab", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(levenshtein(c.a, c.b, c.cap), c.distance);
        EXPECT_EQ(levenshtein(c.b, c.a, c.cap), c.distance);
    }
}

// The textbook table over every cell, for comparison.
std::size_t full_distance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b. Row 0 and
    // column 0 count the insertions or deletions needed from or to an empty text.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Takes the cheapest of a deletion, an insertion and a substitution, which is free
            // when the letters match. For "ab" and "b" the last cell is min(1 + 1, 2 + 1, 1 + 0) =
            // 1.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        }
    }
    return d[a.size()][b.size()];
}

TEST(EditDistance, AgreesWithTheFullTableUpToTheCap) {
    // The fixed seed lets a failing round be repeated with the same standard library.
    std::mt19937 rng(20261227);
    std::uniform_int_distribution<int> length(0, 9);
    std::uniform_int_distribution<int> letter('a', 'c');  // few letters: many near matches
    const auto random_text = [&] {
        std::string text(length(rng), 'a');
        for (char& c : text) c = static_cast<char>(letter(rng));
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string a = random_text();
        const std::string b = random_text();
        // Caps run from 0 to 3; under cap 0 the result only tells equal (0) from different (1).
        const std::size_t cap = static_cast<std::size_t>(round % 4);
        SCOPED_TRACE(a + " / " + b + " cap " + std::to_string(cap));
        ASSERT_EQ(levenshtein(a, b, cap), std::min(full_distance(a, b), cap + 1));
    }
}

TEST(GuardNorm, GivesTheSiteGuardsHostForm) {
    // Decoding has to come before lowering: "%41" becomes "A" and then "a". In the other order the
    // capital would survive. A broken escape is kept as text.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  WWW.PayPal.COM.. ", "paypal.com"},    {"[2001:db8::1]", "2001:db8::1"},
        {"www.www.example", "www.example"},  // one "www." only
        {"p%41ypal.com", "paypal.com"},      // decoded, then lower case
        {"bad%zzescape.com", "bad%zzescape.com"}, {"", ""},
    };
    for (const auto& [raw, normal] : cases) {
        SCOPED_TRACE(std::string(raw));
        EXPECT_EQ(guard_norm(raw), normal);
    }
}

TEST(BrandTail, CoversTrustedDomainsAndTheHostsThePersonTrusted) {
    // A tail counts only at the end of the host and after a dot, so "login.PayPal.com." passes,
    // while "notpaypal.com" and "paypal.com.evil.example" do not.
    const std::pair<std::string_view, bool> safe_cases[] = {
        {"paypal.com", true},      {"login.PayPal.com.", true},
        {"www.hmrc.gov.uk", true}, {"paypal.com.evil.example", false},
        {"notpaypal.com", false},  {"mybank.example", false},
    };
    for (const auto& [host, safe] : safe_cases) {
        SCOPED_TRACE(std::string(host));
        EXPECT_EQ(brand_tail(host), safe);
        EXPECT_EQ(trackers::under_safe_tail(guard_norm(host)), safe);
    }

    // The 7 and the empty string must be passed over without losing the good entry or matching
    // other hosts.
    persist::save_state({{"trusted_money_hosts", {"MyBank.example", 7, ""}}});
    EXPECT_TRUE(brand_tail("mybank.example"));
    EXPECT_TRUE(brand_tail("login.mybank.example"));
    EXPECT_FALSE(brand_tail("notmybank.example"));
    // The person's own hosts count for brand_tail only; under_safe_tail knows nothing of them.
    EXPECT_FALSE(trackers::under_safe_tail("mybank.example"));

    // A changed state file is read again.
    persist::save_state({{"trusted_money_hosts", {"other.example"}}});
    EXPECT_FALSE(brand_tail("login.mybank.example"));
    EXPECT_TRUE(brand_tail("other.example"));
}

// The file system's clock moves in ticks (a few milliseconds on Linux): a second write within
// one tick leaves the change time as it was, and Kiv's own write must still be seen.
TEST(BrandTail, KivsOwnWriteIsSeenWhenTheChangeTimeStaysTheSame) {
    persist::save_state({{"trusted_money_hosts", {"mybank.example"}}});
    // Asking once here gets the first list read, so that the calls after the second save can show
    // whether it is still in use.
    EXPECT_TRUE(brand_tail("login.mybank.example"));
    const std::filesystem::file_time_type first =
        std::filesystem::last_write_time(persist::state_path());
    persist::save_state({{"trusted_money_hosts", {"other.example"}}});
    // Puts the first write's time back, so a check of the time alone would see no change and go on
    // answering from the old list.
    std::filesystem::last_write_time(persist::state_path(), first);
    EXPECT_FALSE(brand_tail("login.mybank.example"));
    EXPECT_TRUE(brand_tail("other.example"));
}

}  // namespace
}  // namespace kiv::sense
