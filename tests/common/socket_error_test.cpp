/*
 * Exercises socket_error_text from two sides: a real bind clash on loopback proves the wording
 * against the running system, and a table of ready-made error codes covers the bind failures that
 * are harder to provoke.
 */
#include "common/socket_error.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace kiv {
namespace {

namespace ip = boost::asio::ip;

// A second bind of a loopback port taken by a first: the real system's failure, worded alike.
TEST(SocketError, APortInUseIsWordedAlikeOnEverySystem) {
    boost::asio::io_context io;
    // Port 0 lets the system choose a free port, so the clash below needs no fixed number.
    ip::udp::socket first(io, ip::udp::endpoint(ip::make_address_v4("127.0.0.1"), 0));
    ip::udp::socket second(io, ip::udp::v4());
    boost::system::error_code ec;
    second.bind(first.local_endpoint(), ec);
    EXPECT_EQ(socket_error_text(ec), "Address already in use");
}

TEST(SocketError, BindFailuresHaveTheirWordsAndOthersKeepTheSystemsMessage) {
    namespace error = boost::asio::error;
    // The last row takes its expected words from message() because that text differs between
    // systems.
    const struct {
        boost::system::error_code ec;
        std::string words;
    } cases[] = {
        {error::address_in_use, "Address already in use"},
        {make_error_code(boost::system::errc::address_not_available),
         "Cannot assign requested address"},
        {error::access_denied, "Permission denied"},
        {error::connection_refused, boost::system::error_code(error::connection_refused).message()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(socket_error_text(c.ec), c.words);
    }
}

}  // namespace
}  // namespace kiv
