// Lookalikes and clones: does a site's name imitate a listed brand or a site this PC uses, and
// does its page claim a brand that the landing host is not. Name and text analysis only: no
// look-up, no fetch. Any thread; the sites this PC uses are read from the state file per call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sense/brands/deception_hit.h"

namespace kiv::sense {

// What the caller saw of the page. `reach_depth` is the site reach's depth word (name,
// public_page or could_not_see); `final_host` the host where the page landed, when known.
struct PageSeen {
    std::string_view title;
    std::string_view body;
    std::string_view reach_depth;
    std::string_view final_host;
};

// A hit of these looks has kind "lookalike" (a name like a listed brand) or "clone"; clone_kind
// "listed", "this_pc", "kit" or "claim"; signal W1; strength "strong", or "medium" for a
// two-letter typo of a listed brand; backed set; the brand's display name and the brand or site
// imitated where there is one.

// The name test, first hit wins: a known brand root, a listed brand (exact, de-leeted, bait
// after it, a dash part, a typo), a site this PC uses, then a copy-kit shape. None for a host
// without a dot, a public suffix, a trusted brand tail or an infrastructure name.
std::optional<DeceptionHit> look_name(std::string_view host);

// The page claim test: a sign-in, money or pressure page whose title, site name or first heading
// claims a brand that the landing host is not. None for a brand tail, a page Kiv could not see
// or an empty page.
std::optional<DeceptionHit> look_page(std::string_view host, const PageSeen& page);

// The first brand or site of this PC that the fields claim, or empty.
std::string brand_in_page(const std::vector<std::string_view>& fields);

// The name has the shape of a fake sign-in kit: bait words, money words, a dash, a cheap
// top-level domain or an over-long first label, in telling combinations.
bool kit_look(std::string_view host);

}  // namespace kiv::sense
