/*
 * Looks up a host's dotted suffixes in a hash set built once, on first use, from SAFE_TAILS, after
 * refusing names that has_host_labels does not accept.
 */
#include "core/trackers/verdict/safe_tails.h"

#include <unordered_set>

#include "common/host_name.h"
#include "core/trackers/verdict/host_labels.h"

namespace kiv::trackers {

bool under_safe_tail(std::string_view host) {
    static const std::unordered_set<std::string_view> tails(SAFE_TAILS.begin(), SAFE_TAILS.end());
    if (!has_host_labels(host)) return false;
    return for_each_suffix(host, [](std::string_view suffix) { return tails.contains(suffix); });
}

}  // namespace kiv::trackers
