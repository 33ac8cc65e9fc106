// Per-site sensor hides: the device side's host form, the stored hide rows and the match of a
// site against a listed host. Pure helpers and state reads; any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::tissue {

// Lower case, trimmed, trailing dots dropped, the host taken out of a URL, port and path cut,
// one leading "www" label dropped.
std::string normalize_host(std::string_view text);

// True when the site, both normalised, equals the listed host or lies under it.
bool hosts_match(std::string_view site, std::string_view listed);

// The stored SiteHide rows {host, camera, mic, location, added_at} (a list). Until the tissue
// subsystem builds the hides, none.
Json list_hides();

}  // namespace kiv::tissue
