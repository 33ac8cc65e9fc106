/*
 * Finds out whether a port can be bound by binding a fresh socket to it and closing that socket
 * again. can_bind and system_port both rest on bind_port, which gives the port the kernel bound.
 * Nothing stays reserved on return, so another process may take the port before the caller binds
 * it.
 */
#include "platform/port_probe.h"

#include <boost/asio/ip/udp.hpp>

#include "common/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kiv::platform {
namespace {

// Closes the descriptor on each way out of bind_port. Copying is barred because two owners would
// close the same number twice.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

int socket_type(PortProtocol protocol) {
    return protocol == PortProtocol::tcp ? SOCK_STREAM : SOCK_DGRAM;
}

// Binds a fresh socket; gives the bound port, or 0 on failure.
int bind_port(PortProtocol protocol, std::string_view host, int port) {
    // Checked before the cast to unsigned short below, where 65536 would become 0 and ask for any
    // free port.
    if (port < 0 || port > 65535) return 0;
    const auto address = parse_ip(host);
    if (!address) return 0;
    // The UDP endpoint serves TCP as well: it is used just for its socket address and length.
    const boost::asio::ip::udp::endpoint endpoint(*address, static_cast<unsigned short>(port));
    const int family = address->is_v6() ? AF_INET6 : AF_INET;
    Socket socket(::socket(family, socket_type(protocol) | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0) return 0;
    const int on = 1;
    // Without this option a bind to "::" can also claim the IPv4 port, and would fail over an IPv4
    // socket that holds it.
    if (family == AF_INET6 &&
        ::setsockopt(socket.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0)
        return 0;
    // SO_REUSEADDR on Linux lets a bind pass over TIME_WAIT connections but never over a live
    // listener; SO_REUSEPORT, which would, is never set.
    if (protocol == PortProtocol::tcp &&
        ::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return 0;
    }
    if (::bind(socket.fd(), endpoint.data(), endpoint.size()) != 0) return 0;
    sockaddr_storage bound{};
    socklen_t bound_length = sizeof bound;
    // For port 0 the kernel picks the number, so it has to be read back. It arrives in network
    // byte order.
    if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0)
        return 0;
    return family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace

bool can_bind(PortProtocol protocol, std::string_view host, int port) {
    return bind_port(protocol, host, port) != 0;
}

// Port 0 leaves the choice to the kernel; a result of 0 means that the bind failed.
int system_port(PortProtocol protocol) { return bind_port(protocol, "127.0.0.1", 0); }

bool use_plain_address_reuse(std::intptr_t socket) {
    const int yes = 1;
    return ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0;
}

}  // namespace kiv::platform
