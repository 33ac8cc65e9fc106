/*
 * Keeps the process's one frame and port, hands the collaborators to the parts that need them, and
 * runs the HTTP server from bind to stop. Starting binds on the caller's thread, so a failed bind
 * is known at once, and then leaves serving to a detached thread. That thread's last step is to
 * set the ended flag and signal it, which is what join_for waits for.
 */
#include "dashboard/api.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "common/logging.h"
#include "core/persist/learn_log.h"
#include "core/persist/loopback.h"
#include "core/trackers/protection/https_stop.h"
#include "dashboard/api_frame.h"
#include "dashboard/gated_server.h"
#include "dashboard/http_adapter.h"
#include "dashboard/live_feed_stream.h"
#include "dashboard/shutdown_hook.h"
#include "platform/thread_name.h"

namespace kiv::dashboard {
namespace {

auto log() { return kiv::log::get("dashboard_api"); }

constexpr double STOP_RETRY_SECONDS = 0.05;

// The lock guards both the frame and the port.
struct App {
    std::mutex lock;
    std::shared_ptr<const ApiFrame> frame;
    int port = 8000;
};
App& app() {
    static App instance;
    return instance;
}

std::shared_ptr<const ApiFrame> loaded_frame() {
    std::lock_guard guard(app().lock);
    // Building under the lock keeps two first callers from making two frames. If the constructor
    // throws, the pointer stays empty and the next call tries again.
    if (!app().frame) app().frame = std::make_shared<const ApiFrame>();
    return app().frame;
}

}  // namespace

std::optional<std::string> load_app() {
    try {
        // The result is not needed here: the frame stays in the shared state for a later start,
        // and a failure to build it arrives as an exception.
        loaded_frame();
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string("the local API could not be built: ") + e.what();
    }
}

void init_api(ApiParts parts) {
    // Copied before the parts are moved away on the next line, because the list manager is used
    // again at the end.
    const std::shared_ptr<trackers::BlocklistManager> lists = parts.blocklist;
    bind_parts(std::move(parts));
    const std::shared_ptr<const ApiParts> bound = bound_parts();
    persist::bind(bound->store);
    const int port = bound->config->settings.dashboard_port;
    {
        std::lock_guard guard(app().lock);
        app().port = port;
    }
    const persist::ApiToken token = persist::boot();
    // The guard expects the port the server listens on, whatever boot read from the
    // environment.
    persist::configure(port, token.ok() ? token.value : persist::get_token());
    if (lists) {
        // A failure here is only logged, so it does not keep the API from coming up. Without a
        // list manager the flag is left as it was.
        try {
            trackers::https_stop::set_ads_on(lists->get_stats().ads_trackers_enabled);
        } catch (const std::exception& e) {
            log()->debug("Setting the HTTPS-stop ads flag failed: {}", e.what());
        }
    }
    log()->info("Kiv API initialized with core components");
}

void set_shutdown_callback(std::function<void()> callback) {
    keep_shutdown_callback(std::move(callback));
}

std::string boot_url() {
    int port = 0;
    {
        std::lock_guard guard(app().lock);
        port = app().port;
    }
    return "http://127.0.0.1:" + std::to_string(port) + "/?boot=" + persist::mint_boot_code();
}

ApiServer::ApiServer(std::shared_ptr<const ApiFrame> frame)
    : server_(std::make_unique<GatedServer>()) {
    mount_frame(*server_, std::move(frame));
}

ApiServer::~ApiServer() = default;

std::shared_ptr<ApiServer> ApiServer::start(std::string host, int port,
                                            std::function<void(std::string)> on_failure,
                                            std::shared_ptr<const ApiFrame> frame) {
    auto server = std::make_shared<ApiServer>(frame ? std::move(frame) : loaded_frame());
    // Both ways of binding end in one number: a fixed port gives itself or -1, and port 0 gives
    // whatever free port was found. Zero or less counts as failure below.
    const int bound = port == 0 ? server->server_->bind_to_any_port(host)
                      : server->server_->bind_to_port(host, port) ? port
                                                                  : -1;
    if (bound <= 0) {
        // No thread will run to set this, and without it join_for would wait out its full time on
        // a server that never started.
        server->ended_ = true;
        if (on_failure)
            on_failure("the local API could not listen on " + host + ":" + std::to_string(port) +
                       " (the port is taken by another program, or not allowed)");
        return server;
    }
    // Both are set before the thread exists, so the caller sees them on return and the thread's
    // later reset of started_ cannot be overwritten.
    server->port_ = bound;
    server->started_ = true;
    std::thread([server, where = host + ":" + std::to_string(bound),
                 on_failure = std::move(on_failure)] {
        platform::set_thread_name("kiv-dashboard");
        const bool clean = server->server_->serve();
        server->started_ = false;
        // An end that was asked for is not reported as a failure, even when serving did not end
        // cleanly.
        if (!clean && !server->exit_requested_ && on_failure)
            on_failure("the local API stopped serving " + where);
        {
            std::lock_guard guard(server->lock_);
            server->ended_ = true;
        }
        server->ended_signal_.notify_all();
    }).detach();
    return server;
}

bool ApiServer::started() const { return started_; }

int ApiServer::port() const { return port_; }

void ApiServer::request_exit() {
    // Set before the stop, because the serving thread reads it as soon as serving ends and would
    // otherwise report a failure. It also makes join_for repeat the stop.
    exit_requested_ = true;
    // A live stream waits for the feed on a worker the server's stop joins.
    end_live_streams();
    server_->stop();
}

bool ApiServer::join_for(double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto span = [](double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    };
    const Clock::time_point deadline = Clock::now() + span(seconds);
    std::unique_lock guard(lock_);
    while (!ended_) {
        // A stop asked between the bind and the start of listening finds nothing to stop yet,
        // so it is asked again until the thread ends.
        if (exit_requested_) {
            end_live_streams();
            server_->stop();
        }
        // Each wait is cut at the deadline: with 0.12 seconds in all, the waits are about 0.05,
        // 0.05 and 0.02. A time of zero still checks once.
        const Clock::time_point next = std::min(Clock::now() + span(STOP_RETRY_SECONDS), deadline);
        if (ended_signal_.wait_until(guard, next, [&] { return ended_; })) return true;
        if (Clock::now() >= deadline) return false;
    }
    return true;
}

}  // namespace kiv::dashboard
