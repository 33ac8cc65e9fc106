/*
 * Normalizes the host once and tries exact names, login hosts and dotted suffixes in turn; an
 * exact entry such as microsoft.com does not cover its sub-domains by itself.
 */
#include "core/trackers/verdict/never_block.h"

#include "common/host_name.h"
#include "core/trackers/verdict/host_match.h"
#include "core/trackers/verdict/login_hosts.h"

namespace kiv::trackers {

bool never_block(std::string_view host) {
    const NormalHost normal(host);
    const std::string_view name = normal.view();
    if (name.empty()) return false;
    return is_fixed_name(name, NEVER_BLOCK_EXACT) || is_login_host(name) ||
           in_fixed_set(name, NEVER_BLOCK_SUFFIXES);
}

}  // namespace kiv::trackers
