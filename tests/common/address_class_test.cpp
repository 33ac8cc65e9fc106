#include "common/address_class.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(AddressClass, TellsLocalAddressesFromTheInternets) {
    const std::pair<const char*, bool> local[] = {
        {"127.0.0.1", true},
        {"10.2.3.4", true},
        {"172.20.0.1", true},
        {"192.168.1.1", true},
        {"169.254.1.1", true},
        {"0.0.0.0", true},
        {"::1", true},
        {"fe80::1", true},
        {"fd00::1", true},
        {"::ffff:127.0.0.1", true},
        {"192.0.2.1", true},
        {"198.51.100.255", true},
        {"203.0.113.1", true},
        {"198.18.0.1", true},
        {"198.19.255.255", true},
        {"2001:db8::1", true},
        {"::ffff:198.51.100.1", true},
        // NAT64 and 6to4 reach the IPv4 host they carry.
        {"64:ff9b::127.0.0.1", true},
        {"64:ff9b::10.1.2.3", true},
        {"64:ff9b::a9fe:a9fe", true},
        {"64:ff9b::192.168.1.1", true},
        {"2002:7f00:1::", true},
        {"2002:ac10:1:5::1", true},
        {"2002:c0a8:101::1", true},
        {"2002::1", true},
        {"64:ff9b::93.184.216.34", false},
        {"2002:5db8:d822::1", false},
        {"64:ff9b:0:1::7f00:1", false},
        {"93.184.216.34", false},
        {"2606:4700::1", false},
        {"192.0.3.1", false},
        {"198.51.101.1", false},
        {"203.0.114.1", false},
        {"198.20.0.1", false},
        {"2001:db9::1", false},
    };
    for (const auto& [text, is_local] : local) {
        SCOPED_TRACE(text);
        EXPECT_EQ(local_address(boost::asio::ip::make_address(text)), is_local);
    }
}

TEST(AddressClass, DeniesEveryAddressThatIsNotPlainPublicUnicast) {
    const std::pair<const char*, bool> cases[] = {
        {"100.64.0.1", true},
        {"169.254.1.1", true},
        {"0.0.0.0", true},
        {"10.0.0.1", true},
        {"127.0.0.1", true},
        {"172.31.255.255", true},
        {"192.0.0.1", true},
        {"192.0.0.8", true},
        {"192.0.0.11", true},
        {"192.0.2.1", true},
        {"192.88.99.1", true},
        {"192.168.0.1", true},
        {"198.18.0.1", true},
        {"198.51.100.7", true},
        {"203.0.113.9", true},
        {"224.0.0.1", true},
        {"240.0.0.1", true},
        {"255.255.255.255", true},
        {"::", true},
        {"::1", true},
        {"64:ff9b::1.2.3.4", true},
        {"100::1", true},
        {"fd00::1", true},
        {"fe80::1", true},
        {"fe80::1%1", true},
        {"fec0::1", true},
        {"ff02::1", true},
        {"::ffff:10.0.0.1", true},
        {"::ffff:127.0.0.1", true},
        {"2001::1", true},
        {"2001:1::3", true},
        {"2001:db8::1", true},
        {"2002::1", true},
        {"3fff::1", true},
        {"not an address", true},
        {"", true},
        {"192.0.0.9", false},
        {"192.0.0.10", false},
        {"192.88.98.1", false},
        {"93.184.216.34", false},
        {"::ffff:5.6.7.8", false},
        {"2a00::1", false},
        {"2606:4700::1", false},
        {"2001:1::1", false},
        {"2001:1::2", false},
        {"2001:3::1", false},
        {"2001:4:112::1", false},
        {"2001:20::1", false},
        {"2001:30::1", false},
        {"2001:200::1", false},
        {"3fff:1000::1", false},
    };
    for (const auto& [text, denied] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ip_denied(text), denied);
    }
}

TEST(AddressClass, ReadsTheIpv4AddressAnIpv6OneCarries) {
    const std::pair<const char*, const char*> cases[] = {
        {"::ffff:10.0.0.1", "10.0.0.1"},
        {"64:ff9b::7f00:1", "127.0.0.1"},
        {"64:ff9b::93.184.216.34", "93.184.216.34"},
        {"2002:c0a8:0101:7::9", "192.168.1.1"},
        {"2002:5db8:d822::", "93.184.216.34"},
        {"64:ff9b:0:1::7f00:1", ""},
        {"64:ff9a::7f00:1", ""},
        {"2003:c0a8:101::", ""},
        {"::7f00:1", ""},
        {"2606:4700::1", ""},
        {"127.0.0.1", ""},
    };
    for (const auto& [text, carried] : cases) {
        SCOPED_TRACE(text);
        const auto v4 = carried_v4(boost::asio::ip::make_address(text));
        EXPECT_EQ(v4 ? v4->to_string() : "", carried);
    }
}

TEST(AddressClass, ComparesMappedAndScopedAddressesInPlainForm) {
    using boost::asio::ip::make_address;
    EXPECT_EQ(plain_address(make_address("::ffff:10.0.0.1")), make_address("10.0.0.1"));
    EXPECT_EQ(plain_address(make_address("fe80::1%1")), make_address("fe80::1"));
    EXPECT_EQ(plain_address(make_address("2606:4700::1")), make_address("2606:4700::1"));
}

}  // namespace
}  // namespace kiv
