/*
 * Gathers the pending pauses, site alerts, sensor uses and stored events into one row list, and
 * from the same reads fills the inputs of the pulse and the scope card. One clock reading and one
 * loaded state document serve the whole build, so its parts agree with each other. The order of
 * steps matters: the pending rows are copied for the pulse before other rows join them, the list
 * is sorted before it is cut, and the pending rows are counted before the cut.
 */
#include "core/moment/hold/hold_feed.h"

#include <algorithm>

#include "common/clock.h"
#include "common/hook.h"
#include "common/text.h"
#include "core/check/feed_highlights.h"
#include "core/moment/alerts/site_alerts.h"
#include "core/moment/decide/interrupt_policy.h"
#include "core/moment/hold/feed_outside.h"
#include "core/moment/hold/held_count.h"
#include "core/moment/hold/sensor_read.h"
#include "core/moment/intake/hold_engine.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/moment/score/state_fields.h"
#include "core/persist/app_state.h"
#include "core/persist/family_secrets.h"
#include "core/persist/state_keys.h"
#include "core/sense/links/link_look.h"
#include "core/trackers/protection/kiv_health.h"
#include "core/trackers/verdict/block_verdict.h"
#include "core/trackers/verdict/comfort.h"

namespace kiv::moment {
namespace {

namespace state = persist::state;

constexpr int LIVE_ROWS = 12;

// The fallback also settles the type: passing {} leaves R at the read's own result type, so the
// fallback is that type's empty value, such as an empty list of pauses.
template <class F, class R = std::invoke_result_t<F&>>
R read_or(std::string_view what, F&& read, R fallback) {
    return hook::attempt({"hold_feed", what}, std::forward<F>(read), std::move(fallback));
}

// Only a stored false turns the sensor rows off; a missing or mistyped setting counts as on.
bool sensors_watched(const Json& document) {
    const Json* watch = persist::member(document, state::DEVICE_PRIVACY_WATCH);
    return watch == nullptr || !watch->is_boolean() || watch->get<bool>();
}

// One contact with a name or a phone number that is more than blanks is enough. A failed read
// counts as not ready.
bool family_ready() {
    const persist::FamilyContacts family = persist::family_contacts();
    if (family.failed || !family.contacts.is_array()) return false;
    return std::any_of(family.contacts.begin(), family.contacts.end(), [](const Json& contact) {
        return !trim(string_member(contact, "name")).empty() ||
               !trim(string_member(contact, "phone")).empty();
    });
}

// An unbound self-health probe cannot be read, and counts as watching.
bool watching() {
    const trackers::HealthSnapshot health = trackers::snapshot();
    return health.unbound || health.watching;
}

Json first_highlights(const Json& document) {
    return check::feed_rows(document, HIGHLIGHTS_SERVED);
}

// Pending rows first, so no run of blocks pushes a waiting pause out of a short feed; within
// each part the newest first.
void order_rows(std::vector<HoldFeedItem>& rows) {
    // The sort is stable, so rows with equal timestamps keep the order build_feed added them in:
    // pauses, alerts, sensor uses, then events.
    std::stable_sort(rows.begin(), rows.end(), [](const HoldFeedItem& a, const HoldFeedItem& b) {
        if (a.pending() != b.pending()) return a.pending();
        return a.timestamp > b.timestamp;
    });
}

}  // namespace

// The comparison is made in 64 bits before narrowing, so a huge number becomes the maximum instead
// of wrapping. An ask of 0 gives 40, 75 stays 75 and 500 gives 200.
int feed_limit(std::optional<std::int64_t> asked) {
    if (!asked || *asked <= 0) return FEED_LIMIT_DEFAULT;
    return static_cast<int>(std::min<std::int64_t>(*asked, FEED_LIMIT_MAX));
}

Json HoldFeed::to_json() const {
    Json rows = Json::array();
    for (const HoldFeedItem& item : items) rows.push_back(item.to_json());
    return Json{{"ok", ok},
                {"quiet_mode", quiet_mode},
                {"held_this_week", held_this_week},
                {"vault_held_count", vault_held_count},
                {"pending_count", pending_count},
                {"assurance", assurance},
                {"pulse", pulse.to_json()},
                {"scope", scope},
                {"items", std::move(rows)},
                {"highlights", highlights},
                {"last_feed_line", last_feed_line},
                {"fire_drill_done", fire_drill_done}};
}

HoldFeed build_feed(const FeedSources& sources, int limit) {
    // From here the limit is between 1 and 200, which the event query and the final cut both rely
    // on.
    limit = feed_limit(limit);
    const double at = now();
    const std::string mode = read_or("The quiet mode read", get_quiet_mode, std::string("soft"));
    const Json document = persist::load_state();

    PulseInputs in;
    std::vector<HoldFeedItem> rows;
    for (const MoneyPause& pause :
         read_or("The pending pauses read", [] { return list_pending(); }, {}))
        rows.push_back(money_row(pause));
    for (const SiteAlert& alert :
         read_or("The site alerts read", [] { return site_alerts::list_pending(); }, {}))
        rows.push_back(site_row(alert));
    // Taken before sensor and event rows are added, so the pulse sees only pauses and alerts here.
    // choose_face looks for a "site" row in this list and would also search the later rows if the
    // copy moved down. It keeps the order of the two stores, not the sorted one.
    in.pending = rows;

    // With the watch off, neither the rows nor the pulse's sensor uses are filled, so the pulse
    // can't show live hardware either.
    if (sensors_watched(document)) {
        const tissue::DeviceStatus status =
            sources.sensor_status ? read_or("The sensor status read", sources.sensor_status, {})
                                  : read_sensor_status();
        in.sensor_uses = status.in_use;
        for (const tissue::SensorUseRow& use : status.in_use)
            rows.push_back(sensor_row(use, mode, at));
    }

    long long tracker_today = 0;
    if (sources.store != nullptr) {
        for (const persist::EventRow& event :
             sources.store->get_recent_activities({.limit = limit}).get()) {
            // The last 24 hours up to now, not the calendar day. Each stored row adds one,
            // whatever its repeat count, and the count is taken before soft mode drops rows below,
            // so hidden trackers still reach the scope card.
            if (event.timestamp >= at - 86400 &&
                (trackers::same_category(event.category, "ad") || event.category == "tracker"))
                ++tracker_today;
            HoldFeedItem row = event_row(event, mode);
            // Soft mode leaves out tracker rows that are merely logged. The query's limit was
            // applied before this, so the feed can hold fewer rows than asked for even when the
            // store has more.
            if (mode == "soft" && row.category == "tracker" && row.action == SURFACE_LOG) continue;
            rows.push_back(std::move(row));
        }
        // The pulse counts by time, whatever the limit: the tray's short feed sees what the
        // page's long one sees.
        in.recent = sources.store
                        ->get_recent_activities(
                            {.limit = PULSE_WINDOW_ROWS, .since = at - PULSE_WINDOW_SECONDS})
                        .get();
    }
    order_rows(rows);

    in.state = document;
    in.mode = mode;
    in.live =
        read_or("The live block feed read", [] { return trackers::recent_cuts(LIVE_ROWS); }, {});
    // The day's tracker hosts only add quiet rows behind the live and stored ones, and their
    // query walks the whole day: asked only while those leave room.
    if (sources.store != nullptr &&
        named_quiet_rows(in.recent, in.live, {}).size() < QUIET_ROWS_MAX)
        in.tracker_hosts = sources.store->tracker_snapshot(1).get().hosts;
    // The fallback is true, as for the lists below: a self-health read that fails must not by
    // itself turn the pulse blind.
    in.watching = read_or("The self-health read", watching, true);
    if (sources.lists != nullptr)
        in.lists_healthy = read_or(
            "The list health read", [&] { return sources.lists->lists_healthy(); }, true);
    // Softened and its remaining time are two separate reads and can disagree when the softening
    // ends between them; build_pulse gives 0 seconds whenever softened is false.
    in.softened = read_or("The soften read", trackers::is_softened, false);
    in.softened_remaining =
        read_or("The soften read", trackers::remaining_seconds, std::int64_t{0});
    in.look = read_or("The link look read", sense::link_look::snapshot, sense::LinkLookPulse{});
    in.family_ready = read_or("The family read", family_ready, false);
    if (sources.proxy != nullptr)
        in.freedom_cleaned = read_or(
            "The proxy counters read",
            [&] { return static_cast<std::int64_t>(sources.proxy->get_stats().freedom_cleaned); },
            std::int64_t{0});
    in.now = at;

    HoldFeed feed;
    feed.quiet_mode = mode;
    feed.held_this_week = held_this_week(document, at);
    feed.vault_held_count =
        std::max<std::int64_t>(state_int(document, state::VAULT_HELD_COUNT.name), 0);
    // Counted over all rows, before the limit cuts the list, so the number stays true when more
    // holds wait than the feed shows.
    feed.pending_count = static_cast<std::int64_t>(std::count_if(
        rows.begin(), rows.end(), [](const HoldFeedItem& row) { return row.pending(); }));
    // Every input must be set by now. The call does more than compute: it also runs
    // touch_quiet_streak, so each feed build reaches the streak.
    feed.pulse = build_pulse(in);
    feed.assurance = feed.pulse.status_line;
    feed.scope = scope_card({.quiet_mode = mode,
                             .lists = sources.lists,
                             .proxy = sources.proxy,
                             .dns = sources.dns,
                             .held_week = feed.held_this_week,
                             .tracker_today = tracker_today});
    // The cut takes from the end of the sorted list, so the oldest settled rows go first. With a
    // limit of 5, two pending rows and ten others, both pending rows and the three newest others
    // stay.
    if (rows.size() > static_cast<std::size_t>(limit)) rows.resize(static_cast<std::size_t>(limit));
    feed.items = std::move(rows);
    feed.highlights = first_highlights(document);
    feed.last_feed_line = string_member(document, state::LAST_FEED_LINE.name);
    feed.fire_drill_done = is_truthy(persist::member(document, state::FIRE_DRILL_DONE));
    return feed;
}

}  // namespace kiv::moment
