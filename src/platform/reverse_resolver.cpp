#include "platform/reverse_resolver.h"

#include "platform/socket_calls.h"

namespace kiv::platform {
namespace {

class SystemReverseResolver final : public ReverseResolver {
public:
    std::string name_of(std::string_view ip) override {
        if (!sockets_ready()) return {};
        const std::string text(ip);
        sockaddr_storage address{};
        socklen_t size = 0;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            size = sizeof *v4;
        } else if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            size = sizeof *v6;
        } else {
            return {};
        }
        char host[NI_MAXHOST] = {};
        // NI_NAMEREQD: no PTR gives an error rather than the address back as text.
        if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), size, host, sizeof host, nullptr,
                          0, NI_NAMEREQD) != 0)
            return {};
        return host;
    }

    std::vector<std::string> addresses_of(std::string_view host) override {
        if (!sockets_ready()) return {};
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (::getaddrinfo(std::string(host).c_str(), nullptr, &hints, &list) != 0) return {};
        std::vector<std::string> out;
        for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
            char text[INET6_ADDRSTRLEN] = {};
            const void* bytes = nullptr;
            if (entry->ai_family == AF_INET)
                bytes = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
            else if (entry->ai_family == AF_INET6)
                bytes = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
            else
                continue;
            if (::inet_ntop(entry->ai_family, bytes, text, sizeof text) != nullptr)
                out.emplace_back(text);
        }
        ::freeaddrinfo(list);
        return out;
    }
};

}  // namespace

std::shared_ptr<ReverseResolver> system_reverse_resolver() {
    static const auto instance = std::make_shared<SystemReverseResolver>();
    return instance;
}

}  // namespace kiv::platform
