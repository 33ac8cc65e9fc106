// Whether a page claims reviews or five-star ratings in its own HTML. A page that vouches for
// itself that way fails the page-face integrity test rather than reassuring. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv::sense {

// The review fact of a page. All defaults: no claim.
struct Reviews {
    bool seen = false;
    std::string stars;  // "claimed" when the page claims reviews or stars
    bool integrity_fail = false;

    bool operator==(const Reviews&) const = default;
};

// The review fact of the page's HTML; the host is not read.
Reviews look(std::string_view host, std::string_view html);

}  // namespace kiv::sense
