/*
 * Keeps go-on allowances as a JSON object under one state key, from name to end time, and pairs
 * them with the in-memory cool allowances. A grant writes the host and its www twin to the state
 * and then grants a cool allowance; is_allowed reads the stored ones first and falls back to the
 * cool one; end clears both kinds. Readers skip ended entries without removing them, which is left
 * to the next grant.
 */
#include "core/trackers/verdict/session_allow.h"

#include <algorithm>

#include "common/clock.h"
#include "common/host_name.h"
#include "common/json.h"
#include "core/persist/app_state.h"
#include "core/trackers/verdict/money_trust.h"

namespace kiv::trackers::session_allow {
namespace {

// A missing entry, a value that is no number and an end time equal to t all count as not live, so
// a damaged entry never allows a host. Callers make sure first that allowances is an object.
bool live_at(const Json& allowances, const std::string& name, double t) {
    const Json* until = find_member(allowances, name);
    return until != nullptr && until->is_number() && until->get<double>() > t;
}

}  // namespace

bool grant(std::string_view raw_host, double seconds) {
    const std::string host = normalize_host(raw_host);
    if (host.find('.') == std::string::npos) return false;
    const double length = std::max(LEAST_SECONDS, seconds);
    persist::update(persist::state::SESSION_GO_ON, [&](Json stored) {
        // Read inside the change, so a repeated run on a newer document filters and extends from
        // the current time.
        const double t = now();
        Json allowances = Json::object();
        // Ended allowances are dropped here, so the key holds only what can still count.
        if (stored.is_object())
            for (auto& [name, until] : stored.items())
                if (until.is_number() && until.get<double>() > t) allowances[name] = until;
        // Replaces whatever was stored, even a later end time. For example, a request for 5 s is
        // raised to 60 s and ends at t + 60, also for the twin.
        allowances[host] = t + length;
        allowances[www_twin(host)] = t + length;
        return allowances;
    });
    grant_cool_allow(host, length);
    return true;
}

bool is_allowed(std::string_view raw_host) {
    const std::string host = normalize_host(raw_host);
    if (host.empty()) return false;
    const Json allowances = persist::get(persist::state::SESSION_GO_ON);
    if (!allowances.is_object()) return false;
    const double t = now();
    if (live_at(allowances, host, t) || live_at(allowances, www_twin(host), t)) return true;
    return is_cool_allowed(host);
}

bool end(std::string_view raw_host) {
    const std::string host = normalize_host(raw_host);
    if (host.empty()) return false;
    bool ended = false;
    persist::update(persist::state::SESSION_GO_ON, [&](Json stored) {
        ended = false;  // the change may run again on a newer document
        if (!stored.is_object()) return stored;
        const double t = now();
        for (const std::string& name : {host, www_twin(host)}) {
            // The entry must be judged before the erase below; an ended one is erased as well but
            // does not count as live.
            ended = ended || live_at(stored, name, t);
            stored.erase(name);
        }
        return stored;
    });
    // Both always run: a cool allowance may outlive the go-on one it came with.
    const bool cool_ended = end_cool_allow(host);
    return ended || cool_ended;
}

std::map<std::string, double> snapshot() {
    std::map<std::string, double> live;
    const Json allowances = persist::get(persist::state::SESSION_GO_ON);
    if (!allowances.is_object()) return live;
    const double t = now();
    for (const auto& [name, until] : allowances.items()) {
        const std::string host = normalize_host(name);
        // Tested against one t for all entries. A host and its twin appear as separate names, and
        // stored names that normalize to the same host share one entry, where the last one visited
        // wins.
        if (!host.empty() && until.is_number() && until.get<double>() > t)
            live[host] = until.get<double>();
    }
    return live;
}

}  // namespace kiv::trackers::session_allow
