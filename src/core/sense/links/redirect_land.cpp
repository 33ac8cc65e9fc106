/*
 * Finds the other site a link names in its own query, working on the text alone. The link is made
 * absolute and read, its query is split into decoded values grouped by name, and each value under
 * a redirect key is turned into a URL whose host is compared with the start site. The first host
 * on another site is the answer, and an unreadable link or a query without such a host gives an
 * empty string.
 */
#include "core/sense/links/redirect_land.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/form_coding.h"
#include "common/site_apex.h"
#include "common/text.h"
#include "core/net/fetch_url.h"
#include "core/sense/site/site_reach.h"

namespace kiv::sense {
namespace {

using Parameters = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Decoded parameters with a value, grouped by name in the order the names first occur.
Parameters query_parameters(std::string_view url) {
    Parameters out;
    const std::size_t mark = url.find('?');
    if (mark == std::string_view::npos) return out;
    std::string_view query = url.substr(mark + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        // The query moves past this part before either `continue` below can run, so a skipped part
        // cannot stall the loop. The last part leaves it empty.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const std::size_t eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        std::string value = form_decode(part.substr(eq + 1));
        if (value.empty()) continue;
        std::string name = form_decode(part.substr(0, eq));
        // A linear search keeps first-met order: "next=a&url=b&next=c" gives next {a, c}, then url
        // {b}. A sorted map would change which target is found first.
        auto group = std::find_if(out.begin(), out.end(),
                                  [&](const auto& entry) { return entry.first == name; });
        if (group == out.end()) group = out.insert(out.end(), {std::move(name), {}});
        group->second.push_back(std::move(value));
    }
    return out;
}

bool is_redirect_key(std::string_view name) {
    const std::string lower = to_lower_ascii(name);
    return std::find(REDIRECT_KEYS.begin(), REDIRECT_KEYS.end(), lower) != REDIRECT_KEYS.end();
}

// The value as an absolute URL, or empty when it does not read as one.
std::string target_url(std::string_view raw) {
    std::string value = trim(percent_decode(raw));
    if (value.empty()) return {};
    if (value.starts_with("//")) return "https:" + value;
    if (value.find("://") != std::string::npos) return value;
    if (value.find('.') == std::string::npos || value.find(' ') != std::string::npos) return {};
    return "https://" + value;
}

}  // namespace

std::string open_redirect_land(std::string_view link, std::string_view start_host) {
    const std::string_view trimmed = trim_view(link);
    if (trimmed.empty()) return {};
    const std::string absolute = trimmed.find("://") == std::string_view::npos
                                     ? "https://" + std::string(trimmed)
                                     : std::string(trimmed);
    const net::FetchUrl read = net::read_fetch_url(absolute);
    if (!read.error.empty()) return {};

    std::string start = sense::reach_host(start_host);
    if (start.empty()) start = sense::reach_host(read.url);
    const std::string start_site = site_apex(start);

    for (const auto& [name, values] : query_parameters(read.url)) {
        if (!is_redirect_key(name)) continue;
        for (const std::string& value : values) {
            const std::string url = target_url(value);
            if (url.empty()) continue;
            std::string host = sense::reach_host(url);
            // Sites are compared, so a move between two hosts of one site is passed over, but the
            // full host is returned.
            if (!host.empty() && site_apex(host) != start_site) return host;
        }
    }
    return {};
}

}  // namespace kiv::sense
