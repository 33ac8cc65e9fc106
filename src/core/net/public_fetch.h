// Host tests shared by every part that could reach a host: practice and demo hosts, which
// nothing of Kiv ever opens or resolves upstream, and the browser header sets that Kiv's own
// requests send (the User-Agent alone on downloads, a whole set on page looks). Pure apart from
// the random choice of a set; any thread.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace kiv::net {

// The User-Agent of the first browser header set.
inline constexpr std::string_view BROWSER_UA =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/151.0.0.0 Safari/537.36";

struct HeaderField {
    std::string_view name;
    std::string_view value;
};

// Three desktop browsers' headers for opening a page in a new tab (Chrome, Edge, Firefox), in
// the order they are sent. Sec-Fetch-Site reads "none" here: a later hop sends "cross-site".
extern const std::array<std::vector<HeaderField>, 3> REQUEST_PATTERNS;

// A copy of one of the sets, chosen at random with equal chances.
std::vector<HeaderField> request_headers();

// A host ending in ".invalid", ".localhost" or ".demo", or whose last label is "kiv" and which
// has a "demo" or "practice" label. Compared lower-case, trimmed, without trailing dots; an
// empty host is not one.
bool is_practice_host(std::string_view host);

// The same test under the name the page looks use.
inline bool is_demo_host(std::string_view host) { return is_practice_host(host); }

}  // namespace kiv::net
