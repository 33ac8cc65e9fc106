// The sensor decision for a site or for the PC, and the hides that act on it, as the body
// record asks for them. Any thread. Until the tissue subsystem builds them, every decision is
// empty (the caller's calm default) and no hide is made.
#pragma once

#include <string_view>

#include "common/json.h"

namespace kiv::tissue {

// A CameraNeedCall: decision, needed, backed, fact, known_call, stacked, host, kicker, line,
// fact_line. An empty object when nothing is known.
using CameraNeedCall = Json;

CameraNeedCall site_wants_camera(std::string_view host, const Json& in_use, bool allow_look);
CameraNeedCall pc_camera_need(const Json& status, const Json& hides);
bool is_known_call_host(std::string_view host);
// Hides the site's camera, microphone and location; a record with `ok`.
Json soft_hide_for_need(std::string_view host);
// Puts a "hid" highlight for the host first in the feed.
void note_feed_hide(std::string_view host);

}  // namespace kiv::tissue
