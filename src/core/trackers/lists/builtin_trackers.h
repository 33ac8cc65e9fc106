// Tracker hosts that Kiv knows without any list: seeded into the tracker set before the first
// load, and the fall-back of the compact host set. Constant tables; any thread.
#pragma once

#include <array>
#include <string_view>

namespace kiv::trackers {

// Ad exchanges and networks, tag managers and platform ad services, analytics, session
// recording and customer-data services, fingerprinting and bot-defence services, and an
// operating-system maker's telemetry and error-report endpoints.
extern const std::array<std::string_view, 142> BUILTIN_TRACKER_HOSTS;

// The host (trimmed, any case, end dots dropped) is a built-in tracker host or lies under one.
bool is_builtin_tracker(std::string_view host);

// The last resort when every tracker source came back empty and no earlier set exists.
inline constexpr std::array<std::string_view, 5> SEED_TRACKERS = {
    "facebook.net",          "doubleclick.net",       "google-analytics.com",
    "googlesyndication.com", "scorecardresearch.com",
};

}  // namespace kiv::trackers
