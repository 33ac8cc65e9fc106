/*
 * Repacks the result of the short-link look into the flat record the site guard carries. Both
 * entry points go through moment_form and differ in their input: one searches a text and may find
 * nothing, the other takes a link and gives a record every time.
 */
#include "core/sense/links/link_route.h"

#include "core/sense/links/link_shape.h"
#include "core/sense/links/short_links.h"

namespace kiv::sense {

Json FollowedShortLink::to_json() const {
    Json out = {{"ok", ok},
                {"shortener", shortener},
                {"start_host", start_host},
                {"start_url", start_url},
                {"final_host", final_host},
                {"final_url", final_url},
                {"hops", hops},
                {"destination", destination}};
    // The key is left out when there is no error, so a reader must test for it.
    if (!error.empty()) out["error"] = error;
    return out;
}

namespace {

FollowedShortLink moment_form(const ShortLinkExpansion& followed) {
    // The expansion's shortener is a flag; here it becomes the start host's name, or empty when
    // the flag is off.
    return FollowedShortLink{
        .ok = followed.ok,
        .shortener = followed.shortener ? followed.start_host : std::string(),
        .start_host = followed.start_host,
        .start_url = followed.start_url,
        .final_host = followed.final_host,
        .final_url = followed.final_url,
        .hops = followed.hops,
        .error = followed.error,
        .destination = sense::destination_host(followed),
    };
}

}  // namespace

std::optional<FollowedShortLink> expand_short_link(std::string_view text) {
    const std::optional<ShortLinkExpansion> followed = sense::expand_from_text(text);
    if (!followed) return std::nullopt;
    return moment_form(*followed);
}

FollowedShortLink follow_short_link(std::string_view link) {
    return moment_form(sense::expand(link));
}

}  // namespace kiv::sense
