/*
 * Follows a link that hides its land and describes the result in one record. `expand` fills in the
 * start values, tries the cache, turns practice hosts away and otherwise runs `look`, whose return
 * value decides whether the answer is kept. `look` fetches through the gate, then sorts the
 * outcome into a check page, a failure or a land. `destination_host` works on the finished record
 * or its parts and picks the host that matters from the path.
 */
#include "core/sense/links/short_links.h"

#include <algorithm>

#include "common/clock.h"
#include "core/net/public_fetch.h"
#include "core/sense/links/link_shape.h"
#include "core/sense/links/short_link_cache.h"
#include "core/trackers/proxy/request_scrub.h"
#include "core/voice/kiv_voice_card.h"

namespace kiv::sense {
namespace {

constexpr std::string_view RATE_LIMITED_LINE =
    "Kiv has opened many links this minute. Ask again in a minute.";

void attach(ShortLinkExpansion& out, const ReachRecord& reach) {
    out.reach = reach_copy(reach);
    out.how = reach.how;
}

// Falls back to the start host when the fetch is absent or lists no hops, so the result has at
// least one entry.
std::vector<std::string> first_hops(const std::optional<net::FetchResult>& fetch,
                                    const std::string& start_host) {
    std::vector<std::string> hops;
    if (fetch && !fetch->hops.empty()) {
        hops.assign(fetch->hops.begin(),
                    fetch->hops.begin() + std::min(fetch->hops.size(), SHORT_LINK_HOPS));
    } else {
        hops.push_back(start_host);
    }
    return hops;
}

std::string failure_line(const std::string& start_host, const std::string& error) {
    const std::string why =
        error == "rate_limited" ? std::string(RATE_LIMITED_LINE) : voice::fog_why_line(error);
    return start_host + " hides the real site. Kiv could not open the public short link just " +
           "now. " + why;
}

// Reads `click_ids` and both hosts, so `look` calls it only after those are set.
std::string landed_line(const ShortLinkExpansion& out) {
    if (out.click_ids > 0)
        return "Short link on " + out.start_host + " lands on " + out.final_host +
               ". The land carried click IDs.";
    if (out.final_host != out.start_host)
        return "Short link on " + out.start_host + " lands on " + out.final_host + ".";
    return "Kiv followed " + out.start_host + " and stayed on the same site.";
}

// The look itself and what it gives; says whether the answer may be kept.
bool look(ShortLinkExpansion& out) {
    ReachRecord reach = public_get(out.start_url, {.gate = GATE_SHORTENER,
                                                   .hostname = out.start_host,
                                                   .shortener_with_path = true,
                                                   .allow_http_shortener_hop = true,
                                                   .max_hops = static_cast<int>(SHORT_LINK_HOPS)});
    attach(out, reach);
    // Hops are read before `reach.fetch` is moved out on the next step. After the move its hop
    // list could be empty.
    out.hops = first_hops(reach.fetch, out.start_host);
    // An empty result stands in for a missing fetch, so `page` below can refer to something in
    // either case.
    out.fetch =
        reach.fetch ? std::move(reach.fetch) : std::optional<net::FetchResult>(net::FetchResult{});
    const net::FetchResult& page = *out.fetch;

    // Tested before the general failure case, which would return false and keep the answer out of
    // the cache.
    if (page.error == "cloaked") {
        // A check page stood in front of the land: that is what the shortener shows anyone, so
        // the answer holds for a while.
        out.error = page.error;
        out.final_url = page.final_url.empty() ? out.start_url : page.final_url;
        const std::string landed = reach_host(page.final_host);
        out.final_host = landed.empty() ? out.start_host : landed;
        out.plain = "Hang on. Kiv could not see where " + out.start_host +
                    " goes. The shortener showed a check page, not the real site.";
        return true;
    }
    // The page's own error word comes first, then the reach's, then "fetch_failed", so `error` is
    // not empty on this path.
    if (reach.depth == DEPTH_COULD_NOT_SEE || !page.ok) {
        // A refusal, a time-out or a full fetch budget says nothing lasting about the link.
        out.error = !page.error.empty()    ? page.error
                    : !reach.error.empty() ? reach.error
                                           : std::string("fetch_failed");
        out.plain = failure_line(out.start_host, out.error);
        return false;
    }

    const std::string landed = reach_host(page.final_host);
    out.final_host = landed.empty() ? out.start_host : landed;
    // The fetch may already list the land among its hops, so it is added only when absent.
    if (std::find(out.hops.begin(), out.hops.end(), out.final_host) == out.hops.end())
        out.hops.push_back(out.final_host);
    if (out.hops.size() > SHORT_LINK_HOPS) out.hops.resize(SHORT_LINK_HOPS);
    const trackers::CleanedUrl cleaned = trackers::clean_url(page.final_url);
    // The cleaned text and the number of removed parameters come from one cleaning, so the URL and
    // the count agree.
    out.final_url = cleaned.text;
    out.click_ids = cleaned.removed;
    out.ok = true;
    out.plain = landed_line(out);
    return true;
}

}  // namespace

ShortLinkExpansion expand(std::string_view link, bool force) {
    ShortLinkExpansion out;
    out.start_url = link_url(link);
    out.start_host = reach_host(out.start_url);
    if (out.start_host.empty()) out.start_host = reach_host(link);
    // Until a look says otherwise the link lands where it starts. A link that hides nothing
    // returns with these values, without a fetch or a cache entry.
    out.final_host = out.start_host;
    out.final_url = out.start_url;
    const bool hides = hides_land(link);
    out.shortener = hides || is_shortener(out.start_host);
    if (!hides) return out;

    const std::string key = "short:" + out.start_url;
    // `force` skips only the read. A successful forced look is still stored and replaces the kept
    // answer.
    if (!force) {
        if (std::optional<ShortLinkExpansion> kept = short_link_cache().find(key, now()))
            return std::move(*kept);
    }
    // Checked before `look`, so a practice host is not fetched. The answer is not cached either.
    if (net::is_practice_host(out.start_host)) {
        out.error = "demo_host";
        out.plain = out.start_host + " is Kiv practice. Kiv does not open it.";
        attach(out, name_only(GATE_SHORTENER, out.start_host, out.start_url, "demo_host"));
        return out;
    }
    // The clock is read after the look has ended, so the time spent fetching does not shorten the
    // keeping time.
    if (look(out)) short_link_cache().keep(key, out, now());
    return out;
}

// Stops at the first link that hides its land, even when following it fails. Later links in the
// text are not tried.
std::optional<ShortLinkExpansion> expand_from_text(std::string_view text) {
    for (const std::string& link : urls_in_text(text)) {
        if (hides_land(link)) return expand(link);
    }
    return std::nullopt;
}

std::string destination_host(std::string_view start_host, std::span<const std::string> hops,
                             std::string_view final_host) {
    const std::string start = reach_host(start_host);
    std::vector<std::string> path;
    // Hosts are brought to the same form as `start` and listed once, in order, so the comparisons
    // below are between like names.
    const auto add = [&path](std::string_view host) {
        std::string name = reach_host(host);
        if (!name.empty() && std::find(path.begin(), path.end(), name) == path.end())
            path.push_back(std::move(name));
    };
    for (const std::string& hop : hops) add(hop);
    add(final_host);
    // For a path of start host, a redirect-shaped host and a shop, the first two are passed over
    // and the shop is returned.
    for (const std::string& host : path) {
        if (host != start && !redirect_shaped_host(host)) return host;
    }
    return {};
}

std::string destination_host(const ShortLinkExpansion& expansion) {
    return destination_host(expansion.start_host, expansion.hops, expansion.final_host);
}

}  // namespace kiv::sense
