// Per-site sensor hides: the device side's host form, the stored hide rows and the match of a
// site against a listed host. Pure helpers and state reads; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::tissue {

// The site a hide is kept under, from any text a person or page gives for it: lower case,
// trimmed, trailing dots dropped, the host taken out of a URL, port and path cut, one leading
// "www" label dropped. Looser than the network's host form, which knows no URLs or "www".
std::string device_site_key(std::string_view text);

// True when the site equals the listed host or lies under it, both as `device_site_key`.
bool hosts_match(std::string_view site, std::string_view listed);

// One site's hidden sensors, as the person's site-hide list stores it.
struct SiteHide {
    std::string host;
    bool camera = false;
    bool mic = false;
    bool location = false;
    std::int64_t added_at = 0;  // whole Unix seconds of the first add
};

// What a hide call did. `skipped` with its `reason` (no_host, pref_off, known_call, eased,
// not_owned) when it chose to do nothing; `ok` false without `skipped` is a failure, told in
// `error`.
struct HideResult {
    bool ok = false;
    bool skipped = false;
    std::string reason;
    std::string error;
    bool owned = false;  // the device side put the hide there itself
    bool hard_deny = false;
    bool critical = false;
};

// Not built yet: the stored site-hide list, brought by the tissue subsystem.
std::vector<SiteHide> list_hides();

// Drops the site's hide row and applies the cover again; errors "Unknown site" and "Site not on
// your hide list".
// Not built yet: the stored site-hide list; meanwhile nothing is removed and it fails.
HideResult remove_hide(std::string_view host);

}  // namespace kiv::tissue
