// "Go on" allowances: the 8 hours a person grants a host by answering a Kiv Check with "Go on".
// While one lasts, the block verdict lets the host through and the moment intake treats it as
// allowed. Kept in the state key `session_go_on` (host and its www twin to the Unix time it
// lasts until), so it survives a restart. Any thread; grants go through the state file's locked
// update of that one key, so grants made at the same time all survive.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kiv::trackers::session_allow {

inline constexpr double SESSION_SECONDS = 28800;
inline constexpr double LEAST_SECONDS = 60;

// Allows the host and its www twin for the larger of 60 s and `seconds`, and grants a cool
// allowance as long. False for an empty or dotless host, which gets nothing.
bool grant(std::string_view host, double seconds = SESSION_SECONDS);

// The host or its www twin holds a live go-on allowance, or the host a live cool allowance.
bool is_allowed(std::string_view host);

// Ends the go-on allowance of the host and its www twin and their cool allowance, so the block
// verdict applies again; true when any of them was live.
bool end(std::string_view host);

// Every stored name with a live allowance, to the time it lasts until.
std::map<std::string, double> snapshot();

}  // namespace kiv::trackers::session_allow
