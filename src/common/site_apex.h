// The registrable name of a site: what Ease opens a window for beside the host, and what a
// redirect chain counts as one site. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

// Lower case, trimmed, end dots removed and one leading "www." label dropped; then the name's
// registrable name from the Public Suffix List, private suffixes included, so "a.x.github.io"
// gives "x.github.io" and "shop.example.co.jp" gives "example.co.jp". A name the list cannot
// reduce (one label, a public suffix itself) comes back in that first form, unchanged.
std::string site_apex(std::string_view host);

}  // namespace kiv
