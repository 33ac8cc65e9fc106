/*
 * Remembers which hosts a person has vouched for, in two stores with different lifetimes. Cool
 * allowances sit in one process-wide map from normalized host to end time, behind its own mutex;
 * trusted money hosts live in the persisted state and are changed here through update_state. Raw
 * hosts are normalized before they serve as keys, so grants, look-ups and removals meet on the
 * same name. A cool grant stores just the name given, and look-up and removal try its www twin as
 * well.
 */
#include "core/trackers/verdict/money_trust.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "common/clock.h"
#include "common/host_name.h"
#include "common/json.h"
#include "core/persist/app_state.h"
#include "core/trackers/verdict/host_match.h"
#include "core/trackers/verdict/money_host_tables.h"
#include "core/trackers/verdict/trust_policy.h"

namespace kiv::trackers {
namespace {

// Host (normal form) to the Unix time its allowance ends. Reached from the engine loop, the
// dashboard and the sense workers at once.
struct CoolAllowances {
    std::mutex mutex;
    std::unordered_map<std::string, double> until;
};

CoolAllowances& cool_allowances() {
    static CoolAllowances allowances;
    return allowances;
}

// Keeps the list's order and any duplicates, and normalizes the stored text again so that it
// compares equal to a host normalized on input.
std::vector<std::string> hosts_in(const Json& listed) {
    std::vector<std::string> hosts;
    if (!listed.is_array()) return hosts;
    for (const Json& entry : listed) {
        if (!entry.is_string()) continue;
        std::string host = normalize_host(entry.get<std::string>());
        if (!host.empty()) hosts.push_back(std::move(host));
    }
    return hosts;
}

}  // namespace

bool grant_cool_allow(std::string_view raw_host, double seconds) {
    std::string host = normalize_host(raw_host);
    if (host.find('.') == std::string::npos) return false;
    // std::max with the floor first also turns a NaN length into the floor.
    const double until = now() + std::max(COOL_ALLOW_LEAST_SECONDS, seconds);
    CoolAllowances& allowances = cool_allowances();
    std::lock_guard lock(allowances.mutex);
    // Overwrites without comparing, so a new 60 s grant shortens an allowance that still had 900 s
    // left.
    allowances.until[std::move(host)] = until;
    return true;
}

bool is_cool_allowed(std::string_view raw_host) {
    const std::string host = normalize_host(raw_host);
    if (host.empty()) return false;
    const double t = now();
    const std::string twin = www_twin(host);
    CoolAllowances& allowances = cool_allowances();
    std::lock_guard lock(allowances.mutex);
    // An allowance that ends exactly at t counts as ended. The sweep covers the whole map, so
    // hosts nobody asks about again do not pile up.
    std::erase_if(allowances.until, [t](const auto& entry) { return entry.second <= t; });
    return allowances.until.contains(host) || allowances.until.contains(twin);
}

bool end_cool_allow(std::string_view raw_host) {
    const std::string host = normalize_host(raw_host);
    if (host.empty()) return false;
    const double t = now();
    CoolAllowances& allowances = cool_allowances();
    std::lock_guard lock(allowances.mutex);
    bool ended = false;
    for (const std::string& name : {host, www_twin(host)}) {
        const auto found = allowances.until.find(name);
        if (found == allowances.until.end()) continue;
        // Read before the erase, which invalidates the iterator. An entry past its end is removed
        // too, but does not make the result true.
        ended = ended || found->second > t;
        allowances.until.erase(found);
    }
    return ended;
}

bool trust_money_host(std::string_view raw_host) {
    const std::string host = normalize_host(raw_host);
    if (host.find('.') == std::string::npos) return false;
    persist::update_state([&](const Json& document) {
        const Json* listed = persist::member(document, persist::state::TRUSTED_MONEY_HOSTS);
        std::vector<std::string> hosts =
            listed != nullptr ? hosts_in(*listed) : std::vector<std::string>{};
        // A host already listed keeps its place; the empty object carries no key to change.
        if (std::find(hosts.begin(), hosts.end(), host) != hosts.end()) return Json::object();
        hosts.insert(hosts.begin(), host);
        // With 80 hosts stored, the insert makes 81 and the resize drops the last one, the oldest.
        if (hosts.size() > TRUSTED_MONEY_HOSTS_KEEP) hosts.resize(TRUSTED_MONEY_HOSTS_KEEP);
        return persist::StateUpdates().set(persist::state::TRUSTED_MONEY_HOSTS, hosts).json();
    });
    return true;
}

std::vector<std::string> trusted_money_hosts() {
    return hosts_in(persist::get(persist::state::TRUSTED_MONEY_HOSTS));
}

bool habit_dampen_host(std::string_view host) {
    if (no_trust()) return false;
    const NormalHost normal(host);
    return !normal.empty() && trackers::in_fixed_set(normal.view(), HABIT_DAMPEN_TAILS);
}

}  // namespace kiv::trackers
