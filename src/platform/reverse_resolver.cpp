/*
 * Both look-ups go through the system's resolver calls and first make sure the socket library is
 * up. Failures of any kind come back as an empty result, so a caller cannot tell a missing record
 * from a resolver error.
 */
#include "platform/reverse_resolver.h"

#include <boost/asio/ip/udp.hpp>

#include "common/ip_address.h"
#include "platform/socket_calls.h"

namespace kiv::platform {
namespace {

class SystemReverseResolver final : public ReverseResolver {
public:
    std::string name_of(std::string_view ip) override {
        if (!sockets_ready()) return {};
        const auto address = parse_ip(ip);
        if (!address) return {};
        // The port plays no part in the look-up; 0 just fills the endpoint.
        const boost::asio::ip::udp::endpoint endpoint(*address, 0);
        char host[NI_MAXHOST] = {};
        // NI_NAMEREQD: no PTR gives an error rather than the address back as text.
        if (::getnameinfo(endpoint.data(), static_cast<socklen_t>(endpoint.size()), host,
                          sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
            return {};
        return host;
    }

    std::vector<std::string> addresses_of(std::string_view host) override {
        if (!sockets_ready()) return {};
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Fixing one socket type keeps getaddrinfo from listing the same address once per type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (::getaddrinfo(std::string(host).c_str(), nullptr, &hints, &list) != 0) return {};
        std::vector<std::string> out;
        for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
            std::string text = address_text(entry->ai_addr);
            if (!text.empty()) out.push_back(std::move(text));
        }
        ::freeaddrinfo(list);
        return out;
    }
};

}  // namespace

std::shared_ptr<ReverseResolver> system_reverse_resolver() {
    // Created on the first call, then shared by all callers; C++ makes this initialisation
    // thread-safe.
    static const auto instance = std::make_shared<SystemReverseResolver>();
    return instance;
}

}  // namespace kiv::platform
