/*
 * Lets the inner responder answer first and then, judging by the request path alone, overwrites
 * the caching headers of the reply whatever its status.
 */
#include "dashboard/no_cache_layer.h"

namespace kiv::dashboard {
namespace {

bool uncached_path(std::string_view path) {
    // Apart from the "/static/" prefix these are exact matches, so "/verify/" does not count.
    return path.starts_with("/static/") || path == "/" || path == "/verify" ||
           path == "/api/ui-rev";
}

}  // namespace

void set_no_cache(Headers& headers) {
    replace_header(headers, "Cache-Control", "no-store, no-cache, must-revalidate, max-age=0");
    replace_header(headers, "Pragma", "no-cache");
    replace_header(headers, "Expires", "0");
}

ApiReply with_no_cache(const HttpCall& call, const Responder& inner) {
    ApiReply reply = inner(call);
    if (uncached_path(call.path)) set_no_cache(reply.headers);
    return reply;
}

}  // namespace kiv::dashboard
