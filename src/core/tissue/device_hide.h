// Per-site sensor hides: the device side's host form, the stored hide rows and the match of a
// site against a listed host. Pure helpers and state reads; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::tissue {

// Lower case, trimmed, trailing dots dropped, the host taken out of a URL, port and path cut,
// one leading "www" label dropped.
std::string normalize_host(std::string_view text);

// True when the site, both normalised, equals the listed host or lies under it.
bool hosts_match(std::string_view site, std::string_view listed);

// One site's hidden sensors, as the person's site-hide list stores it.
struct SiteHide {
    std::string host;
    bool camera = false;
    bool mic = false;
    bool location = false;
    std::int64_t added_at = 0;  // whole Unix seconds of the first add
};

// Not built yet: the stored site-hide list, brought by the tissue subsystem.
std::vector<SiteHide> list_hides();

}  // namespace kiv::tissue
