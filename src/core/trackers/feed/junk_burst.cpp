/*
 * Turns single tracker and ad blocks into bursts. note_junk() filters and normalizes a block,
 * counts it under the hit map's lock and, on a burst, words it, queues a feed row, tries a state
 * write and may send a signal. Rows gather in memory, newest first; write_junk_state() takes them
 * all in one swap and puts them ahead of the stored ones. The write turn is locked before the
 * waiting mutex, and the state update runs with only the turn held.
 */
#include "core/trackers/feed/junk_burst.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>

#include "common/bounded_map.h"
#include "common/clock.h"
#include "common/guarded.h"
#include "common/host_name.h"
#include "common/json.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/trackers/upper_peers.h"
#include "core/voice/kiv_voice.h"

namespace kiv::trackers {
namespace {

// The newest hit times of one host, oldest first.
class Hits {
public:
    void prune(double t) {
        // The search stops at the first time still inside the window, which relies on times being
        // added oldest first; whatever lies before it is shifted out. A hit exactly 90 s old still
        // counts.
        const auto fresh = std::find_if(times_.begin(), times_.begin() + size_,
                                        [t](double at) { return t - at <= JUNK_WINDOW_SECONDS; });
        const auto gone = static_cast<std::size_t>(fresh - times_.begin());
        std::copy(fresh, times_.begin() + size_, times_.begin());
        size_ -= gone;
    }
    void add(double t) {
        // With all 8 places taken the oldest time makes room, so a count tops out at 8, still
        // above the 4 a burst needs.
        if (size_ == times_.size()) {
            std::copy(times_.begin() + 1, times_.end(), times_.begin());
            --size_;
        }
        times_[size_++] = t;
    }
    int count() const { return static_cast<int>(size_); }

private:
    std::array<double, JUNK_HITS_KEEP> times_{};
    std::size_t size_ = 0;
};

struct Junk {
    struct Host {
        Hits hits;
        double noticed = 0;
    };
    BoundedMap<Host> hosts{JUNK_HOSTS_KEEP};  // least recently hit first
};
Guarded<Junk>& junk() {
    static Guarded<Junk> instance;
    return instance;
}

// Feed rows of bursts not yet in the state file, newest first.
struct Waiting {
    std::mutex mutex;
    Json rows = Json::array();  // at most persist::FEED_HIGHLIGHTS_KEEP
    std::optional<std::string> last_line;
    double written_at = -std::numeric_limits<double>::infinity();
};
Waiting& waiting() {
    static Waiting instance;
    return instance;
}
// Held across one state write, so writes of waiting rows land in the order they were taken.
std::mutex& write_turn() {
    static std::mutex instance;
    return instance;
}

// The hit count when this hit makes a burst to notice, else none.
std::optional<int> count_hit(const std::string& host, double t) {
    auto held = junk().lock();
    Junk::Host& entry = held->hosts.touch_or_add(host);
    entry.hits.prune(t);
    entry.hits.add(t);
    const int count = entry.hits.count();
    if (count < JUNK_BURST_HITS) return std::nullopt;
    // noticed is 0 until the first notice, which lets a new host skip the gap test. A burst
    // noticed at 1000 s silences the host until 1120 s, though its hits go on being counted.
    if (entry.noticed > 0 && t - entry.noticed < JUNK_NOTICE_GAP_SECONDS) return std::nullopt;
    entry.noticed = t;
    return count;
}

void queue_feed_row(const JunkBurst& burst, double t) {
    // Asked before the waiting mutex is taken, so the call to the peers does not run under it.
    const std::string mode = upper_peers()->quiet_mode();
    Json row = {{"line", burst.plain},  {"surface", "quiet"},    {"outcome", "quiet"},
                {"domain", burst.host}, {"category", "tracker"}, {"at", t}};
    if (!burst.cloaked_as.empty()) row["cloaked_as"] = burst.cloaked_as;
    std::lock_guard lock(waiting().mutex);
    Json& rows = waiting().rows;
    rows.insert(rows.begin(), std::move(row));
    if (rows.size() > persist::FEED_HIGHLIGHTS_KEEP) rows.erase(rows.end() - 1);
    if (mode != "soft") waiting().last_line = burst.plain;
}

void write_rows(const Json& fresh, const std::optional<std::string>& last_line) {
    persist::update_state([&](const Json& document) {
        const Json* stored = persist::member(document, persist::state::FEED_HIGHLIGHTS);
        // Fresh rows go before the stored ones, so the cut at the end drops the oldest. A stored
        // value that is missing or not an array counts as empty.
        Json rows = fresh;
        if (stored != nullptr && stored->is_array())
            rows.insert(rows.end(), stored->begin(), stored->end());
        if (rows.size() > persist::FEED_HIGHLIGHTS_KEEP)
            rows.erase(rows.begin() + persist::FEED_HIGHLIGHTS_KEEP, rows.end());
        persist::StateUpdates updates;
        updates.set(persist::state::FEED_HIGHLIGHTS, std::move(rows));
        if (last_line) updates.set(persist::state::LAST_FEED_LINE, *last_line);
        return updates.json();
    });
}

void signal_moment(const JunkBurst& burst) {
    const std::shared_ptr<const UpperPeers> peers = upper_peers();
    // The cloak is tested first, so a cloaked burst during a rush sends the trap signal alone.
    if (!burst.cloaked_as.empty())
        peers->record_signal("trap", burst.host, "cname_hide", "trap");
    else if (peers->rush_stack_active())
        peers->record_signal("phone_home", burst.host, "junk_burst", "phone_home");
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
    // A host named as its own cloak is not hidden, so it gets the plain wording and no trap
    // signal.
    if (burst.cloaked_as == host) burst.cloaked_as.clear();
    burst.plain = burst.cloaked_as.empty() ? voice::junk_burst_line(host, burst.count)
                                           : voice::junk_cloak_line(host, burst.cloaked_as);
    // The hit is already counted and marked as noticed, so an exception while queueing is only
    // logged and the caller still gets the burst.
    try {
        queue_feed_row(burst, t);
    } catch (const std::exception& e) {
        kiv::log::get("junk_burst")->debug("feed row not queued: {}", e.what());
    }
    write_junk_state(false);
    try {
        signal_moment(burst);
    } catch (const std::exception& e) {
        kiv::log::get("junk_burst")->debug("moment signal not recorded: {}", e.what());
    }
    return burst;
}

void write_junk_state(bool force) {
    // Taken before the rows are swapped out: a second caller waits here until the first has
    // written. Otherwise its newer rows could reach the file first and end up beneath the older
    // ones.
    std::lock_guard turn(write_turn());
    Json rows = Json::array();
    std::optional<std::string> last_line;
    {
        std::lock_guard lock(waiting().mutex);
        const double t = now();
        if (waiting().rows.empty()) return;
        // written_at starts at minus infinity, so the first write is due at once. Rows held back
        // here stay queued until a later call finds the gap over or forces the write.
        if (!force && t - waiting().written_at < JUNK_STATE_WRITE_GAP_SECONDS) return;
        waiting().written_at = t;
        rows.swap(waiting().rows);
        last_line.swap(waiting().last_line);
    }
    try {
        write_rows(rows, last_line);
    } catch (const std::exception& e) {
        kiv::log::get("junk_burst")->debug("feed rows not written: {}", e.what());
    }
}

int burst_count(std::string_view raw_host) {
    const std::string host = normalize_host(raw_host);
    if (host.empty()) return 0;
    auto held = junk().lock();
    Junk::Host* entry = held->hosts.find(host);
    if (entry == nullptr) return 0;
    // Hits are otherwise pruned only when the host is hit again, so a host gone silent needs this
    // for its count to fall to 0.
    entry->hits.prune(now());
    return entry->hits.count();
}

std::size_t junk_hosts_tracked() {
    return junk().with([](Junk& held) { return held.hosts.size(); });
}

}  // namespace kiv::trackers
