#include "platform/windows/winsock.h"

namespace kiv::platform::windows_backend {

bool winsock_ready() {
    // Never cleaned up: sockets may be used until the process ends.
    static const bool ready = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

}  // namespace kiv::platform::windows_backend
