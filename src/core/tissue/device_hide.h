// Per-site sensor hides: the device side's host form, the stored hide rows and the match of a
// site against a listed host. Pure helpers and state reads; any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::tissue {

// The site a hide is kept under, from any text a person or page gives for it: lower case,
// trimmed, trailing dots dropped, the host taken out of a URL, port and path cut, one leading
// "www" label dropped. Looser than the network's host form, which knows no URLs or "www".
std::string device_site_key(std::string_view text);

// True when the site equals the listed host or lies under it, both as `device_site_key`.
bool hosts_match(std::string_view site, std::string_view listed);

// The stored SiteHide rows {host, camera, mic, location, added_at} (a list). Until the tissue
// subsystem builds the hides, none.
Json list_hides();

}  // namespace kiv::tissue
