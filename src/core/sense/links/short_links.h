// Following a short link to where it lands: through the gate layer (gate "shortener", plain http
// allowed on the first hop only), never through the person's tab, with the click IDs taken off
// the land. Answers are kept for 10 minutes, for the whole process, so a link copied again or
// asked about by two parts costs one look: only a land reached and a check page that hid it
// are kept; any other failure is tried again at the next ask.
// `expand` and `expand_from_text` block while a look runs (up to 20 s): call them from a worker,
// the clipboard thread or the dashboard's, never from the engine loop. Any thread: the cache is
// under one lock that no look runs under; two threads may look up the same link at once, and
// the later answer stays.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/guarded_fetch.h"
#include "core/sense/site/site_reach.h"

namespace kiv::sense {

inline constexpr std::size_t SHORT_LINK_HOPS = 8;

inline constexpr std::string_view SHORT_LINK_HOW =
    "Kiv opened the public short link itself. HTTPS stays locked. Kiv followed the hop, not your "
    "tab.";

struct ShortLinkExpansion {
    bool ok = false;         // followed to a page
    bool shortener = false;  // hides its land, or the host is a known shortener
    std::string start_host;  // reach_host form
    std::string start_url;   // the link as a URL; empty when it is none
    std::string final_host;  // where it landed; the start host until known
    // Where it landed, click IDs removed; the start URL until known.
    std::string final_url;
    std::vector<std::string> hops;    // hosts of the requests made, the land's last; at most 8
    int click_ids = 0;                // click-tracking parameters removed from the land
    std::string how{SHORT_LINK_HOW};  // the reach line once a look ran
    std::string error;                // an error word on failure
    std::string plain;                // one sentence, once a look was tried
    std::optional<ReachCopy> reach;   // once a look was tried
    std::optional<net::FetchResult> fetch;  // once a look ran (empty when it gave none)
};

// Follows the link when it hides its land. `force` looks again instead of reading a kept answer.
ShortLinkExpansion expand(std::string_view link, bool force = false);

// The expansion of the first link in the text that hides its land; none without one.
std::optional<ShortLinkExpansion> expand_from_text(std::string_view text);

// The host a followed link really lands on: the first of its hops (then its final host) that is
// not the start host and not redirect-shaped; empty when none.
std::string destination_host(std::string_view start_host, std::span<const std::string> hops,
                             std::string_view final_host);
std::string destination_host(const ShortLinkExpansion& expansion);

}  // namespace kiv::sense
