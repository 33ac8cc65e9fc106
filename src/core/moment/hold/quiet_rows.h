// The quiet rows of the hold pulse: the named trackers that were cut lately, one per host, from
// the live block feed, the stored block events and the day's tracker hosts, in that order.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/persist/event_store.h"
#include "core/trackers/feed/live_feed.h"

namespace kiv::moment {

inline constexpr std::size_t QUIET_ROWS_MAX = 8;

struct QuietRow {
    std::string domain;  // lower case, trimmed, no trailing dot
    std::string who;     // the owner's label; empty when no owner is known
    std::int64_t hits = 1;
    std::optional<double> at;  // served as null when unknown
    std::string line;
    std::string category = "tracker";

    Json to_json() const;
};

// At most QUIET_ROWS_MAX rows. Stored events count only when they are tracker or ad blocks;
// tracker hosts only when they had hits.
std::vector<QuietRow> named_quiet_rows(std::span<const persist::EventRow> events,
                                       std::span<const trackers::LiveCutItem> live,
                                       std::span<const persist::TrackerHost> hosts);

}  // namespace kiv::moment
