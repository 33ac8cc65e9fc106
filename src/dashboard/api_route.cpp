/*
 * Builds replies and matches a request's method and path against the added patterns. Patterns are
 * split into segments once, when added; a request path is split the same way in find and compared
 * segment by segment.
 */
#include "dashboard/api_route.h"

#include "common/json_writer.h"
#include "common/text.h"

namespace kiv::dashboard {
namespace {

// Empty segments are dropped, so leading, doubled and trailing slashes do not count: "/api//x/"
// gives "api" and "x", the same as "/api/x".
std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > at) segments.emplace_back(path.substr(at, end - at));
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    return segments;
}

bool is_parameter(std::string_view segment) {
    // The size test leaves "{}" a literal segment, since it has no name to store a value under.
    return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

}  // namespace

std::optional<std::string> ApiRequest::query_value(std::string_view name) const {
    for (const auto& [key, value] : query)
        if (key == name) return value;
    return std::nullopt;
}

std::optional<std::string> ApiRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (iequals_ascii(key, name)) return value;
    return std::nullopt;
}

ApiReply json_reply(const Json& value, int status) {
    return {status, "application/json", write_json(value, REPLY_JSON), {}};
}

ApiReply detail_reply(int status, std::string_view text) {
    Json body = Json::object();
    body["detail"] = std::string(text);
    return json_reply(body, status);
}

ApiReply html_reply(std::string html, int status) {
    return {status, "text/html; charset=utf-8", std::move(html), {}};
}

void RouteTable::add(std::string method, std::string pattern, ApiHandler handler) {
    // Split before the push below, which moves the pattern away.
    std::vector<std::string> segments = split_path(pattern);
    routes_.push_back(
        {std::move(method), std::move(pattern), std::move(segments), std::move(handler)});
}

std::vector<RouteTable::Entry> RouteTable::entries() const {
    std::vector<Entry> out;
    out.reserve(routes_.size());
    for (const Route& route : routes_) out.push_back({route.method, route.pattern});
    return out;
}

RouteTable::Match RouteTable::find(std::string_view method, std::string_view path) const {
    const std::vector<std::string> segments = split_path(path);
    Match match;
    for (const Route& route : routes_) {
        if (route.segments.size() != segments.size()) continue;
        // Fresh for each route, so values from a route that failed halfway do not leak into the
        // next.
        std::map<std::string, std::string> params;
        bool fits = true;
        for (std::size_t i = 0; i < segments.size() && fits; ++i) {
            const std::string& want = route.segments[i];
            if (is_parameter(want))
                params[want.substr(1, want.size() - 2)] = segments[i];
            else
                fits = want == segments[i];
        }
        if (!fits) continue;
        if (route.method != method) {
            // Noted, but the search goes on: a later route may have the same path with the right
            // method.
            match.found = Found::wrong_method;
            continue;
        }
        // The handler pointer points into routes_, so it holds while the table lives and no
        // further add moves the entries.
        return {Found::route, &route.handler, std::move(params)};
    }
    return match;
}

}  // namespace kiv::dashboard
