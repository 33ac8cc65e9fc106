/*
 * Answers an HTTP call through nested layers: no-cache outside, then CORS, then the loopback
 * guard, and inside them the choice between a static file and a route handler. The guard splits
 * the raw target into the path and query that the inner steps use. Failures in a handler become a
 * 500 reply at the innermost step, so the outer layers get an ordinary reply to work on.
 */
#include "dashboard/api_frame.h"

#include <exception>

#include "common/logging.h"
#include "common/text.h"
#include "core/act/ui_live.h"
#include "core/persist/loopback.h"
#include "dashboard/allowance_routes.h"
#include "dashboard/ask_routes.h"
#include "dashboard/bank_note_routes.h"
#include "dashboard/comfort_routes.h"
#include "dashboard/compliance_routes.h"
#include "dashboard/cors_layer.h"
#include "dashboard/device_privacy_routes.h"
#include "dashboard/family_routes.h"
#include "dashboard/glance_routes.h"
#include "dashboard/growth_routes.h"
#include "dashboard/health_routes.h"
#include "dashboard/hold_feed_routes.h"
#include "dashboard/hold_routes.h"
#include "dashboard/internet_now_routes.h"
#include "dashboard/kiv_check_routes.h"
#include "dashboard/local_shield_routes.h"
#include "dashboard/money_pause_routes.h"
#include "dashboard/no_cache_layer.h"
#include "dashboard/overlay_routes.h"
#include "dashboard/payment_legit_routes.h"
#include "dashboard/practice_routes.h"
#include "dashboard/privacy_routes.h"
#include "dashboard/process_routes.h"
#include "dashboard/protection_routes.h"
#include "dashboard/query_text.h"
#include "dashboard/quiet_site_routes.h"
#include "dashboard/report_routes.h"
#include "dashboard/rule_routes.h"
#include "dashboard/scope_routes.h"
#include "dashboard/site_health_routes.h"
#include "dashboard/startup_routes.h"
#include "dashboard/static_folder.h"
#include "dashboard/stats_routes.h"
#include "dashboard/tracker_feed_routes.h"
#include "dashboard/tracker_routes.h"
#include "dashboard/trap_routes.h"

namespace kiv::dashboard {
namespace {

auto log() { return kiv::log::get("dashboard_api"); }

constexpr std::string_view STATIC_PREFIX = "/static/";

ApiReply guard_refusal(const persist::GuardAnswer& refusal) {
    // JSON is the type unless the refusal's own headers name another one, which then replaces it
    // in the loop below.
    ApiReply reply{refusal.status, "application/json", refusal.body, {}};
    for (const auto& [name, value] : refusal.headers) {
        // The server writes the length itself, and the type travels apart.
        if (iequals_ascii(name, "content-length")) continue;
        if (iequals_ascii(name, "content-type"))
            reply.content_type = value;
        else
            reply.headers.emplace_back(name, value);
    }
    return reply;
}

// The failure is logged with the route's path only: the query may carry a boot code.
ApiReply failed(const ApiRequest& request, std::string_view what) {
    log()->error("Route failed: {} {}: {}", request.method, request.path, what);
    return detail_reply(500, "Internal Server Error");
}

}  // namespace

// Each call builds a fresh table. A family has to be added here to be reachable through it, since
// a path the table does not know is answered with 404.
RouteTable build_route_table() {
    RouteTable table;
    // One family a line, tried in this order.
    add_process_routes(table);
    add_stats_routes(table);
    add_rule_routes(table);
    add_allowance_routes(table);
    add_comfort_routes(table);
    add_quiet_site_routes(table);
    add_device_privacy_routes(table);
    add_money_pause_routes(table);
    add_hold_routes(table);
    add_bank_note_routes(table);
    add_family_routes(table);
    add_hold_feed_routes(table);
    add_overlay_routes(table);
    add_payment_legit_routes(table);
    add_protection_routes(table);
    add_local_shield_routes(table);
    add_tracker_routes(table);
    add_tracker_feed_routes(table);
    add_trap_routes(table);
    add_kiv_check_routes(table);
    add_site_health_routes(table);
    add_practice_routes(table);
    add_scope_routes(table);
    add_startup_routes(table);
    add_privacy_routes(table);
    add_compliance_routes(table);
    add_health_routes(table);
    add_internet_now_routes(table);
    add_ask_routes(table);
    add_report_routes(table);
    add_growth_routes(table);
    add_glance_routes(table);
    return table;
}

ApiFrame::ApiFrame(std::optional<std::filesystem::path> static_folder, RouteTable routes)
    : routes_(std::move(routes)) {
    // The folder is set first because the next line reads it back through static_dir() for the
    // watched roots. Without a folder from the caller the default one is used.
    set_static_dir(static_folder ? *static_folder : default_static_dir());
    act::ui_live::set_watched_roots({static_dir()});
}

ApiReply ApiFrame::answer(const HttpCall& call) const {
    // Whatever guarded returns, a refusal or an error included, goes back through CORS first and
    // no-cache last.
    return with_no_cache(call, [this](const HttpCall& outer) {
        return with_cors(outer, [this](const HttpCall& inner) { return guarded(inner); });
    });
}

ApiReply ApiFrame::guarded(const HttpCall& call) const {
    // One guard serves all calls and threads; it is made on the first call.
    static const persist::LoopbackMiddleware guard;
    const persist::GuardVerdict verdict = guard.before({call.method, call.target, call.headers});
    // A refused call ends here: no request is built, no handler runs and the guard's after step is
    // skipped.
    if (!verdict.pass) return guard_refusal(verdict.refusal);
    ApiRequest request;
    request.method = call.method;
    // Path and query come from the verdict, not from the raw target, so the route is chosen by the
    // same path the guard let through. Parsing the target again here could make the two differ.
    request.path = verdict.path;
    request.query = parse_query(verdict.query);
    request.headers = call.headers;
    request.body = call.body;
    request.with_token = verdict.with_token;
    ApiReply reply = routed(request);
    // Runs for every reply of routed, its 404, 405 and 500 included, and is given the reply's
    // headers.
    guard.after(request.path, reply.headers);
    return reply;
}

ApiReply ApiFrame::routed(const ApiRequest& request) const {
    try {
        // Static files never reach the route table: "/static/app.js" is served as "app.js". A
        // plain "/static" lacks the closing slash, so it is looked up as a route instead.
        if (request.path.starts_with(STATIC_PREFIX)) {
            if (request.method != "GET") return detail_reply(405, "Method Not Allowed");
            return serve_static(std::string_view(request.path).substr(STATIC_PREFIX.size()));
        }
        RouteTable::Match match = routes_.find(request.method, request.path);
        // The table tells an unknown path from a known one asked with another method, which gives
        // 404 for the first and 405 for the second.
        if (match.found == RouteTable::Found::none) return detail_reply(404, "Not Found");
        if (match.found == RouteTable::Found::wrong_method)
            return detail_reply(405, "Method Not Allowed");
        // The incoming request is const, so the path parameters go into a copy, and the handler
        // sees that copy.
        ApiRequest with_params = request;
        with_params.params = std::move(match.params);
        // The handler is called inside the try block, so what it throws becomes a logged 500 and
        // does not reach the server's thread.
        return (*match.handler)(with_params);
    } catch (const std::exception& e) {
        return failed(request, e.what());
    } catch (...) {
        // A handler that threw something that is not an exception still answers.
        return failed(request, "unknown failure");
    }
}

}  // namespace kiv::dashboard
