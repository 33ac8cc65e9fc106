// Where a link really goes: whether it hides its land (its shape, or a redirect target in its
// query), where it lands once followed through the short-link look, how many sites it crossed
// and whether it escaped the site it started on. `resolve` blocks while a look runs (up to
// 20 s): call it from a worker, never from the engine loop. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/guarded_fetch.h"
#include "core/sense/links/redirect_chain.h"
#include "core/sense/site/site_reach.h"

namespace kiv::sense {

inline constexpr std::string_view ROUTE_HOW =
    "Kiv opened the public link itself. HTTPS stays locked. Kiv followed the hop, not your tab.";

struct RouteLook {
    bool ok = false;              // the hidden land was followed to a page
    bool hides_land = false;      // by shape, or a redirect target in the query
    bool hint_shortener = false;  // the start host is a known shortener
    std::string start_host;
    std::string start_url;
    std::string final_host;  // where it landed; the start values until known
    std::string final_url;
    std::vector<std::string> hops;  // hosts crossed
    int click_ids = 0;
    std::string how{ROUTE_HOW};
    bool could_not_see = false;       // the look did not get the land back
    bool escape = false;              // it lands on another host than it starts on
    std::vector<std::string> apexes;  // distinct registrable names of the hops
    std::string open_redirect_land;   // the host a redirect parameter names, or empty
    // Copied from the expansion when one ran.
    bool shortener = false;
    std::string error;  // also "no_path" and "no_url"
    std::string plain;
    std::optional<net::FetchResult> fetch;
    std::optional<ReachCopy> reach;
    std::optional<sense::RedirectChainResult> chain_depth;  // once an expansion ran
    std::string why_link;                                   // "land:" + host, when it escapes
};

// `force` looks again instead of reading a kept short-link answer.
RouteLook resolve(std::string_view link, bool force = false);

std::string destination_host(const RouteLook& route);

}  // namespace kiv::sense
