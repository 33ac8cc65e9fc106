#include "support/loopback_client.h"

#include <sys/socket.h>
#include <sys/time.h>

namespace kiv::test {

// Boost.Asio has no portable receive time-out, so this one system call stays here.
void bound_reads(tcp::socket& socket) {
    timeval bound{20, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
}

}  // namespace kiv::test
