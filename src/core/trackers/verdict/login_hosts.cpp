/*
 * Tries the name, then its parents, so "a.okta.com" matches through "okta.com".
 */
#include "core/trackers/verdict/login_hosts.h"

#include "core/trackers/verdict/host_match.h"

namespace kiv::trackers {

bool is_login_host(std::string_view normal_host) {
    return in_fixed_set(normal_host, LOGIN_ALLOW_HOSTS);
}

}  // namespace kiv::trackers
