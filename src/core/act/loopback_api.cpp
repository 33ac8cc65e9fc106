/*
 * Builds one blocking HTTP request to the local dashboard port and turns whatever comes back into
 * a Result. Each api_json call makes its own client and asks api_headers for the token and origin,
 * so nothing is kept between calls. Transport errors, error statuses and unreadable answers leave
 * by separate failure returns.
 */
#include "core/act/loopback_api.h"

#include <httplib.h>

#include "core/persist/loopback.h"
#include "core/persist/secret_box.h"

namespace kiv::act {

std::map<std::string, std::string> api_headers(int dashboard_port) {
    std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
    std::string token;
    try {
        token = persist::get_token();
        if (token.empty()) token = persist::read_api_token().value_or("");
    } catch (const std::exception&) {
        // A throw while the token is read ends here, with neither token nor Origin in the result.
        return headers;
    }
    if (!token.empty()) headers["X-Kiv-Token"] = token;
    headers["Origin"] = "http://127.0.0.1:" + std::to_string(dashboard_port);
    return headers;
}

Result<Json> api_json(int dashboard_port, std::string_view method, std::string_view path,
                      const Json& body, double seconds) {
    httplib::Client client("127.0.0.1", dashboard_port);
    const auto whole = static_cast<time_t>(seconds);
    // The fraction becomes microseconds: 2.5 gives 2 s and 500000 µs. Connecting, reading and
    // writing each get this allowance, so the whole call can last longer than `seconds`.
    const auto micros = static_cast<time_t>((seconds - static_cast<double>(whole)) * 1e6);
    client.set_connection_timeout(whole, micros);
    client.set_read_timeout(whole, micros);
    client.set_write_timeout(whole, micros);
    client.set_keep_alive(false);
    httplib::Headers headers;
    for (const auto& [name, value] : api_headers(dashboard_port))
        if (name != "Content-Type") headers.emplace(name, value);
    const std::string where(path);
    httplib::Result answer =
        method == "GET"
            ? client.Get(where, headers)
            : client.Post(where, headers, body.is_null() ? std::string("{}") : body.dump(),
                          "application/json");
    if (!answer)
        return {Status::failure(ErrorCode::general_failure,
                                "api: " + httplib::to_string(answer.error())),
                {}};
    const std::optional<Json> parsed =
        answer->body.empty() ? std::optional<Json>(Json::object()) : parse_json(answer->body);
    // Tested before the parse result, so an error page that is no JSON keeps its status: a 502
    // with HTML gives "status_502" and an empty detail.
    if (answer->status >= 400) {
        const std::string detail = parsed ? string_member(*parsed, "detail") : std::string();
        return {Status::refused("status_" + std::to_string(answer->status), detail), {}};
    }
    if (!parsed)
        return {Status::failure(ErrorCode::invalid_data, "api: the answer is no JSON"), {}};
    return {Status::success(), parsed->is_object() ? *parsed : Json::object()};
}

}  // namespace kiv::act
