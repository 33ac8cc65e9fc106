// The hold feed: on demand, one list of what is held now and what happened lately, the pulse
// the tray takes its colour and title from, the scope card and the feed highlights. It owns no
// store and caches nothing; each build reads the pause store, the site alerts, the sensor
// status (off the caller's thread), the event store, the live block feed and the state file.
// Any thread but the engine loop: the event store's reads are waited on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/moment/hold/feed_rows.h"
#include "core/moment/hold/hold_pulse.h"
#include "core/persist/event_store.h"
#include "core/tissue/device_privacy.h"
#include "core/trackers/lists/blocklist_manager.h"
#include "core/trackers/proxy/proxy_server.h"

namespace kiv::trackers {
class DNSResolver;
}  // namespace kiv::trackers

namespace kiv::moment {

inline constexpr int FEED_LIMIT_DEFAULT = 40;
inline constexpr int FEED_LIMIT_MAX = 200;
// The stored events the pulse reads for its 15 minutes: enough for any browsing, and a flood
// only makes the counts a floor (a stored row already stands for its repeats).
inline constexpr int PULSE_WINDOW_ROWS = 1000;
inline constexpr std::size_t HIGHLIGHTS_SERVED = 20;

// A limit as asked for: none, zero or below reads the default, above the maximum the maximum.
int feed_limit(std::optional<std::int64_t> asked);

struct HoldFeed {
    bool ok = true;
    std::string quiet_mode;
    std::int64_t held_this_week = 0;
    std::int64_t vault_held_count = 0;
    std::int64_t pending_count = 0;  // every pending row, also those the limit cut
    std::string assurance;           // the pulse's status line
    HoldPulse pulse;
    Json scope = Json::object();
    std::vector<HoldFeedItem> items;  // pending rows first, then the rest newest first
    Json highlights = Json::array();
    std::string last_feed_line;
    bool fire_drill_done = false;

    Json to_json() const;
};

// What the feed reads beyond the moment engine's own stores. Each may be absent.
struct FeedSources {
    persist::EventStore* store = nullptr;               // none: no event rows, no tracker hosts
    const trackers::BlocklistManager* lists = nullptr;  // none: the lists count as healthy
    const trackers::ProxyServer* proxy = nullptr;       // none: nothing was cleaned
    const trackers::DNSResolver* dns = nullptr;         // none: the scope card counts no slips
    // The sensor status; by default read off the caller's thread with a bounded wait.
    std::function<tissue::DeviceStatus()> sensor_status;
};

// The feed with at most `limit` rows (clamped as feed_limit does). Waits on the event store.
HoldFeed build_feed(const FeedSources& sources, int limit = FEED_LIMIT_DEFAULT);

}  // namespace kiv::moment
