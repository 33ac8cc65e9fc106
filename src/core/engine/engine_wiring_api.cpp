/*
 * Runs the dashboard's local API for the engine: it loads the app, gives it the shared objects,
 * starts the server and ends it in two steps. init_api passes the object pointers as they stand,
 * so the store, lists, DNS server and proxy have to be made before it for the routes to get them.
 * stop_api_server only requests the exit, and join_api_server then takes the server out of api_
 * and waits for it.
 */
#include "core/engine/engine_wiring_objects.h"

#include <cstdio>
#include <mutex>

#include "common/logging.h"
#include "core/persist/loopback.h"
#include "dashboard/api.h"

namespace kiv::core {
namespace {

class DefaultApiParts final : public ApiParts {
public:
    explicit DefaultApiParts(Objects objects) : objects_(std::move(objects)) {}

    Status load_api() override {
        // load_app returns a text only when the app is unavailable, so an empty optional means
        // success.
        if (auto unavailable = dashboard::load_app())
            return Status::refused("unavailable", *unavailable);
        return Status::success();
    }
    void init_api(std::shared_ptr<const EngineConfig> config) override {
        dashboard::init_api({std::move(config), objects_->store, objects_->blocklist,
                             objects_->loader, objects_->dns, objects_->proxy,
                             engine_loop_poster()});
    }
    void set_api_shutdown(std::function<void()> request_stop) override {
        dashboard::set_shutdown_callback(std::move(request_stop));
    }

    bool start_api_server(const std::string& host, int port,
                          std::function<void(std::string)> on_failure) override {
        // The start runs before the lock is taken, so callers of api_started() do not wait for it.
        // A server that did not bind is stored as well, which is why api_started() asks started()
        // and not just the pointer.
        auto server = dashboard::ApiServer::start(host, port, std::move(on_failure));
        const bool bound = server->started();
        std::lock_guard lock(api_mutex_);
        api_ = std::move(server);
        return bound;
    }

    void offer_boot_link() override {
        std::printf("Open Kiv in a browser on this PC (the link works once, within %d s): %s\n",
                    static_cast<int>(persist::BOOT_TTL), dashboard::boot_url().c_str());
        // Flushed at once, since stdout may be buffered when it is not a terminal and the link is
        // only good for a short time.
        std::fflush(stdout);
    }
    bool api_started() override {
        std::lock_guard lock(api_mutex_);
        return api_ && api_->started();
    }

    void stop_api_server() override {
        std::lock_guard lock(api_mutex_);
        if (api_) api_->request_exit();
    }

    void join_api_server(double seconds) override {
        std::shared_ptr<dashboard::ApiServer> server;
        {
            // Moved out under the lock but joined outside it, so a long join does not hold up
            // api_started(). A second call finds api_ empty and returns at once.
            std::lock_guard lock(api_mutex_);
            server = std::move(api_);
        }
        if (server && !server->join_for(seconds))
            kiv::log::get("kiv")->warn("The local API did not stop within {} s", seconds);
    }

private:
    // The routes' way onto the engine loop; runs the job in place before the loop is known.
    std::function<void(std::function<void()>)> engine_loop_poster() const {
        // Captures the shared objects, not this, and reads loop on each call, so a poster made
        // before make_proxy starts posting as soon as the loop is set.
        return [objects = objects_](std::function<void()> job) {
            if (objects->loop != nullptr)
                asio::post(*objects->loop, std::move(job));
            else
                job();
        };
    }

    Objects objects_;
    std::mutex api_mutex_;  // api_started() is asked from any thread
    std::shared_ptr<dashboard::ApiServer> api_;
};

}  // namespace

std::shared_ptr<ApiParts> wired_api_parts(Objects objects) {
    return std::make_shared<DefaultApiParts>(std::move(objects));
}

}  // namespace kiv::core
