// The well-known sites: one fixed line about each, for the site brief, and the brand roots the
// lookalike check reads. Constant data; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv::sense {

struct KnownSite {
    std::string_view host;  // the site's registrable name (one row is a host under one)
    std::string_view line;  // the site's name, " — ", what it offers, a full stop
};

// The 31 rows in their fixed order.
std::span<const KnownSite> known_about();

// Trimmed, lower case, trailing dots and one leading "www." removed; the host part when the text
// is an address holding "://".
std::string summary_host(std::string_view text);

// The line of the known site for the host (any form): a row whose key equals the host, else the
// first row in table order that the host lies under. Exact keys go first so that a host with a
// row of its own (the meeting host under Google's domain) is not taken by its parent's row.
std::optional<std::string_view> known_about_line(std::string_view host);

}  // namespace kiv::sense
