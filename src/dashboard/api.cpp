#include "dashboard/api.h"

#include "common/logging.h"

namespace kiv::dashboard {

std::optional<std::string> load_app() { return "the local API is not part of this build"; }

void init_api(ApiParts) {
    kiv::log::get("api")->debug("local API not built yet: nothing to initialise");
}

void set_shutdown_callback(std::function<void()>) {}

std::shared_ptr<ApiServer> ApiServer::start(std::string host, int port,
                                            std::function<void(std::string)>) {
    kiv::log::get("api")->debug("local API not built yet: nothing serves {}:{}", host, port);
    return std::make_shared<ApiServer>();
}

bool ApiServer::started() const { return false; }

void ApiServer::request_exit() {}

bool ApiServer::join_for(double) { return true; }

}  // namespace kiv::dashboard
