// Site health: how demanding one site the person names is likely to be on a small PC and on
// their privacy (permission asks, trackers and ad clutter, weight against a video tab, a busy
// page), from one guarded look at its public page, the site's own recent blocks, the sensor
// status and, when one is given, a remote grade. Reports are kept 300 s per host in a bounded
// cache. Any thread; `assess` blocks on the page look, so call it from a worker, never the
// engine loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/persist/event_store.h"
#include "core/sense/site/site_reach.h"
#include "core/tissue/device_privacy.h"

namespace kiv::sense {

inline constexpr double SITE_HEALTH_TTL_SECONDS = 300.0;
inline constexpr std::size_t SITE_HEALTH_CACHE_ROWS = 256;

// Whole host names of software download portals, heavy whatever their page shows.
bool is_heavy_shell(std::string_view host);

// The bare lower-case host of what the person typed (a URL's host, no "www.", no trailing dots),
// checked as a host name and brought to its ASCII form; none when it is not a site.
std::optional<std::string> site_health_host(std::string_view typed);

struct SiteHealthSources {
    std::vector<persist::EventRow> events;       // the newest stored events
    std::optional<tissue::DeviceStatus> sensor;  // none: no sensor read
    // The page look; none: the guarded public fetch.
    std::function<ReachRecord(std::string_view url)> look;
    // The remote grade of an https://host address ({score, grade, perf_ms}); none: no grade
    // service is configured, and none is asked.
    std::function<std::optional<Json>(std::string_view address)> grade;
};

// The report, keys in the order the pages read; for a name that is not a site {ok: false,
// error}. A report is answered from the cache for 300 s, its time included.
Json assess(std::string_view domain, const SiteHealthSources& sources);

}  // namespace kiv::sense
