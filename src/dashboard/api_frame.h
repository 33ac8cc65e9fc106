// The API application: its route table and its layers, outermost first: the no-cache rule, the
// cross-origin rule, the loopback guard, then the routes (and the static folder under
// /static/). Built once, then only read, so any server thread may answer through it.
#pragma once

#include <filesystem>
#include <optional>

#include "dashboard/http_call.h"

namespace kiv::dashboard {

// Every route family, in the order they are tried: the process routes first, and within each
// family fixed paths before parameterised ones.
RouteTable build_route_table();

class ApiFrame {
public:
    // Fixes the static folder (dashboard/static under the resource root unless given) and the
    // folder the UI live reload watches.
    explicit ApiFrame(std::optional<std::filesystem::path> static_folder = std::nullopt);

    // The answer after every layer.
    ApiReply answer(const HttpCall& call) const;

private:
    ApiReply guarded(const HttpCall& call) const;
    ApiReply routed(const ApiRequest& request) const;

    RouteTable routes_;
};

}  // namespace kiv::dashboard
