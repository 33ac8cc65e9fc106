/*
 * Merges two state entries into one list by passing each host through `keep`, which normalises,
 * filters and drops repeats. Familiar hosts come first, and a host in both entries keeps its
 * earlier place.
 */
#include "core/sense/this_pc_sites.h"

#include <algorithm>
#include <exception>

#include "common/json.h"
#include "common/logging.h"
#include "core/moment/brand_tail.h"
#include "core/moment/site_guard.h"
#include "core/persist/app_state.h"

namespace kiv::sense {
namespace {

void keep(std::vector<std::string>& hosts, std::string_view raw) {
    std::string host = moment::guard_norm(raw);
    // Tests the normalised form, so two spellings that normalise alike count as one host.
    if (host.empty() || moment::under_safe_tail(host)) return;
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
        hosts.push_back(std::move(host));
    }
}

}  // namespace

std::vector<std::string> this_pc_hosts() {
    // Declared outside the try, so an exception midway does not lose the hosts already gathered.
    std::vector<std::string> hosts;
    try {
        const Json familiar = persist::get("familiar_hosts");
        if (familiar.is_object()) {
            for (const auto& [host, count] : familiar.items()) {
                if (count.is_number() && count.get<double>() >= 1) keep(hosts, host);
            }
        }
        const Json trusted = persist::get("trusted_money_hosts");
        if (trusted.is_array()) {
            for (const Json& entry : trusted) {
                if (entry.is_string()) keep(hosts, entry.get<std::string>());
            }
        }
    } catch (const std::exception& failure) {
        kiv::log::get("clone")->debug("This PC's sites unreadable: {}", failure.what());
    }
    return hosts;
}

}  // namespace kiv::sense
