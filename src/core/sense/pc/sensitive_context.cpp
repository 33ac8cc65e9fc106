/*
 * Decides which connections the scan leaves alone. feeder_walk_on() first rules out the worst
 * categories, then lets the app's cover, a sensitive host or the person's own allowance each
 * suffice.
 */
#include "core/sense/pc/sensitive_context.h"

#include "common/host_name.h"
#include "core/sense/upper_peers.h"
#include "core/trackers/verdict/comfort.h"
#include "core/trackers/verdict/host_match.h"
#include "core/trackers/verdict/login_hosts.h"
#include "core/trackers/verdict/session_allow.h"

namespace kiv::sense {

bool is_health_or_gov(std::string_view host) {
    const NormalHost normal(host);
    return !normal.view().empty() && trackers::in_fixed_set(normal.view(), HEALTH_OR_GOV_TAILS);
}

bool is_sensitive(std::string_view host) {
    return never_block(host) || upper_peers()->trusted_money_host(host) || is_health_or_gov(host);
}

bool reach_passes_over(tissue::AppReach reach, std::string_view category) {
    // An empty or unknown category is not tracking, so `trackers` passes over it and `scams` does
    // not.
    const bool tracking = category == "tracker" || category == "ad" || category == "ads";
    switch (reach) {
        case tissue::AppReach::allow:
            return true;
        case tissue::AppReach::scams:
            return tracking;
        case tissue::AppReach::trackers:
            return !tracking;
        case tissue::AppReach::both:
        case tissue::AppReach::none:
            return false;
    }
    // Reached only by a value the switch does not list, which passes over nothing.
    return false;
}

bool feeder_walk_on(std::string_view process, std::string_view host, std::string_view category) {
    // Must stay first: otherwise an app set to `allow`, or an eased host, would hide a miner.
    if (category == "malware" || category == "miner") return false;
    return reach_passes_over(tissue::reach_for_process(process), category) || is_sensitive(host) ||
           trackers::is_host_eased(host) || trackers::session_allow::is_allowed(host);
}

}  // namespace kiv::sense
