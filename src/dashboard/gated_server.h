// The local API's HTTP server: cpp-httplib's parsing, routing and answers, with its
// connections kept off the workers until a request head has arrived whole. One thread
// ("kiv-api-conn") owns every connection and does all its socket reads and writes; a worker
// runs a request only once its head is in, and waits on that thread for the rest, so a client
// that trickles its head holds no worker. A request must arrive whole within
// `request_seconds` of its first byte, whatever pace it keeps. Calls that present the API
// token or a live session (the tray's and the pages' own) have workers of their own that the
// rest cannot take. Set up like an httplib::Server; serve() from one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include <httplib.h>

#include "dashboard/client_slots.h"

namespace kiv::dashboard {

struct GateSettings {
    // Measured on kiv::steady_now(), so a test's clock moves it.
    double request_seconds = 3.0;
    SlotLimits slots;
    std::size_t workers = 8;
    // For calls with the token or a session; one of them may be held by the live feed's stream.
    std::size_t own_workers = 3;
};

class GatedServer : public httplib::Server {
public:
    explicit GatedServer(GateSettings settings = {});
    ~GatedServer() override;

    // listen_after_bind() with the connection thread and the workers around it: when it
    // returns (after stop()), every connection is closed and those threads are joined.
    bool serve();

private:
    struct Gate;
    friend struct Gate;

    // On the accepting thread (its task queue runs jobs in place): hands the socket over.
    bool process_and_close_socket(socket_t sock) override;
    // One request on `stream`, as the library's keep-alive loop would serve it.
    bool serve_request(httplib::Stream& stream, bool close_connection, bool& connection_closed);

    GateSettings settings_;
    std::unique_ptr<Gate> gate_;  // between the start and the end of serve()
};

}  // namespace kiv::dashboard
