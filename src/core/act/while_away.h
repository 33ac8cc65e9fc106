// The while-away summary and the fixable blocks: what Kiv stopped or held since the person last
// looked, counted by the event store over the whole window, and which recent blocks may be why
// a page is stuck. Both wait for the event store's writer thread: call them from the dashboard's
// threads, never from the engine loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/persist/event_store.h"

namespace kiv::act {

inline constexpr int FIXABLE_READ = 80;             // newest events looked at
inline constexpr double AWAY_MIN_SECONDS = 300;     // 5 minutes
inline constexpr double AWAY_MAX_SECONDS = 604800;  // 7 days
inline constexpr double AWAY_FIRST_SECONDS = 3600;  // the window before any summary was taken

struct FixableBlock {
    std::string domain, category;
    double timestamp = 0;
    std::string type, soft_what, soft_why;
    Json to_json() const;
};

// The newest blocks (no malware or miner), one per host, newest first, at most `limit`; none
// without a store.
std::vector<FixableBlock> recent_blocks_for_fix(persist::EventStore* store, int limit = 12);

struct AwaySummary {
    bool ok = true;
    std::string line;
    std::int64_t trackers_stopped = 0, unsafe_stopped = 0, money_signals = 0;
    std::string top_host;
    std::int64_t window_seconds = 0;
    bool softened = false;
    std::int64_t remaining_seconds = 0;
    Json to_json() const;
};

// Counts since `since` (none: the last summary; never taken: the last hour), the window held to
// 5 minutes .. 7 days, then stores now as the last summary's time.
AwaySummary while_you_were_away(persist::EventStore* store, std::optional<double> since = {});

// Stores now as `last_opened_at` and gives it.
double touch_opened();
double last_opened_at();

}  // namespace kiv::act
