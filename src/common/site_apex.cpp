/*
 * Normalizes the host, drops its www label and reduces the rest to the registrable name, keeping
 * the unreduced name when there is none.
 */
#include "common/site_apex.h"

#include "common/host_name.h"
#include "common/public_suffix.h"

namespace kiv {

std::string site_apex(std::string_view host) {
    const std::string normal = normalize_host(host);
    const std::string name(strip_www(normal));
    const std::string_view registrable = registrable_domain(name, SuffixRules::all);
    if (registrable.empty()) return name;
    // The view points into the local name, so it must be copied out.
    return std::string(registrable);
}

}  // namespace kiv
