/*
 * Checks over loopback whether a DNS server or a TCP listener responds, each check running on a
 * private io_context until it finishes or its timer fires. In both probes the socket operation and
 * the timer race: the operation's handler cancels the timer, and the timer's handler closes the
 * socket. Either way both handlers complete, io.run returns and the result is read from a local
 * variable.
 */
#include "core/trackers/protection/sentinel_probe.h"

#include <algorithm>
#include <array>

#include "common/asio.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include "common/json.h"
#include "core/trackers/dns/dns_message.h"
#include "core/trackers/instance/listen_ports.h"

namespace kiv::trackers {
namespace {

constexpr std::size_t MAX_REPLY = 512;
constexpr std::size_t DNS_HEADER = 12;

bool valid_port(int port) { return port > 0 && port <= 65535; }

asio::ip::address loopback() { return asio::ip::make_address_v4("127.0.0.1"); }

// The socket is closed when `limit` fires first, which ends the operation with an error.
template <class Socket>
void close_at(asio::steady_timer& limit, Socket& socket) {
    // A cancelled timer arrives here with an error set and leaves the socket alone. The handler
    // holds a reference, so the socket must outlive io.run.
    limit.async_wait([&](const boost::system::error_code& error) {
        if (!error) socket.close();
    });
}

int port_in(const Json& state, const char* key, int fallback) {
    // Kept at 64 bits until the range is checked, so 70000 gives the fallback and not a narrowed
    // port number.
    const std::int64_t port = integer_member(state, key, fallback);
    return port > 0 && port <= 65535 ? static_cast<int>(port) : fallback;
}

}  // namespace

std::string sentinel_query() {
    // Built from a character list because a string made from a literal would end at its first zero
    // byte.
    std::string query = {'\xBE', '\xEF', '\x01', '\x00', '\x00', '\x01',
                         '\x00', '\x00', '\x00', '\x00', '\x00', '\x00'};
    std::size_t start = 0;
    const std::string_view name = SENTINEL_NAME;
    while (start <= name.size()) {
        // Each label is written as a length byte and its text: kiv.local.probe gives 3 kiv, 5
        // local, 5 probe. For the last label find returns npos, which min turns into the name's
        // size, so start passes the end and the loop stops.
        const std::size_t dot = std::min(name.find('.', start), name.size());
        query += static_cast<char>(dot - start);
        query += name.substr(start, dot - start);
        start = dot + 1;
    }
    query += std::string{'\x00', '\x00', '\x01', '\x00', '\x01'};
    return query;
}

bool dns_answers(int port, std::chrono::milliseconds wait) {
    if (!valid_port(port)) return false;
    try {
        asio::io_context io;
        asio::ip::udp::socket socket(io, asio::ip::udp::v4());
        // Connecting a UDP socket sends nothing; it limits replies to this peer and lets a refused
        // port surface as an error.
        socket.connect({loopback(), static_cast<unsigned short>(port)});
        socket.send(asio::buffer(sentinel_query()));
        std::array<char, MAX_REPLY> reply{};
        std::size_t got = 0;
        asio::steady_timer limit(io, wait);
        socket.async_receive(asio::buffer(reply),
                             [&](const boost::system::error_code& error, std::size_t n) {
                                 if (!error) got = n;
                                 // Without the cancel, io.run would sit out the full wait even
                                 // after a quick reply.
                                 limit.cancel();
                             });
        close_at(limit, socket);
        io.run();
        // Only the length is tested, so a DNS error reply counts too: it shows that a server is
        // listening.
        return got >= DNS_HEADER;
    } catch (const std::exception&) {
        return false;  // a refused or failed send is an answer of its own: nobody listens
    }
}

bool tcp_accepts(int port, std::chrono::milliseconds wait) {
    if (!valid_port(port)) return false;
    try {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        bool open = false;
        asio::steady_timer limit(io, wait);
        socket.async_connect({loopback(), static_cast<unsigned short>(port)},
                             [&](const boost::system::error_code& error) {
                                 open = !error;
                                 limit.cancel();
                             });
        close_at(limit, socket);
        io.run();
        return open;
    } catch (const std::exception&) {
        return false;
    }
}

GuardPorts guard_ports() {
    const Json state = load_bind_state();
    return {port_in(state, "dns_port", 0), port_in(state, "proxy_port", PROXY_PREFERRED_PORT)};
}

}  // namespace kiv::trackers
