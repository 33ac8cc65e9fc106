// Hosts that must never be blocked or judged: the operating system's own update, sign-in and
// security services, the identity providers' sign-in hosts, health and government sites and
// trusted money hosts; and when the connection scan passes over a program's connection. Constant
// tables and the person's choices; any thread.
#pragma once

#include <array>
#include <string_view>

#include "core/tissue/device_app_hide.h"

#include "core/trackers/verdict/never_block.h"

namespace kiv::sense {

using trackers::never_block;

// Government and the UK's health service and government, each the domain itself or a name
// under it.
inline constexpr std::array<std::string_view, 3> HEALTH_OR_GOV_TAILS = {"gov", "nhs.uk", "gov.uk"};

bool is_health_or_gov(std::string_view host);

// Never blocked, a trusted money host (or a name under one), or health and government.
bool is_sensitive(std::string_view host);

// Whether an app's cover lets the scan pass over its connection to a host of this category:
// "allow" every one, "scams" trackers and ads, "trackers" all the rest.
bool reach_passes_over(tissue::AppReach reach, std::string_view category);

// The connection scan lists and reports nothing for this connection: never for malware or a
// miner; otherwise when the app's cover reaches past it, or the host is sensitive, eased by the
// person or holds a "Go on" allowance.
bool feeder_walk_on(std::string_view process, std::string_view host, std::string_view category);

}  // namespace kiv::sense
