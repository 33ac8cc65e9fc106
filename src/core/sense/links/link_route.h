// What the site guard asks of the sense side's link routes: whether a host is shaped like a
// redirect (a link shortener or a go-link), and the expansion of the first short link in a copied
// text, as the deception hit carries it. Any thread; an expansion blocks (workers only).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::sense {

// One followed short link.
struct FollowedShortLink {
    bool ok = false;
    std::string shortener;
    std::string start_host;  // the short link's own host
    std::string start_url;
    std::string final_host;
    std::string final_url;
    std::vector<std::string> hops;  // at most 8
    std::string error;              // empty when it was followed
    // Where the link lands: the first hop or final host that is not the start host and not
    // redirect-shaped; empty when there is none.
    std::string destination;

    Json to_json() const;
};

// The expansion of the first short-looking link at the start of the text, through the guarded
// public fetch; none when the text holds no short link.
std::optional<FollowedShortLink> expand_short_link(std::string_view text);

// The expansion of one short link, through the guarded public fetch; a failure is its error
// word.
FollowedShortLink follow_short_link(std::string_view link);

}  // namespace kiv::sense
