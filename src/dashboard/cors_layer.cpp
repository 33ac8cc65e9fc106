/*
 * Puts cross-origin headers on the answers of an inner responder. A preflight is answered here
 * without running it; any other call runs it first and then has its answer marked if the Origin is
 * allowed. The origin sent back is the caller's own, after a match with the list from persist,
 * never a wildcard.
 */
#include "dashboard/cors_layer.h"

#include <algorithm>

#include "common/text.h"
#include "core/persist/loopback.h"

namespace kiv::dashboard {
namespace {

constexpr std::string_view ALLOWED_METHODS = "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT";
constexpr std::string_view PREFLIGHT_MAX_AGE = "600";

// Compares whole strings, scheme and port included. The list is asked for on each call, so no copy
// is kept here.
bool allowed_origin(std::string_view origin) {
    const std::vector<std::string> allowed = persist::allowed_origins();
    return std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

void allow(Headers& headers, const std::string& origin) {
    replace_header(headers, "Access-Control-Allow-Origin", origin);
    // The answer differs by Origin, and Vary keeps a cache from giving one origin's copy to
    // another.
    replace_header(headers, "Vary", "Origin");
}

ApiReply preflight(const HttpCall& call, const std::string& origin) {
    if (!allowed_origin(origin)) {
        ApiReply refused{400, "text/plain; charset=utf-8", "Preflight refused", {}};
        refused.headers.emplace_back("Vary", "Origin");
        return refused;
    }
    ApiReply reply{200, "text/plain; charset=utf-8", "OK", {}};
    allow(reply.headers, origin);
    reply.headers.emplace_back("Access-Control-Allow-Methods", std::string(ALLOWED_METHODS));
    // Any request header: the ones the page asks for are the ones allowed.
    if (auto asked = header_value(call.headers, "Access-Control-Request-Headers");
        asked && !trim_view(*asked).empty())
        reply.headers.emplace_back("Access-Control-Allow-Headers", trim(*asked));
    reply.headers.emplace_back("Access-Control-Max-Age", std::string(PREFLIGHT_MAX_AGE));
    return reply;
}

}  // namespace

ApiReply with_cors(const HttpCall& call, const Responder& inner) {
    const std::optional<std::string> origin = header_value(call.headers, "Origin");
    // An OPTIONS call lacking either header is an ordinary call and goes to the inner responder.
    const bool is_preflight = call.method == "OPTIONS" && origin &&
                              header_value(call.headers, "Access-Control-Request-Method");
    if (is_preflight) return preflight(call, *origin);
    ApiReply reply = inner(call);
    if (origin && allowed_origin(*origin)) allow(reply.headers, *origin);
    return reply;
}

}  // namespace kiv::dashboard
