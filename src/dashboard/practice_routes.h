// "Try a fake link": POST /api/try-a-fake-link starts practice for the query's `kind` (the next
// pack of the rotation without one) and answers the practice pause, or the ticket pack's walk
// record. The fire-drill route of the hold family starts practice the same way. Handlers run on
// the API server's threads; opening a pause writes the state file there.
#pragma once

#include <optional>
#include <string_view>

#include "common/json.h"
#include "dashboard/api_route.h"

namespace kiv::dashboard {

inline constexpr std::string_view PRACTICE_FAILED = "Could not start practice";
inline constexpr std::string_view PRACTICE_MESSAGE = "This is only practice. Kiv Check will open.";

// The practice record for `kind`: a pause of the pack (one still open is given again, so taps
// never pile up cards), or the ticket pack's walk record; none when no pause opened.
std::optional<Json> try_fake_link(std::string_view kind);

void add_practice_routes(RouteTable& table);

}  // namespace kiv::dashboard
