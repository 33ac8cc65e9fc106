// Sockets that hold a loopback port the way another program would, for port-choice tests.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include "support/test_os.h"

namespace kiv::test {

// Opens one TCP or UDP socket, binds it to an address and port as the options ask, and keeps it
// bound until the holder is destroyed. A failure to parse, open or bind shows in ok(), so a test
// asks that before it uses port() or takes connections.
struct HoldOptions {
    bool tcp = false;
    bool listen = true;  // TCP only
    bool reuse_address = false;
    bool reuse_port = false;
};

class PortHolder {
public:
    // The host must be a numeric address, as no name is looked up; otherwise ok() stays false and
    // no socket exists. The port must lie in 0 to 65535, since the cast keeps just the low 16 bits
    // and would turn 65536 into 0, a port of the system's choice.
    PortHolder(const std::string& host, int port, HoldOptions options = {}) {
        namespace ip = boost::asio::ip;
        boost::system::error_code ec;
        const ip::address address = ip::make_address(host, ec);
        if (ec) return;
        const auto number = static_cast<unsigned short>(port);
        if (options.tcp) {
            listener_.emplace(io_);
            ok_ = hold(*listener_, ip::tcp::endpoint(address, number), options);
            if (ok_ && options.listen) ok_ = !listener_->listen(8, ec);
        } else {
            udp_.emplace(io_);
            ok_ = hold(*udp_, ip::udp::endpoint(address, number), options);
        }
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool ok() const { return ok_; }
    // The port held: the one the system chose when 0 was asked for.
    int port() const {
        boost::system::error_code ec;
        const int held =
            listener_ ? listener_->local_endpoint(ec).port() : udp_->local_endpoint(ec).port();
        return ec ? 0 : held;
    }
    // TCP listeners only: the next connection, waited for.
    std::optional<boost::asio::ip::tcp::socket> accept() { return take_connection(true); }
    // TCP listeners only: a connection that already waits to be accepted, if any.
    std::optional<boost::asio::ip::tcp::socket> accept_waiting() { return take_connection(false); }

private:
    std::optional<boost::asio::ip::tcp::socket> take_connection(bool wait) {
        if (!listener_) return std::nullopt;
        boost::system::error_code ec;
        // Set on every call, as the mode stays with the listener between calls. Without waiting,
        // an empty queue makes accept report an error, which becomes nullopt.
        listener_->non_blocking(!wait, ec);
        boost::asio::ip::tcp::socket accepted(io_);
        listener_->accept(accepted, ec);
        if (ec) return std::nullopt;
        return accepted;
    }

    template <class Socket, class Endpoint>
    static bool hold(Socket& socket, const Endpoint& endpoint, const HoldOptions& options) {
        boost::system::error_code ec;
        socket.open(endpoint.protocol(), ec);
        if (ec) return false;
        // Keeps a hold on the IPv6 wildcard from covering the same IPv4 port too.
        if (endpoint.address().is_v6()) socket.set_option(boost::asio::ip::v6_only(true), ec);
        if (options.reuse_address)
            socket.set_option(boost::asio::socket_base::reuse_address(true), ec);
        if (options.reuse_port && !share_port(static_cast<std::intptr_t>(socket.native_handle())))
            return false;
        socket.bind(endpoint, ec);
        return !ec;
    }

    // Declared before the sockets so that it is destroyed after them; accepted sockets use it too
    // and must not outlive the holder.
    boost::asio::io_context io_;
    std::optional<boost::asio::ip::tcp::acceptor> listener_;
    std::optional<boost::asio::ip::udp::socket> udp_;
    bool ok_ = false;
};

}  // namespace kiv::test
