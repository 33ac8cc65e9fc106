/*
 * Pins down which address texts the parsers accept and how accepted ones print. One table runs
 * through the parser for both families; the other tests cover IPv6 scopes and the parsers for a
 * single family.
 */
#include "common/ip_address.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

// One answer on every system, whatever its own parser would take.
TEST(IpAddress, TakesOnlyTheStrictForms) {
    const struct {
        const char* text;
        const char* address;  // "" when refused
    } cases[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"8.1.1", ""},
        {"8.1.1.1.1", ""},
        {"0x7f.0.0.1", ""},
        {"010.0.0.1", ""},
        {"1.2.3.04", ""},
        {"256.1.1.1", ""},
        {"1.2.3.4 ", ""},
        {" 1.2.3.4", ""},
        {"1.2.3.", ""},
        {"1..2.3", ""},
        {"2130706433", ""},
        {"", ""},
        {"::", "::"},
        {"::1", "::1"},
        {"1::", "1::"},
        {"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
        {"fe80::1%", ""},
        {"fe80::1%\t", ""},
        {"fe80::1% 1", ""},
        {"1:2:3:4::5:6:7:8", ""},
        {"1:2:3:4:5:6:7", ""},
        {"1:2:3:4:5:6:7:8:9", ""},
        {"1:2:3:4:5:6:7:1.2.3.4", ""},
        {"1:2:3:4:5:6::1.2.3.4", ""},
        {"::ffff:1.2.3", ""},
        {"::01.2.3.4", ""},
        {"12345::", ""},
        {":1::", ""},
        {"1::2:", ""},
        {"1:::2", ""},
        {"1::2::3", ""},
        {":::", ""},
        {"g::1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_ip(c.text);
        // Compares the printed form, not the input, so upper case and written-out zeros come back
        // as 2001:db8::1.
        EXPECT_EQ(parsed ? parsed->to_string() : "", c.address);
    }
}

// The scope is read by the system (a number on Windows, a number or a name here).
TEST(IpAddress, AScopeIsKeptBehindAStrictAddress) {
    const auto scoped = parse_ipv6("fe80::1%1");
    ASSERT_TRUE(scoped);
    EXPECT_EQ(scoped->scope_id(), 1u);
    // Eight groups follow the gap and one precedes it, nine in all; a valid scope does not rescue
    // the address.
    EXPECT_FALSE(parse_ipv6("fe80::01:1:1:1:1:1:1:1%1"));
}

TEST(IpAddress, EachFamilyTakesOnlyItsOwn) {
    EXPECT_TRUE(parse_ipv4("127.0.0.1"));
    EXPECT_FALSE(parse_ipv4("::1"));
    EXPECT_TRUE(parse_ipv6("::1"));
    EXPECT_FALSE(parse_ipv6("127.0.0.1"));
}

}  // namespace
}  // namespace kiv
