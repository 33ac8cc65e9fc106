// The sensor cover of a Kiv Check: while the person is in a risky money or remote-access moment
// on a site, its camera, microphone and location are covered with one call and one toast. Any
// thread: it saves the cover and hands its apply on; keeps no state of its own.
#pragma once

#include <string_view>

#include "common/json.h"

namespace kiv::tissue {

// The switch `hide_sensors_on_check`: on unless the state file says false.
bool hide_sensors_on_check_enabled();

// When the switch is on, covers the host's three sensors (the browsers are written on the covers'
// thread) and tells the person: `ok`, `host` and the fields of the site hide's result; `ok` false
// with `skipped` for no host or the switch off, with the list's `error` when it refused the host.
Json soft_hide_for_check(std::string_view host);

}  // namespace kiv::tissue
