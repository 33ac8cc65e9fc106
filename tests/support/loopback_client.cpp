#include "support/loopback_client.h"

#include "support/test_os.h"

namespace kiv::test {

// Boost.Asio has no portable receive time-out, so the system's own option is set.
void bound_reads(tcp::socket& socket) {
    bound_socket_reads(static_cast<std::intptr_t>(socket.native_handle()), 20);
}

}  // namespace kiv::test
