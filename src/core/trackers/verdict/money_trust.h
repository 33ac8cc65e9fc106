// The money pause's memory of trust: the short cool allowance a host earns when the person
// vouched for it (in memory only, gone at restart), the money hosts the person trusted (the
// state file's `trusted_money_hosts`), and the habit tails whose signs the Moment Score
// dampens. Any thread: the allowances sit behind one mutex held only for the map itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::trackers {

// The standard cool allowance; none is shorter than COOL_ALLOW_LEAST_SECONDS.
inline constexpr double COOL_ALLOW_SECONDS = 900;
inline constexpr double COOL_ALLOW_LEAST_SECONDS = 60;
// Learned trusted money hosts kept, newest first.
inline constexpr std::size_t TRUSTED_MONEY_HOSTS_KEEP = 80;

// Lets a dotted host through for the larger of 60 s and `seconds` from now, replacing any
// earlier allowance; false (nothing granted) for an empty or dotless host.
bool grant_cool_allow(std::string_view host, double seconds = COOL_ALLOW_SECONDS);

// Ends the allowance of the host and of its www twin; true when one of them was live.
bool end_cool_allow(std::string_view host);

// The host or its www twin holds an allowance that ends later than now. Drops every ended
// allowance on the way.
bool is_cool_allowed(std::string_view host);

// Puts the host first among the learned trusted money hosts (80 kept) and saves the state;
// true also when it was there already, false for an empty or dotless host.
bool trust_money_host(std::string_view host);

// The learned trusted money hosts in normal form, newest first; entries that are no text or
// empty are skipped, and a list that is no list reads as empty.
std::vector<std::string> trusted_money_hosts();

// The host lies under one of HABIT_DAMPEN_TAILS; always false when trusted lists are off.
bool habit_dampen_host(std::string_view host);

}  // namespace kiv::trackers
