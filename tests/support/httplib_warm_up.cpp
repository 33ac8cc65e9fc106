/*
 * Sends one POST through a short-lived server and waits for the answer before it stops the server
 * and joins its thread.
 */
#include "support/httplib_warm_up.h"

#include <thread>

#include <httplib.h>

namespace kiv::test {

void warm_up_httplib() {
    // The initialiser of a local static runs once; threads that call meanwhile wait until it is
    // done.
    static const bool done = [] {
        httplib::Server server;
        server.Post("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("ok", "text/plain");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread thread([&] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::yield();
        httplib::Client("127.0.0.1", port).Post("/", "warm", "text/plain");
        server.stop();
        thread.join();
        return true;
    }();
    (void)done;
}

}  // namespace kiv::test
