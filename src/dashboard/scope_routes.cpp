/*
 * Gathers saved settings, today's tracker count and the running parts into one input, lets
 * check::snapshot_from_runtime build the answer from it, and adds ok.
 */
#include "dashboard/scope_routes.h"

#include "core/check/kiv_scope.h"
#include "core/moment/intake/hold_engine.h"
#include "core/persist/app_state.h"
#include "core/trackers/protection/browser_protection.h"
#include "dashboard/api_parts.h"

namespace kiv::dashboard {
namespace {

ApiReply kiv_scope_view(const ApiRequest&) {
    const auto parts = bound_parts();
    // A saved value that is not a number is counted as 0 below.
    const Json held = persist::get(persist::state::HELD_COUNT_WEEK, 0);
    const long long today = parts->store ? parts->store->get_stats_today().get().trackers : 0;
    // The pointers passed are raw; parts holds their owners until the call is over.
    Json out = check::snapshot_from_runtime(
        {.quiet_mode = moment::get_quiet_mode(),
         .lists = parts->blocklist.get(),
         .proxy = parts->proxy.get(),
         .dns = parts->dns.get(),
         .browser_enabled = trackers::browser_protection::get_state().enabled,
         .held_week = held.is_number() ? held.get<long long>() : 0,
         .tracker_today = today});
    out["ok"] = true;
    return json_reply(out);
}

}  // namespace

void add_scope_routes(RouteTable& table) { table.add("GET", "/api/kiv/scope", kiv_scope_view); }

}  // namespace kiv::dashboard
