/*
 * Exercises the short-lived store of DNS answers by host, written with remember() and read with
 * peek(). Both work on shared state with no handle passed in, so entries can outlast a test and
 * each test uses host names of its own. Expiry is tested by moving a FakeClock.
 */
#include "core/trackers/dns/dns_look.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace kiv::trackers::dns_look {
namespace {

TEST(DnsLook, KeepsTheAnswerUntilItsLifeEnds) {
    test::FakeClock clock;
    remember("Shop.Example.", " 192.0.2.1 ", "wire-bytes", 60);
    const DnsLook fresh = peek("shop.example");
    EXPECT_EQ(fresh.ip, "192.0.2.1");
    EXPECT_EQ(fresh.dns_wire, "wire-bytes");
    clock.advance(61);
    EXPECT_TRUE(peek("shop.example").empty());
    clock.advance(-61);  // the expired entry was dropped, not only hidden
    EXPECT_TRUE(peek("shop.example").empty());
}

TEST(DnsLook, WwwLabelIsTheSameHost) {
    test::FakeClock clock;
    // No lifetime is given, so DEFAULT_TTL_SECONDS applies; the last check steps one second past
    // it.
    remember("www.a.example", "192.0.2.2", "a");
    remember("b.example", "", "b");
    EXPECT_EQ(peek("a.example").dns_wire, "a");
    EXPECT_EQ(peek("www.b.example").dns_wire, "b");
    EXPECT_EQ(peek("www.b.example").ip, "");
    clock.advance(DEFAULT_TTL_SECONDS + 1);
    EXPECT_TRUE(peek("a.example").empty());
}

TEST(DnsLook, IgnoresEmptyInputAndReplaces) {
    test::FakeClock clock;
    remember("", "192.0.2.3", "x");
    // An answer without wire bytes isn't stored, whereas one without an address is, as the www
    // test shows.
    remember("c.example", "192.0.2.3", "");
    EXPECT_TRUE(peek("c.example").empty());
    EXPECT_TRUE(peek("").empty());
    remember("c.example", "192.0.2.3", "old");
    remember("c.example", "192.0.2.4", "new");
    EXPECT_EQ(peek("c.example").ip, "192.0.2.4");
    EXPECT_EQ(peek("c.example").dns_wire, "new");
}

TEST(DnsLook, HoldsABoundedNumberOfHosts) {
    test::FakeClock clock;
    const auto host = [](std::size_t i) { return "h" + std::to_string(i) + ".example"; };
    // Ten more than fit, so the ten written first must be gone.
    for (std::size_t i = 0; i < DNS_LOOK_MAX_ENTRIES + 10; ++i) remember(host(i), "", "w");
    for (std::size_t i = 0; i < 10; ++i) EXPECT_TRUE(peek(host(i)).empty()) << i;
    for (std::size_t i = 10; i < DNS_LOOK_MAX_ENTRIES + 10; ++i)
        ASSERT_FALSE(peek(host(i)).empty()) << i;
    // A rewrite makes a host young again.
    remember(host(10), "", "again");
    // The store is full, so this pushes out the oldest entry. That is now h11, because h10 was
    // just rewritten.
    remember("one-more.example", "", "w");
    EXPECT_EQ(peek(host(10)).dns_wire, "again");
    EXPECT_TRUE(peek(host(11)).empty());
}

}  // namespace
}  // namespace kiv::trackers::dns_look
