// The money pause's trust memory: cool allowances on the replaceable clock (the 60 s floor,
// expiry, the www twin, grants from many threads), the learned trusted money hosts in a real
// state file (newest first, 80 kept) and the habit tails.
#include "core/trackers/verdict/money_trust.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "core/persist/app_state.h"
#include "support/fake_clock.h"

namespace kiv::trackers {
namespace {

using Strings = std::vector<std::string>;

// The grant asks for 10 s and gets 60. At 59.5 s it still holds; at 60 s the expiry equals now and
// it is over. The fake clock is set up before the grant, so both the expiry and the tests are
// reckoned on it.
TEST(CoolAllow, AShortGrantLastsTheFloorAndEndsExactlyAtItsExpiry) {
    test::FakeClock clock;
    EXPECT_TRUE(grant_cool_allow(" Shop.Example. ", 10));
    EXPECT_TRUE(is_cool_allowed("shop.example"));
    clock.advance(59.5);
    EXPECT_TRUE(is_cool_allowed("SHOP.example"));
    clock.advance(0.5);
    EXPECT_FALSE(is_cool_allowed("shop.example")) << "an expiry not later than now has ended";

    // Without a length the grant lasts COOL_ALLOW_SECONDS, counted from the present moment, which
    // is already 60 s after the start.
    EXPECT_TRUE(grant_cool_allow("bank.example"));
    clock.advance(COOL_ALLOW_SECONDS - 1);
    EXPECT_TRUE(is_cool_allowed("bank.example"));
    clock.advance(1);
    EXPECT_FALSE(is_cool_allowed("bank.example"));
}

// The longer expiry is not kept: 28800 s and then 60 s leaves 60 s.
TEST(CoolAllow, ALaterGrantReplacesTheEarlierOneShorterOrLonger) {
    test::FakeClock clock;
    EXPECT_TRUE(grant_cool_allow("shop.example", 28800));
    EXPECT_TRUE(grant_cool_allow("shop.example", 60));
    clock.advance(60);
    EXPECT_FALSE(is_cool_allowed("shop.example"));
}

TEST(CoolAllow, CoversTheWwwTwinButNoOtherName) {
    test::FakeClock clock;
    // {granted, asked, allowed}
    const struct {
        const char* granted;
        const char* asked;
        bool allowed;
    } cases[] = {
        {"www.shop.example", "shop.example", true},
        {"pay.example", "www.pay.example", true},
        {"cards.example", "cdn.cards.example", false},
        {"cdn.gift.example", "gift.example", false},
        {"wire.example", "www.www.wire.example", false},
    };
    for (const auto& c : cases) {
        // The std::string in the middle makes the + join text; two plain char pointers cannot be
        // added.
        SCOPED_TRACE(c.granted + std::string(" / ") + c.asked);
        ASSERT_TRUE(grant_cool_allow(c.granted));
        EXPECT_EQ(is_cool_allowed(c.asked), c.allowed);
    }
}

TEST(CoolAllow, EmptyAndDotlessHostsGetNothing) {
    test::FakeClock clock;
    // "intranet." does hold a dot, but the trailing one is dropped before the test, which leaves a
    // name without any.
    for (const char* host : {"", "   ", "localhost", "intranet."}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(grant_cool_allow(host));
        EXPECT_FALSE(is_cool_allowed(host));
    }
}

// The threads use separate names, from h0 (t = 0, i = 0) to h199 (t = 3, i = 49), and the clock
// stands still, so a missing allowance can only be a lost write.
TEST(CoolAllow, GrantsAndTestsFromManyThreadsAllCount) {
    test::FakeClock clock;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                const std::string host = "h" + std::to_string(t * 50 + i) + ".example";
                EXPECT_TRUE(grant_cool_allow(host));
                EXPECT_TRUE(is_cool_allowed(host));
                // This name is granted by no thread, so a true answer would mean that the lookup
                // mixed up entries.
                EXPECT_FALSE(is_cool_allowed("never" + host));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Asked again after the join, because a grant seen by its own thread could still have been
    // overwritten by a later one from another thread.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(is_cool_allowed("h" + std::to_string(i) + ".example"));
}

// Reads the file directly instead of going through persist, so it sees what is on disk and not a
// copy in memory. Broken JSON does not throw here, as exceptions are off. The value is copied out,
// since the pointer leads into a document that ends with this function.
Json state_file_key(std::string_view key) {
    std::ifstream in(persist::state_path());
    const Json document = Json::parse(in, nullptr, false);
    const Json* value = find_member(document, key);
    return value != nullptr ? *value : Json();
}

TEST(TrustedMoneyHosts, NewestFirstEightyKeptInTheStateFile) {
    // The names go in with capitals, spaces and a trailing dot, and are stored in normal form.
    for (int i = 0; i < 85; ++i)
        EXPECT_TRUE(trust_money_host(" Bank" + std::to_string(i) + ".Example. "));
    const Strings hosts = trusted_money_hosts();
    ASSERT_EQ(hosts.size(), TRUSTED_MONEY_HOSTS_KEEP);
    EXPECT_EQ(hosts.front(), "bank84.example");
    EXPECT_EQ(hosts.back(), "bank5.example") << "the five oldest fell off";
    EXPECT_EQ(state_file_key("trusted_money_hosts"), Json(hosts)) << "saved whole on disk";

    EXPECT_TRUE(trust_money_host("bank40.example")) << "already there still counts";
    // Trusting a host again does not move it to the front, so its age for the limit of 80 stays
    // that of the first time.
    EXPECT_EQ(trusted_money_hosts(), hosts) << "and keeps its place";
}

TEST(TrustedMoneyHosts, RefusesEmptyAndDotlessHostsAndSkipsBadStoredEntries) {
    EXPECT_FALSE(trust_money_host(""));
    EXPECT_FALSE(trust_money_host("mybank"));
    EXPECT_TRUE(trusted_money_hosts().empty());

    // Written past trust_money_host, so the list can hold what that function would refuse. Reading
    // skips the number and the empty text and puts the rest in normal form, but does not merge
    // duplicates: "Old.Bank." and "old.bank" give two equal entries.
    persist::patch(persist::state::TRUSTED_MONEY_HOSTS,
                   Json::array({"Old.Bank.", 7, "", "old.bank"}));
    EXPECT_EQ(trusted_money_hosts(), (Strings{"old.bank", "old.bank"}));
    EXPECT_TRUE(trust_money_host("OLD.bank")) << "a stored entry is compared in normal form";
    EXPECT_TRUE(trust_money_host("new.bank"));
    // The new host goes in front, and both copies of the old one stay.
    EXPECT_EQ(trusted_money_hosts(), (Strings{"new.bank", "old.bank", "old.bank"}));

    // A value of the wrong type reads as an empty list, and the next trusted host replaces it with
    // a proper one.
    persist::patch(persist::state::TRUSTED_MONEY_HOSTS, "not a list");
    EXPECT_TRUE(trusted_money_hosts().empty());
    EXPECT_TRUE(trust_money_host("new.bank"));
    EXPECT_EQ(trusted_money_hosts(), Strings{"new.bank"});
}

// A tail matches only at a label boundary and at the end of the name. "notpaypal.com" ends in the
// same letters but has no dot before them, and "paypal.com.pay-here.example" has the tail at its
// front.
TEST(HabitTails, AnyNameUnderATailIsAHabitHost) {
    const struct {
        const char* host;
        bool habit;
    } cases[] = {
        {"paypal.com", true},
        {"WWW.PayPal.com.", true},
        {"online.chase.com", true},
        {"mail.google.com", true},
        {"notpaypal.com", false},
        {"paypal.com.pay-here.example", false},
        {"checkout.stripe.com", true},
        {"cardcash.com", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(habit_dampen_host(c.host), c.habit);
    }
}

}  // namespace
}  // namespace kiv::trackers
