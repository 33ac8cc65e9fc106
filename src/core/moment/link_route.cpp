/*
 * Serializes a short link's expansion; the two lookups give fixed answers, no redirect-shaped host
 * and no expansion.
 */
#include "core/moment/link_route.h"

namespace kiv::moment {

Json ShortLinkExpansion::to_json() const {
    Json out = {{"ok", ok},
                {"shortener", shortener},
                {"start_host", start_host},
                {"start_url", start_url},
                {"final_host", final_host},
                {"final_url", final_url},
                {"hops", hops},
                {"destination", destination}};
    // The key appears only with an error text, so readers must accept its absence.
    if (!error.empty()) out["error"] = error;
    return out;
}

bool redirect_shaped_host(std::string_view) { return false; }

std::optional<ShortLinkExpansion> expand_short_link(std::string_view) { return std::nullopt; }

}  // namespace kiv::moment
