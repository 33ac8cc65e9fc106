/*
 * Turns a list of crossed hosts into two soft signals: how many separate sites the link passed,
 * and whether it ended on a site that does not fit its start. Both reduce hosts through
 * countable_site, which leaves out service hosts, so a detour over a content network does not add
 * to the count. Each result starts in its no-hit form and is filled in only after the tests pass.
 */
#include "core/sense/links/redirect_chain.h"

#include <algorithm>

#include "common/host_name.h"
#include "common/site_apex.h"
#include "common/text.h"
#include "core/sense/brands/clone_names.h"
#include "core/sense/brands/host_knowledge.h"
#include "core/sense/brands/site_guard.h"

namespace kiv::sense {
namespace {

std::string without_chars(std::string_view text, std::string_view drop) {
    std::string out;
    for (const char c : text)
        if (drop.find(c) == std::string_view::npos) out += c;
    return out;
}

// A lookalike of the claimed brand (compared lower case, without blanks) is the brand's own
// kind of answer, not an escape from it.
bool lookalike_of(std::string_view host, std::string_view brand) {
    // `brand` must already be lower case and without blanks, as the hit's brand is brought to that
    // form here.
    const auto hit = check_lookalike(host);
    return hit && without_chars(to_lower_ascii(hit->brand), " ") == brand;
}

}  // namespace

// Gives the registrable name of a host, or empty for one that should not count: no dot, a service
// label in front, or a known content network or tracker.
std::string countable_site(std::string_view host) {
    const std::string name(strip_www(normalize_host(host)));
    if (name.find('.') == std::string::npos) return {};
    const std::string_view first = std::string_view(name).substr(0, name.find('.'));
    if (sense::clone_names::is_infrastructure_label(first)) return {};
    const auto knowledge = host_knowledge();
    if (knowledge->cdn(name) || knowledge->tracker(name)) return {};
    return site_apex(name);
}

std::vector<std::string> distinct_apexes(std::span<const std::string> hops) {
    std::vector<std::string> sites;
    for (const std::string& hop : hops) {
        std::string site = countable_site(hop);
        // Keeps the order of first appearance; a site that is left and entered again counts once.
        if (!site.empty() && std::find(sites.begin(), sites.end(), site) == sites.end())
            sites.push_back(std::move(site));
    }
    return sites;
}

RedirectChainResult chain_depth(std::span<const std::string> hops, std::string_view error,
                                bool too_many_hops) {
    RedirectChainResult out;
    out.apexes = distinct_apexes(hops);
    out.depth = static_cast<int>(out.apexes.size());
    out.too_many_hops = too_many_hops || error == "too_many_hops";
    out.hits = out.depth >= CHAIN_DEPTH_THRESHOLD || out.too_many_hops;
    if (!out.hits) return out;
    // A chain cut off at the hop limit may show few sites, so the signal reports at least the
    // threshold, while out.depth keeps the real count.
    const int reported = out.too_many_hops ? std::max(out.depth, CHAIN_DEPTH_THRESHOLD) : out.depth;
    out.signal = "redirect_chain:" + std::to_string(reported);
    out.score_delta = SCORE_DELTA;
    out.rail_points = REDIRECT_CHAIN_RAIL_POINTS;
    out.soft_line = SOFT_LINE;
    out.plain = SOFT_LINE;
    return out;
}

RedirectEscapeResult redirect_escape(std::string_view start_host, std::string_view final_host,
                                     std::string_view claimed_brand,
                                     std::span<const std::string> hops) {
    // A service label hides a hop from the chain count, never the two ends of the link.
    const auto site_of = [](std::string_view host) {
        std::string site = countable_site(host);
        // An end that countable_site leaves empty still gets its registrable name, so a link
        // landing on a service host can be compared.
        return site.empty() ? site_apex(to_lower_ascii(host)) : site;
    };
    RedirectEscapeResult out;
    out.start = site_of(start_host);
    out.final = site_of(final_host);
    // An unreadable end, or both ends on one site, proves no escape.
    if (out.start.empty() || out.final.empty() || out.start == out.final) return out;

    const std::string brand = without_chars(to_lower_ascii(trim(claimed_brand)), " ");
    if (!brand.empty()) {
        // Dots and hyphens are removed so that a split name still matches: "my-bank.example"
        // becomes "mybankexample", which holds "mybank".
        if (without_chars(out.final, ".-").find(brand) != std::string::npos) return out;
        // The full final host is asked about, not its registrable name, so a subdomain can count
        // too.
        if (lookalike_of(final_host, brand)) return out;
    } else if (distinct_apexes(hops).size() < 2) {
        // One site in the hops is an ordinary move unless the start itself is a brand or a
        // lookalike of one.
        if (!check_lookalike(start_host) && !is_safe_tail(start_host)) return out;
    }
    out.hits = true;
    out.signal = "redirect_escape:" + out.start + "->" + out.final;
    out.score_delta = ESCAPE_DELTA;
    out.soft_line = ESCAPE_SOFT;
    out.plain = ESCAPE_SOFT;
    return out;
}

}  // namespace kiv::sense
