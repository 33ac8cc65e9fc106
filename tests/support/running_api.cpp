/*
 * Starts an API server for a test, points the API's settings at the port it got, and stops it
 * again on destruction. The server comes first because its port is known only once it is bound,
 * and init_api needs that port in its config.
 */
#include "support/running_api.h"

#include <gtest/gtest.h>

#include "core/persist/loopback.h"
#include "support/httplib_warm_up.h"
#include "support/test_data.h"

namespace kiv::test {

RunningApi::RunningApi(RunningApiOptions options) {
    warm_up_httplib();
    static_dir_ = options.static_dir.empty() ? scratch_dir() / "api-static" : options.static_dir;
    std::filesystem::create_directories(static_dir_);
    auto frame = std::make_shared<const dashboard::ApiFrame>(
        static_dir_, options.routes ? std::move(*options.routes) : dashboard::build_route_table());
    server_ = dashboard::ApiServer::start(
        "127.0.0.1", 0, [](std::string error) { ADD_FAILURE() << error; }, frame);
    port_ = server_->port();
    EXPECT_GT(port_, 0);
    // Works on a copy of the caller's document, so the shared config a test passed in stays
    // unchanged.
    Json config = options.parts.config ? options.parts.config->document : Json::object();
    config["dashboard_port"] = port_;
    options.parts.config = std::make_shared<const core::EngineConfig>(config);
    dashboard::init_api(std::move(options.parts));
    token_ = persist::get_token();
}

RunningApi::~RunningApi() {
    // The join is bounded, so a server that does not end fails the test instead of hanging it.
    server_->request_exit();
    EXPECT_TRUE(server_->join_for(5.0));
}

std::string RunningApi::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::unique_ptr<ApiClient> RunningApi::client(bool with_token) const {
    auto client = std::make_unique<ApiClient>(port_);
    if (with_token) {
        client->set_header("X-Kiv-Token", token_);
        client->set_header("Origin", origin());
    }
    return client;
}

}  // namespace kiv::test
