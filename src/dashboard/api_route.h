// One route's view of a request and of its answer, and the route table that finds the handler:
// routes are tried in the order they were added (so a fixed path added before a parameterised
// one wins), a path that only another method has answers 405, an unknown path 404. The guard
// has already passed the request when a handler runs. Handlers run on the server's threads.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "core/persist/loopback.h"

namespace kiv::dashboard {

using persist::Headers;

struct ApiRequest {
    std::string method;
    std::string path;  // decoded, no query: the path the guard checked
    std::vector<std::pair<std::string, std::string>> query;  // decoded, in the order they came
    Headers headers;                                         // as received, names in any case
    std::string body;
    std::map<std::string, std::string> params;  // the {name} segments of the route's pattern
    bool with_token = false;  // the API token came (header or session cookie) and was valid

    // The first value of the query parameter, if it came.
    std::optional<std::string> query_value(std::string_view name) const;
    // The first header of that name, compared without case, if it came.
    std::optional<std::string> header(std::string_view name) const;
};

struct ApiReply {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    Headers headers;  // extra answer headers (Set-Cookie, Location, ...)
    // Set for a stream instead of `body`: each call gives the next piece to send, waiting as
    // long as it needs; none ends the answer. Runs on the request's worker, which it keeps to
    // the end; it is dropped (on that worker) once the client has gone.
    std::function<std::optional<std::string>()> stream;
};

// The value as compact UTF-8 JSON, keys in their insertion order.
ApiReply json_reply(const Json& value, int status = 200);
// A handler's refusal: {"detail": text}.
ApiReply detail_reply(int status, std::string_view text);
ApiReply html_reply(std::string html, int status = 200);

using ApiHandler = std::function<ApiReply(const ApiRequest&)>;

class RouteTable {
public:
    // `pattern` is a path whose segments are literal or "{name}" (one whole segment).
    void add(std::string method, std::string pattern, ApiHandler handler);

    enum class Found { route, wrong_method, none };
    struct Match {
        Found found = Found::none;
        const ApiHandler* handler = nullptr;  // set when found is route
        std::map<std::string, std::string> params;
    };
    Match find(std::string_view method, std::string_view path) const;

    struct Entry {
        std::string method;
        std::string pattern;  // as added
    };
    // Every route, in the order they are tried.
    std::vector<Entry> entries() const;

private:
    struct Route {
        std::string method;
        std::string pattern;
        std::vector<std::string> segments;
        ApiHandler handler;
    };
    std::vector<Route> routes_;
};

}  // namespace kiv::dashboard
