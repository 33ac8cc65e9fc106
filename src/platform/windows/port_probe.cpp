/*
 * Tests whether a port can be bound by binding a throwaway socket and reading back the port it
 * got. can_bind and system_port both go through bind_port, where 0 stands for every failure, from
 * an address that does not parse to a refused bind. The socket is closed before the answer is
 * returned, so the port is not held for the caller.
 */
#include "platform/port_probe.h"

#include <boost/asio/ip/udp.hpp>

#include "common/ip_address.h"

#include "platform/windows/winsock.h"

namespace kiv::platform {
namespace {

class Socket {
public:
    explicit Socket(SOCKET handle) : handle_(handle) {}
    ~Socket() {
        if (handle_ != INVALID_SOCKET) ::closesocket(handle_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return handle_; }

private:
    SOCKET handle_;
};

bool set_flag(SOCKET socket, int level, int option) {
    const BOOL on = TRUE;
    return ::setsockopt(socket, level, option, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

// Binds a fresh socket; gives the bound port, or 0 on failure.
int bind_port(PortProtocol protocol, std::string_view host, int port) {
    // Checked before the cast below, where 65536 would wrap to 0, and port 0 asks the system to
    // pick a free one.
    if (port < 0 || port > 65535 || !windows_backend::winsock_ready()) return 0;
    const auto address = parse_ip(host);
    if (!address) return 0;
    // Serves only as a holder for the socket address, which has the same form for TCP.
    const boost::asio::ip::udp::endpoint endpoint(*address, static_cast<unsigned short>(port));
    const int family = address->is_v6() ? AF_INET6 : AF_INET;
    const bool tcp = protocol == PortProtocol::tcp;
    // Not inheritable, so a child started meanwhile cannot keep the port bound.
    Socket socket(::WSASocketW(family, tcp ? SOCK_STREAM : SOCK_DGRAM, 0, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (socket.get() == INVALID_SOCKET) return 0;
    if (family == AF_INET6 && !set_flag(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY)) return 0;
    // SO_REUSEADDR on Windows would let the bind pass over a live listener; exclusive use
    // refuses it.
    if (tcp && !set_flag(socket.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE)) return 0;
    if (::bind(socket.get(), endpoint.data(), static_cast<int>(endpoint.size())) != 0) return 0;
    // Read back because port 0 became a real one in the bind. It comes in network byte order: 8080
    // is the bytes 1F 90, which a little-endian read takes as 0x901F until ntohs swaps them.
    sockaddr_storage bound{};
    int bound_length = sizeof bound;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0)
        return 0;
    return family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

}  // namespace

bool can_bind(PortProtocol protocol, std::string_view host, int port) {
    return bind_port(protocol, host, port) != 0;
}

int system_port(PortProtocol protocol) { return bind_port(protocol, "127.0.0.1", 0); }

// Sets SO_EXCLUSIVEADDRUSE, not SO_REUSEADDR; it has to be called before the socket is bound.
bool use_plain_address_reuse(std::intptr_t socket) {
    return set_flag(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE);
}

}  // namespace kiv::platform
