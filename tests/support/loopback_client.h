// A blocking test client on 127.0.0.1: reads give up after 20 s, so a server that never answers
// fails the test instead of hanging it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

namespace kiv::test {

namespace net = boost::asio;
using net::ip::tcp;

// Blocking reads on `socket` give up after 20 s (an error) instead of waiting for ever.
void bound_reads(tcp::socket& socket);

inline tcp::socket connect_loopback(net::io_context& io, int port) {
    tcp::socket socket(io);
    socket.connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    bound_reads(socket);
    return socket;
}

// Everything until the peer closes (or the read bound passes).
inline std::string read_all(tcp::socket& socket) {
    std::string out;
    std::array<char, 65536> buffer{};
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n = socket.read_some(net::buffer(buffer), ec);
        out.append(buffer.data(), n);
        if (ec) break;
    }
    return out;
}

// Sends `request` and reads the reply to the end; empty when the port does not answer.
inline std::string exchange(int port, std::string_view request) {
    net::io_context io;
    boost::system::error_code ec;
    tcp::socket socket(io);
    socket.connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
    if (ec) return {};
    bound_reads(socket);
    net::write(socket, net::buffer(request.data(), request.size()), ec);
    return ec ? std::string() : read_all(socket);
}

}  // namespace kiv::test
