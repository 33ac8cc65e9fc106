// The rows of the hold feed: what is held now (a money pause, a site alert, an app on a sensor)
// and what happened lately (a stored event), each as one HoldFeedItem with the keys every class
// shares and its class's own. Pure but for the hold surface's quiet mode, which the caller
// gives; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/moment/alerts/site_alerts.h"
#include "core/moment/pause/money_pause.h"
#include "core/persist/event_store.h"
#include "core/tissue/device_privacy.h"

namespace kiv::moment {

inline constexpr std::string_view FEED_PENDING = "pending";

// The card keys a money row carries beside the shared ones, each from the pause or its fallback.
struct MoneyRowKeys {
    std::string band;
    std::optional<int> moment_score;
    Json why_held = Json::array();
    std::string safe_word_prompt;
    bool safe_word_set = false;
    std::string kicker;
    std::string check_line;
    std::string card_plain;
    std::string education_line;
    std::string reach_line;
    std::string how;
    std::string check_surface;
    std::string legit_verdict;
    std::string legit_label;
    std::string legit_plain;
    Json checklist = Json::array();
    Json ask_two = Json::array();
    std::string help_mode;
    int message_fee_usd = 0;
    bool slm_ready = false;
    std::string slm_label;
    std::string message_label;
    Json bridge = Json::object();
    bool fire_drill = false;
};

// The keys an event row carries beside the shared ones.
struct EventRowKeys {
    std::int64_t event_id = 0;
    bool blocked = false;
    bool grew = false;  // the attack memory met the host more than once
    int hits = 1;
};

struct HoldFeedItem {
    std::string id;
    std::string hold_class;  // money, site, sensor, or the event's class
    std::string action;      // silent, log, toast or ask
    bool require_ritual = false;
    std::string domain;
    std::string headline;
    std::string plain;
    double timestamp = 0;  // Unix seconds
    std::string status;    // pending, live, quiet or logged
    std::string category;
    std::string source;
    std::string cta_primary;
    std::optional<std::string> cta_secondary;  // sensor rows have none
    std::optional<MoneyRowKeys> money;
    std::optional<std::string> kind;  // site rows: the alert's kind
    std::optional<EventRowKeys> event;

    bool pending() const { return status == FEED_PENDING; }
    Json to_json() const;
};

HoldFeedItem money_row(const MoneyPause& pause);
HoldFeedItem site_row(const SiteAlert& alert);
// `now` stands in for a use with no start time.
HoldFeedItem sensor_row(const tissue::SensorUseRow& use, std::string_view mode, double now);
HoldFeedItem event_row(const persist::EventRow& event, std::string_view mode);

// An event's headline without a tip: the voice library's headline of its category and host.
std::string headline_for_event(const persist::EventRow& event);

}  // namespace kiv::moment
