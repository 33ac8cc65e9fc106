/*
 * Builds the card by reading the store's counts and the live feed, adding an owner and a cut line
 * to each host row, then choosing one summary line from both sources. Clearing empties the feed
 * and the stored trail first and only then takes a new snapshot, so the card it returns shows the
 * state after the clear. Both entry points accept a null store and then work from the live feed
 * alone.
 */
#include "core/moment/hold/tracker_card.h"

#include <algorithm>
#include <ctime>

#include "common/clock.h"
#include "common/hook.h"
#include "common/text.h"
#include "core/trackers/protection/ad_opt_outs.h"
#include "platform/local_time.h"

namespace kiv::moment {
namespace {

// The person's local time to the second, as the stored event's `when`.
std::string local_iso_now() {
    const std::tm parts = platform::local_time(static_cast<std::time_t>(now()));
    char text[32];
    // strftime returns the length written, which sets the string's length. The format needs 19
    // characters for a four-digit year, so 32 is enough; a result that did not fit would give 0
    // and so an empty string.
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts));
}

}  // namespace

Json TrackerCardHost::to_json() const {
    return Json{{"domain", domain}, {"count", count}, {"today", today},
                {"past", past},     {"who", who},     {"line", line}};
}

Json TrackerCard::to_json() const {
    Json host_rows = Json::array();
    for (const TrackerCardHost& host : hosts) host_rows.push_back(host.to_json());
    Json live_rows = Json::array();
    for (const trackers::LiveCutItem& item : now) live_rows.push_back(item.to_json());
    Json out{{"ok", true},
             {"title", CARD_TITLE},
             {"line", line},
             {"cleared_at", nullptr},
             {"today_hits", today_hits},
             {"past_hits", past_hits},
             {"today_hosts", today_hosts},
             {"past_hosts", past_hosts},
             {"hosts", std::move(host_rows)},
             {"now", std::move(live_rows)},
             {"honest", CARD_HONEST}};
    // The key is left out of a plain snapshot, so a reader can tell "nothing was cleared" (0) from
    // "no clear was asked for" (absent).
    if (cleared) out["cleared"] = *cleared;
    return out;
}

namespace tracker_check {

std::vector<TrackerCardHost> enrich_hosts(std::span<const persist::TrackerHost> hosts) {
    std::vector<TrackerCardHost> out;
    out.reserve(hosts.size());
    for (const persist::TrackerHost& host : hosts) {
        out.push_back({host.domain, host.count, host.today, host.past,
                       voice::quiet_who(host.domain), voice::quiet_cut_line(host.domain)});
    }
    return out;
}

std::vector<voice::NamedTracker> named_from_snap(std::span<const trackers::LiveCutItem> now,
                                                 std::span<const TrackerCardHost> hosts) {
    std::vector<voice::NamedTracker> named;
    std::vector<std::string> seen;  // lower case
    const auto add = [&](std::string_view domain, std::string_view who) {
        std::string host = trim(domain);
        std::string key = to_lower_ascii(host);
        // Compared in lower case but stored as first written: "Ads.Example" followed by
        // "ads.example" keeps the first spelling only.
        if (key.empty() || std::find(seen.begin(), seen.end(), key) != seen.end()) return;
        seen.push_back(std::move(key));
        // Braced initializers run left to right, so `host` is still whole when the owner is looked
        // up and is moved away only afterwards. Swapping the two members would look up an emptied
        // name.
        named.push_back({who.empty() ? voice::quiet_who(host) : std::string(who), std::move(host)});
    };
    // Live rows go first, so when a host is in both lists the live row's owner and place in the
    // order win.
    for (const trackers::LiveCutItem& item : now) add(item.domain, item.who);
    for (const TrackerCardHost& host : hosts)
        if (host.today > 0) add(host.domain, host.who);
    return named;
}

std::string summary_line(const persist::TrackerSnapshot& counts,
                         std::span<const trackers::LiveCutItem> now,
                         std::span<const voice::NamedTracker> named) {
    if (!now.empty()) {
        // Only the newest row is asked for its line; when that is blank, the choice falls through
        // to the named hosts, not to the second row.
        std::string own = trim(now.front().line);
        if (!own.empty()) return own;
    }
    if (!named.empty()) return voice::work_named_quiet(named) + ".";
    // With 0 hits today and 5 in the past this gives the past-only line; with 0 and 0, or with
    // hits today but no named host, it gives the watching line.
    if (counts.today_hits == 0 && counts.past_hits > 0) return std::string(CARD_PAST_ONLY_LINE);
    return voice::work_quiet_watching() + ".";
}

TrackerCard snapshot(persist::EventStore* store) {
    // Waits for the store's answer. Without a store the default snapshot stands in, so the code
    // below needs no second null check.
    const persist::TrackerSnapshot counts = store != nullptr
                                                ? store->tracker_snapshot(CARD_PAST_DAYS).get()
                                                : persist::TrackerSnapshot{};
    TrackerCard card;
    card.today_hits = counts.today_hits;
    card.past_hits = counts.past_hits;
    card.today_hosts = counts.today_hosts;
    card.past_hosts = counts.past_hosts;
    card.now = trackers::recent_cuts(static_cast<int>(CARD_LIVE_ROWS));
    card.hosts = enrich_hosts(counts.hosts);
    // Needs `now` and `hosts` already filled in, since both the names and the line come from them.
    card.line = summary_line(counts, card.now, named_from_snap(card.now, card.hosts));
    return card;
}

TrackerCard clear_off(persist::EventStore* store) {
    // Runs even without a store, and before the snapshot below, which would otherwise show the old
    // live rows again.
    trackers::clear_cuts();
    std::int64_t cleared = 0;
    if (store != nullptr) {
        // A refused or failed delete gives 0.
        cleared = store->clear_tracker_events().get().events;
        // Logged after the delete, because the event carries the number of events deleted.
        store->log_event(QUIET_CLEAR_TYPE, QUIET_CLEAR_HOST, "tracker", "127.0.0.1",
                         {{"cleared", cleared}, {"when", local_iso_now()}});
    }
    // The clear stands whether or not the switch could be written; the step logs its own misses.
    hook::attempt({"tracker_check", "Turning the advertising ID off"},
                  [] { trackers::apply_ad_opt_outs(); });
    TrackerCard card = snapshot(store);
    card.cleared = cleared;
    // Replaces the line the snapshot worked out: the clear-off has its own sentence, while the
    // counts and rows stay those just read.
    card.line = std::string(CARD_CLEARED_LINE);
    return card;
}

}  // namespace tracker_check

}  // namespace kiv::moment
