// The money pause's memory of trust: the short cool allowance a host earns when the person
// vouched for it, the money hosts the person trusted, and the habit tails whose signs the
// Moment Score dampens. Any thread.
// Not built yet: the money host lists and gates, brought by the moment subsystem. Meanwhile no
// host is cool-allowed, trusted or a habit host, and nothing is granted.
#pragma once

#include <string_view>

namespace kiv::moment {

// The standard cool allowance; none is shorter than 60 s.
inline constexpr double COOL_ALLOW_SECONDS = 900;

// Lets a dotted host through for the larger of 60 s and `seconds`; false when nothing was
// granted.
bool grant_cool_allow(std::string_view host, double seconds = COOL_ALLOW_SECONDS);

// The host or its www twin holds a live cool allowance.
bool is_cool_allowed(std::string_view host);

// Puts the host first among the learned trusted money hosts; false when nothing was kept.
bool trust_money_host(std::string_view host);

// The host lies under one of the habit tails.
bool habit_dampen_host(std::string_view host);

}  // namespace kiv::moment
