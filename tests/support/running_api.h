// The local API serving on a free loopback port for a test: the real frame over a static folder
// of the test's own, init_api with the test's collaborators and that port, and the guard's
// token at hand. Stops the server when it goes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "dashboard/api.h"
#include "dashboard/api_frame.h"
#include "support/api_client.h"

namespace kiv::test {

struct RunningApiOptions {
    dashboard::ApiParts parts;                    // its config gets the dashboard port
    std::filesystem::path static_dir;             // empty: an empty folder of the test's own
    std::optional<dashboard::RouteTable> routes;  // none: the API's own table
};

class RunningApi {
public:
    explicit RunningApi(RunningApiOptions options = {});
    ~RunningApi();
    RunningApi(const RunningApi&) = delete;
    RunningApi& operator=(const RunningApi&) = delete;

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    const std::filesystem::path& static_dir() const { return static_dir_; }
    dashboard::ApiServer& server() { return *server_; }
    // "http://127.0.0.1:PORT", an allowed origin.
    std::string origin() const;

    // A client for this port; with_token sends the API token and the allowed origin.
    std::unique_ptr<ApiClient> client(bool with_token = false) const;

private:
    std::filesystem::path static_dir_;
    std::shared_ptr<dashboard::ApiServer> server_;
    int port_ = 0;
    std::string token_;
};

}  // namespace kiv::test
