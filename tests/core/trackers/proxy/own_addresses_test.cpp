#include "core/trackers/proxy/own_addresses.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace kiv::trackers {
namespace {

namespace ip = boost::asio::ip;

// A reading the test writes; each read counted.
struct Table {
    Result<std::vector<std::string>> reading;
    int reads = 0;
    OwnAddresses::Reader reader() {
        return [this] {
            ++reads;
            return reading;
        };
    }
};

bool allowed(OwnAddresses& own, const char* address, int port = 8080,
             std::vector<std::string> allow = {}) {
    TargetRule rule = make_target_rule(allow, {9000});
    rule.own_addresses = own.current();
    return target_allowed(rule, ip::make_address(address), port);
}

// The machine's addresses are refused as loopback is: in every written form, unless the allow
// list names them, and never on Kiv's own ports.
TEST(OwnAddresses, ReportedAddressesAreRefusedAsLocalOnes) {
    test::FakeClock clock;
    Table table;
    table.reading.value = {"93.184.216.34", "2606:4700::1", "fe80::1%2", "not an address"};
    OwnAddresses own(table.reader());
    const std::pair<const char*, bool> cases[] = {
        {"93.184.216.34", false},          {"::ffff:93.184.216.34", false},
        {"64:ff9b::93.184.216.34", false}, {"2002:5db8:d822::1", false},
        {"2606:4700::1", false},           {"93.184.216.35", true},
        {"64:ff9b::93.184.216.35", true},  {"2606:4700::2", true},
    };
    for (const auto& [address, open] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(allowed(own, address), open);
    }
    EXPECT_TRUE(allowed(own, "93.184.216.34", 8080, {"93.184.216.34"}));
    EXPECT_FALSE(allowed(own, "93.184.216.34", 9000, {"93.184.216.34"}));
    EXPECT_EQ(table.reads, 1);
}

// Read when made, then at most once per refresh gap when asked; a failed reading keeps the last
// good one, and a clock set back reads again.
TEST(OwnAddresses, ReadsAgainOnlyOnceItsReadingIsOld) {
    test::FakeClock clock;
    Table table;
    table.reading.value = {"93.184.216.34"};
    OwnAddresses own(table.reader());
    EXPECT_EQ(table.reads, 1);

    table.reading.value = {"198.51.1.1"};
    clock.advance(OwnAddresses::REFRESH_SECONDS - 0.5);
    EXPECT_FALSE(allowed(own, "93.184.216.34"));
    EXPECT_TRUE(allowed(own, "198.51.1.1"));
    EXPECT_EQ(table.reads, 1);

    clock.advance(0.5);
    EXPECT_TRUE(allowed(own, "93.184.216.34"));
    EXPECT_FALSE(allowed(own, "198.51.1.1"));
    EXPECT_EQ(table.reads, 2);

    table.reading = {Status::failure(ErrorCode::general_failure, "getifaddrs"), {}};
    clock.advance(OwnAddresses::REFRESH_SECONDS);
    EXPECT_FALSE(allowed(own, "198.51.1.1"));
    EXPECT_EQ(table.reads, 3);

    table.reading = {{}, {"93.184.216.34"}};
    clock.advance(-60);
    EXPECT_FALSE(allowed(own, "93.184.216.34"));
    EXPECT_EQ(table.reads, 4);
}

}  // namespace
}  // namespace kiv::trackers
