// Ease: hosts the person lets load for a while, and hosts never to be starved. Any thread.
// Not built yet: Ease, brought by the act subsystem. Meanwhile no host is eased.
#pragma once

#include <string_view>

namespace kiv::act {

// The host is on the person's never-starve list.
bool is_never_starved(std::string_view host);

// The host or one of its parents has a live Ease window.
bool has_live_ease(std::string_view host);

// Never starved, under a live Ease window, or with an eased name under it.
bool is_host_eased(std::string_view host);

}  // namespace kiv::act
