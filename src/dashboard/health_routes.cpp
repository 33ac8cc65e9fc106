/*
 * Answers one GET route by joining three sources into a flat JSON object: which parts are bound,
 * one probe snapshot, and the current state of the holds and settings. A part that is not bound
 * gives false under its own key, not an error.
 */
#include "dashboard/health_routes.h"

#include "core/moment/intake/hold_engine.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/persist/app_state.h"
#include "core/trackers/protection/kiv_health.h"
#include "dashboard/api_parts.h"
#include "dashboard/protection_routes.h"

namespace kiv::dashboard {
namespace {

ApiReply health(const ApiRequest&) {
    const auto parts = bound_parts();
    const trackers::HealthSnapshot probe = trackers::snapshot();
    // With no blocklist bound there is nothing to ask, so the lists count as healthy: blocklist is
    // then false while lists_healthy is true and refresh_failed is false. The null test must stay
    // first, as it guards the call after it.
    const bool lists_healthy = !parts->blocklist || parts->blocklist->lists_healthy();
    // A hand-edited state file may hold anything under the key: only a true counts.
    const bool acknowledged = persist::get(persist::state::PRIVACY_NOTICE_ACKNOWLEDGED) == true;
    Json out{{"ok", true},
             {"product", "Kiv"},
             {"engine", "Kiv engine"},
             {"event_store", parts->store != nullptr},
             {"blocklist", parts->blocklist != nullptr},
             {"dns", parts->dns != nullptr},
             {"proxy", parts->proxy != nullptr},
             {"browser_protection", browser_protection_json()},
             {"privacy_acknowledged", acknowledged},
             {"quiet_mode", moment::get_quiet_mode()},
             {"pending_holds", moment::list_pending().size()},
             {"dns_listening", probe.dns_listening},
             {"proxy_listening", probe.proxy_listening},
             {"watching", probe.watching},
             {"lists_healthy", lists_healthy},
             {"refresh_failed", !lists_healthy}};
    return json_reply(out);
}

}  // namespace

void add_health_routes(RouteTable& table) { table.add("GET", "/api/health", health); }

}  // namespace kiv::dashboard
