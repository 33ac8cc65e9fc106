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

TEST(AddressClass, ComparesMappedAndScopedAddressesInPlainForm) {
    using boost::asio::ip::make_address;
    EXPECT_EQ(plain_address(make_address("::ffff:10.0.0.1")), make_address("10.0.0.1"));
    EXPECT_EQ(plain_address(make_address("fe80::1%1")), make_address("fe80::1"));
    EXPECT_EQ(plain_address(make_address("2606:4700::1")), make_address("2606:4700::1"));
}

}  // namespace
}  // namespace kiv
