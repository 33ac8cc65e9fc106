// Sockets that hold a loopback port the way another program would, for port-choice tests.
#pragma once

#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kiv::test {

struct HoldOptions {
    bool tcp = false;
    bool listen = true;  // TCP only
    bool reuse_address = false;
    bool reuse_port = false;
};

class PortHolder {
public:
    PortHolder(const std::string& host, int port, HoldOptions options = {}) {
        const bool v6 = host.find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, options.tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
        const int on = 1;
        if (v6) ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        if (options.reuse_address) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (options.reuse_port) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_storage address{};
        socklen_t length = 0;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&address);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&address);
            a->sin_family = AF_INET;
            a->sin_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET, host.c_str(), &a->sin_addr);
            length = sizeof *a;
        }
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0;
        if (ok_ && options.tcp && options.listen) ok_ = ::listen(fd_, 8) == 0;
    }
    ~PortHolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool ok() const { return ok_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

}  // namespace kiv::test
