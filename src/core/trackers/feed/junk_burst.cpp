#include "core/trackers/feed/junk_burst.h"

#include <deque>
#include <list>
#include <mutex>
#include <unordered_map>

#include "common/clock.h"
#include "common/host_name.h"
#include "common/json.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/check/kiv_voice.h"
#include "core/moment/hold_engine.h"
#include "core/moment/moment_score.h"
#include "core/persist/app_state.h"

namespace kiv::trackers {
namespace {

struct Junk {
    std::mutex mutex;
    struct Host {
        std::deque<double> hits;
        double noticed = 0;
        std::list<std::string>::iterator age;
    };
    std::unordered_map<std::string, Host> hosts;
    std::list<std::string> by_age;  // least recently hit first
};
Junk& junk() {
    static Junk instance;
    return instance;
}

void prune(std::deque<double>& hits, double t) {
    while (!hits.empty() && t - hits.front() > JUNK_WINDOW_SECONDS) hits.pop_front();
}

// The hit count when this hit makes a burst to notice, else none.
std::optional<int> count_hit(const std::string& host, double t) {
    std::lock_guard lock(junk().mutex);
    auto& hosts = junk().hosts;
    auto& by_age = junk().by_age;
    auto it = hosts.find(host);
    if (it == hosts.end()) {
        by_age.push_back(host);
        it = hosts.emplace(host, Junk::Host{{}, 0, std::prev(by_age.end())}).first;
        while (hosts.size() > JUNK_HOSTS_KEEP) {
            hosts.erase(by_age.front());
            by_age.pop_front();
        }
    } else {
        by_age.splice(by_age.end(), by_age, it->second.age);
    }
    auto& entry = it->second;
    prune(entry.hits, t);
    entry.hits.push_back(t);
    const int count = static_cast<int>(entry.hits.size());
    if (count < JUNK_BURST_HITS) return std::nullopt;
    if (entry.noticed > 0 && t - entry.noticed < JUNK_NOTICE_GAP_SECONDS) return std::nullopt;
    entry.noticed = t;
    return count;
}

void write_feed_row(const JunkBurst& burst, double t) {
    const std::string mode = moment::get_quiet_mode();
    Json row = {{"line", burst.plain},  {"surface", "quiet"},    {"outcome", "quiet"},
                {"domain", burst.host}, {"category", "tracker"}, {"at", t}};
    if (!burst.cloaked_as.empty()) row["cloaked_as"] = burst.cloaked_as;
    persist::update_state([&](const Json& document) {
        const Json* stored = find_member(document, "feed_highlights");
        Json rows = stored != nullptr && stored->is_array() ? *stored : Json::array();
        rows.insert(rows.begin(), row);
        if (rows.size() > FEED_HIGHLIGHTS_KEEP)
            rows.erase(rows.begin() + FEED_HIGHLIGHTS_KEEP, rows.end());
        Json updates = {{"feed_highlights", std::move(rows)}};
        if (mode != "soft") updates["last_feed_line"] = burst.plain;
        return updates;
    });
}

void signal_moment(const JunkBurst& burst) {
    if (!burst.cloaked_as.empty())
        moment::record_signal("trap", burst.host, "cname_hide", "trap");
    else if (moment::rush_stack_active())
        moment::record_signal("phone_home", burst.host, "junk_burst", "phone_home");
}

}  // namespace

std::optional<JunkBurst> note_junk(std::string_view raw_host, std::string_view category,
                                   std::string_view cloaked_as) {
    const std::string cat = to_lower_ascii(category);
    if (cat != "tracker" && cat != "ad" && cat != "ads") return std::nullopt;
    const std::string host = normalize_host(raw_host);
    if (host.empty() || host.find('.') == std::string::npos) return std::nullopt;
    const double t = now();
    const auto count = count_hit(host, t);
    if (!count) return std::nullopt;

    JunkBurst burst{host, *count, {}, normalize_host(cloaked_as)};
    if (burst.cloaked_as == host) burst.cloaked_as.clear();
    burst.plain = burst.cloaked_as.empty() ? check::junk_burst_line(host, burst.count)
                                           : check::junk_cloak_line(host, burst.cloaked_as);
    try {
        write_feed_row(burst, t);
    } catch (const std::exception& e) {
        kiv::log::get("junk_burst")->debug("feed row not written: {}", e.what());
    }
    try {
        signal_moment(burst);
    } catch (const std::exception& e) {
        kiv::log::get("junk_burst")->debug("moment signal not recorded: {}", e.what());
    }
    return burst;
}

int burst_count(std::string_view raw_host) {
    const std::string host = normalize_host(raw_host);
    if (host.empty()) return 0;
    std::lock_guard lock(junk().mutex);
    const auto it = junk().hosts.find(host);
    if (it == junk().hosts.end()) return 0;
    prune(it->second.hits, now());
    return static_cast<int>(it->second.hits.size());
}

std::size_t junk_hosts_tracked() {
    std::lock_guard lock(junk().mutex);
    return junk().hosts.size();
}

}  // namespace kiv::trackers
