// The local HTTP API on 127.0.0.1, as the engine loads, feeds, starts and stops it. load_app,
// init_api and set_shutdown_callback from the engine loop; the server runs on its own thread
// "kiv-dashboard" and is shared with it (shared_ptr), so it outlives a join that timed out.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dashboard/api_parts.h"

namespace kiv::dashboard {

class ApiFrame;
class GatedServer;

// Builds the API's application (its routes, layers and static folder) once; the failure text
// when it cannot.
std::optional<std::string> load_app();

// Binds the collaborators, the learning log's store, the guard's token and port, and the
// HTTPS-stop's ads flag from the list manager; before the server starts.
void init_api(ApiParts parts);

// Called by the quit route on a thread of its own, and by the idle stop.
void set_shutdown_callback(std::function<void()> callback);

// A link that opens the dashboard signed in: "http://127.0.0.1:PORT/?boot=CODE" with a fresh
// one-time code. Any thread.
std::string boot_url();

class ApiServer {
public:
    // Binds host:port (0: a free port) at once and serves it on the thread "kiv-dashboard"
    // through the application load_app built (or `frame`). `on_failure` runs here when the port
    // cannot be bound (started() then stays false), or on that thread when serving ends with a
    // failure.
    static std::shared_ptr<ApiServer> start(std::string host, int port,
                                            std::function<void(std::string)> on_failure,
                                            std::shared_ptr<const ApiFrame> frame = nullptr);
    ~ApiServer();

    // True from a good bind until serving ends.
    bool started() const;
    // The bound port; 0 when the bind failed.
    int port() const;
    void request_exit();
    // Waits at most `seconds` for the thread to end and joins it; when it does not end in time
    // the thread is left to finish by itself. True when it ended.
    bool join_for(double seconds);

    // For start; the server does not listen until start binds it.
    explicit ApiServer(std::shared_ptr<const ApiFrame> frame);

private:
    std::unique_ptr<GatedServer> server_;
    std::atomic<bool> started_{false};
    std::atomic<int> port_{0};
    std::atomic<bool> exit_requested_{false};
    std::mutex lock_;
    std::condition_variable ended_signal_;
    bool ended_ = false;  // guarded by lock_; the thread is detached and keeps *this alive
};

}  // namespace kiv::dashboard
