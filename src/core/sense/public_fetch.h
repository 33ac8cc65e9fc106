// Host tests shared by every part that could reach a host: practice and demo hosts, which
// nothing of Kiv ever opens or resolves upstream, and the browser-like User-Agent that Kiv's
// own downloads send. Pure; any thread.
#pragma once

#include <string_view>

namespace kiv::sense {

// The User-Agent of the first browser header set.
inline constexpr std::string_view BROWSER_UA =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/151.0.0.0 Safari/537.36";

// A host ending in ".invalid", ".localhost" or ".demo", or whose last label is "kiv" and which
// has a "demo" or "practice" label. Compared lower-case, trimmed, without trailing dots; an
// empty host is not one.
bool is_practice_host(std::string_view host);

// The same test under the name the page looks use.
inline bool is_demo_host(std::string_view host) { return is_practice_host(host); }

}  // namespace kiv::sense
