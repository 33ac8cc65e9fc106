/*
 * Pulls a link out of pasted text and a host out of a link, each as a best effort that answers
 * empty instead of failing. The finder tries a few pattern matches and takes the first whose host
 * can be read, then falls back to the first word.
 */
#include "core/sense/links/link_text.h"

#include <re2/re2.h>

#include "common/text.h"
#include "core/net/fetch_url.h"
#include "core/sense/brands/site_guard.h"

namespace kiv::sense {
namespace {

constexpr std::size_t LINKS_LOOKED_AT = 3;
constexpr std::string_view TRAILING_MARKS = ".,;:!?)]}>'\"";

}  // namespace

std::optional<std::string> url_from_text(std::string_view text) {
    static const RE2 link("(?i)(https?)://([^\\s/?#]+)(\\S*)");
    const std::string trimmed = trim(text);
    if (trimmed.empty()) return std::nullopt;

    const std::string sample = utf8_prefix(trimmed, PASTED_SCAN_CHARACTERS);
    re2::StringPiece rest(sample);
    std::string scheme, host_part, tail;
    for (std::size_t seen = 0;
         seen < LINKS_LOOKED_AT && RE2::FindAndConsume(&rest, link, &scheme, &host_part, &tail);
         ++seen) {
        // An unreadable host does not end the search; the next match is tried.
        if (host_from_url_match(host_part).empty()) continue;
        // The path and query stay: the deceptive part of a link is often there.
        std::string found = to_lower_ascii(scheme) + "://" + host_part + tail;
        // Stops with one character left after "://": for "https" that is a length of 9.
        while (found.size() > scheme.size() + 4 &&
               TRAILING_MARKS.find(found.back()) != std::string_view::npos)
            found.pop_back();
        return found;
    }

    if (to_lower_ascii(trimmed).find("://") == std::string::npos) return std::nullopt;
    return trimmed.substr(0, trimmed.find_first_of(" \t\r\n\f\v"));
}

std::string link_host(std::string_view link) {
    const std::string trimmed = trim(link);
    if (trimmed.empty()) return {};
    const std::string url =
        trimmed.find("://") == std::string::npos ? "https://" + trimmed : trimmed;
    const net::FetchUrl read = net::read_fetch_url(url);
    return read.error.empty() ? read.host : std::string();
}

}  // namespace kiv::sense
