/*
 * Builds a RouteLook in two stages: first from the link's text alone, then, for a link that hides
 * its land, from a followed expansion. Each early return leaves the final host and URL equal to
 * the start values, so a caller can read them without knowing how far the look went.
 */
#include "core/sense/links/link_routes.h"

#include "core/sense/links/link_shape.h"
#include "core/sense/links/redirect_land.h"
#include "core/sense/links/short_links.h"

namespace kiv::sense {

RouteLook resolve(std::string_view link, bool force) {
    RouteLook out;
    out.start_url = link_url(link);
    out.start_host = reach_host(out.start_url);
    if (out.start_host.empty()) out.start_host = reach_host(link);
    out.open_redirect_land = sense::open_redirect_land(link, out.start_host);
    // Either sign is enough: a shape that hides the land, or a query that names another place.
    out.hides_land = hides_land(link) || !out.open_redirect_land.empty();
    out.hint_shortener = is_shortener(out.start_host);
    out.final_host = out.start_host;
    out.final_url = out.start_url;
    // An ordinary link ends here without a fetch, with ok still false and error empty.
    if (!out.hides_land) return out;

    if (out.start_url.empty()) {
        out.error = "no_url";
        return out;
    }
    // The shape test needs a path, so a link without one gets here through its redirect parameter.
    const std::string_view path = link_path(out.start_url);
    if (path.empty() || path == "/") {
        out.error = "no_path";
        out.plain = out.start_host +
                    " hides where this link will land. Kiv needs the full link to check the "
                    "real site.";
        return out;
    }

    ShortLinkExpansion expansion = expand(out.start_url, force);
    out.ok = expansion.ok;
    out.shortener = expansion.shortener;
    // An empty answer must not wipe the start values set above.
    if (!expansion.final_host.empty()) out.final_host = expansion.final_host;
    if (!expansion.final_url.empty()) out.final_url = expansion.final_url;
    out.hops = std::move(expansion.hops);
    out.click_ids = expansion.click_ids;
    out.error = std::move(expansion.error);
    out.plain = std::move(expansion.plain);
    out.fetch = std::move(expansion.fetch);
    out.reach = std::move(expansion.reach);
    // Both read out.hops and out.error, so they have to follow the moves out of the expansion.
    out.apexes = sense::distinct_apexes(out.hops);
    out.chain_depth = sense::chain_depth(out.hops, out.error);

    if (out.final_host != out.start_host) {
        out.escape = true;
        out.why_link = "land:" + out.final_host;
    }
    if (!out.open_redirect_land.empty() && out.open_redirect_land != out.start_host) {
        out.escape = true;
        // The host really reached goes first; the parameter's host is the reason only when the
        // look stayed on the start host.
        if (out.why_link.empty()) out.why_link = "land:" + out.open_redirect_land;
    }
    out.could_not_see = out.error == "cloaked" || out.error == "rate_limited" ||
                        out.error == "fetch_failed" ||
                        (out.reach && out.reach->depth == DEPTH_COULD_NOT_SEE);
    return out;
}

std::string destination_host(const RouteLook& route) {
    return destination_host(route.start_host, route.hops, route.final_host);
}

}  // namespace kiv::sense
