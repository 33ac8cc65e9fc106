// The Trackers card: the tracker and ad hosts Kiv cut off today and in the week before, the live
// block feed, one line that sums it up and an honest sentence about what clearing can do; and
// its clear-off, which deletes the stored tracker trail, empties the live feed, logs that it did
// and turns the advertising ID off again. The card is computed on every call and kept nowhere.
// `snapshot` and `clear_off` wait on the event store's writer and the registry: call them from
// the dashboard's threads, never from the engine loop. The pieces below them are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/persist/event_store.h"
#include "core/trackers/feed/live_feed.h"
#include "core/voice/kiv_voice.h"

namespace kiv::moment {

inline constexpr std::size_t CARD_LIVE_ROWS = 12;
inline constexpr int CARD_PAST_DAYS = 7;
inline constexpr std::string_view CARD_TITLE = "Trackers";
inline constexpr std::string_view CARD_HONEST =
    "Kiv can stop trackers on this PC and clear that trail here. Kiv cannot erase lists companies "
    "already sold.";
inline constexpr std::string_view CARD_PAST_ONLY_LINE =
    "Kiv already stopped trackers earlier. You can clear those off this PC.";
inline constexpr std::string_view CARD_CLEARED_LINE =
    "Cleared off this PC. No trackers for now. Kiv cannot erase lists companies already sold.";
// The stored event of a clear-off; its host is no site, so lists of named trackers skip it.
inline constexpr std::string_view QUIET_CLEAR_TYPE = "quiet_clear";
inline constexpr std::string_view QUIET_CLEAR_HOST = "this-pc";

// A host row of the store's snapshot with its owner (or empty) and its cut line.
struct TrackerCardHost {
    std::string domain;
    int count = 0, today = 0, past = 0;
    std::string who;
    std::string line;
    Json to_json() const;
};

struct TrackerCard {
    std::string line;
    int today_hits = 0, past_hits = 0, today_hosts = 0, past_hosts = 0;
    std::vector<TrackerCardHost> hosts;      // at most 12, most blocked first
    std::vector<trackers::LiveCutItem> now;  // the live feed's newest rows, newest first
    std::optional<std::int64_t> cleared;     // only in a clear-off's answer: the events deleted
    Json to_json() const;
};

namespace tracker_check {

// The card; without a store every count is 0 and there are no host rows.
TrackerCard snapshot(persist::EventStore* store);

// Empties the live feed; with a store deletes the tracker and ad blocks (a refused or failed
// delete counts 0) and logs one quiet_clear event; turns the advertising ID off, ignoring a
// failure; then gives the card afresh with `cleared` and the clear-off line.
TrackerCard clear_off(persist::EventStore* store);

// The snapshot's host rows with `who` (the owner the voice names, or empty) and `line`.
std::vector<TrackerCardHost> enrich_hosts(std::span<const persist::TrackerHost> hosts);

// Every live row, then every host row with hits today: each host once (compared lower-case),
// trimmed, empty ones skipped; the owner is the row's own, else the one the voice names.
std::vector<voice::NamedTracker> named_from_snap(std::span<const trackers::LiveCutItem> now,
                                                 std::span<const TrackerCardHost> hosts);

// The summary line: the newest live row's own line; else the named hosts; else watching, or
// the past-only line when only the week before had hits.
std::string summary_line(const persist::TrackerSnapshot& counts,
                         std::span<const trackers::LiveCutItem> now,
                         std::span<const voice::NamedTracker> named);

}  // namespace tracker_check

}  // namespace kiv::moment
