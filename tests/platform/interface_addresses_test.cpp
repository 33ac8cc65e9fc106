#include "platform/interface_addresses.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

namespace kiv::platform {
namespace {

// Every machine has its loopback interface; every entry is a plain address without a scope.
TEST(InterfaceAddresses, ReadsThisMachinesTableWithLoopbackInIt) {
    const Result<std::vector<std::string>> reading = interface_addresses();
    ASSERT_TRUE(reading.ok()) << reading.status.text();
    EXPECT_NE(std::find(reading.value.begin(), reading.value.end(), "127.0.0.1"),
              reading.value.end());
    for (const std::string& text : reading.value) {
        SCOPED_TRACE(text);
        boost::system::error_code ec;
        boost::asio::ip::make_address(text, ec);
        EXPECT_FALSE(ec);
        EXPECT_EQ(text.find('%'), std::string::npos);
    }
}

}  // namespace
}  // namespace kiv::platform
