// The heads-up site alerts: soft "Quick check" cards that ask the person to go on or stop when
// the site guard finds something off about a site. An alert is pending for at most an hour;
// the same kind, host and source alert at most once per 120 s, and each alert takes a whisper
// from the Moment Score's hourly budget. Alerts live in memory only.
//
// Any thread: the moment intake on the engine loop, the clipboard watcher, the sense workers
// and the dashboard's handlers. Each store has one mutex; it is never held while the Moment
// Score is asked, so the score may take its own lock freely.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bounded_map.h"
#include "common/json.h"
#include "common/result.h"
#include "core/sense/brands/deception_hit.h"

namespace kiv::moment {

// One heads-up site alert, served with its keys in this order.
struct SiteAlert {
    std::string id;  // a random UUID (version 4)
    std::string hold_class = "site";
    std::string surface = "heads_up";
    std::string source;  // the caller's word: clipboard, pasted_link, dns_allow, ...
    std::string domain;  // the hit's host, or empty
    std::string kind;    // the hit's kind, lookalike when it has none
    std::string signal;
    std::string brand;
    std::string status = "pending";  // resolved once answered
    std::string action = "ask";
    bool require_ritual = false;
    double created_at = 0;  // Unix seconds
    std::string headline;
    std::string plain;
    std::string cta_primary = "Go on";
    std::string cta_secondary = "Stop this";
    std::optional<std::string> decision;  // once answered: continue or stop
    std::optional<double> resolved_at;

    Json to_json() const;
};

// The answer to an alert: {ok, decision, message, hold} or {ok false, error}.
struct AlertAnswer {
    bool ok = false;
    std::string decision;
    std::string message;
    std::optional<SiteAlert> hold;
    std::string error;

    Json to_json() const;
};

namespace site_alerts {

inline constexpr double DEDUPE_SECONDS = 120;
inline constexpr double DEDUPE_KEPT_SECONDS = 600;
inline constexpr double PENDING_SECONDS = 3600;
// Bound of the pending alerts and of the dedupe memory, both keyed by outside names.
inline constexpr std::size_t STORE_MAX = 4000;

// What the store asks of the Moment Score.
struct ScoreCalls {
    // Takes one whisper: false when the hourly budget is spent; a failure lets the alert through.
    std::function<Result<bool>()> consume_whisper;
    std::function<void(std::string_view kind, std::string_view domain, std::string_view reason,
                       std::string_view rail)>
        record_signal;
};

// The Moment Score's own budget and signal record.
ScoreCalls moment_score_calls();

struct CreateOptions {
    bool record = true;  // also record the hit as a moment signal
};

class Store {
public:
    explicit Store(ScoreCalls score = moment_score_calls());

    // A new pending alert for the hit; none when the same kind, host and source was accepted in
    // the last 120 s or the whisper budget is spent (the signal is still recorded then).
    std::optional<SiteAlert> create(std::string_view source, const sense::DeceptionHit& hit,
                                    CreateOptions options = {});
    // The pending alerts, newest first, after dropping those older than an hour.
    std::vector<SiteAlert> list_pending();
    // The pending alert, unless it is older than an hour (then it is dropped).
    std::optional<SiteAlert> get_pending(std::string_view id);
    // Answers a pending, unexpired alert with continue (allow, proceed, continue, ok, fine) or
    // stop (deny, stop, block, abort); any other word leaves it pending.
    AlertAnswer resolve(std::string_view id, std::string_view word);

private:
    // The alert under `id` when it is still pending; an expired one is dropped.
    SiteAlert* live_alert(const std::string& id, double now);

    ScoreCalls score_;
    std::mutex mutex_;
    BoundedMap<SiteAlert> pending_{STORE_MAX};  // guarded by mutex_; by id, oldest first
    BoundedMap<double> accepted_{STORE_MAX};    // guarded by mutex_; dedupe key -> when accepted
};

// The store the whole program shares, on the Moment Score.
Store& shared();

std::optional<SiteAlert> create_alert(std::string_view source, const sense::DeceptionHit& hit,
                                      CreateOptions options = {});
// The copied text's link hit, else its scam e-mail hit, as an alert with source "clipboard".
std::optional<SiteAlert> maybe_alert_clipboard(std::string_view text);
std::vector<SiteAlert> list_pending();
std::optional<SiteAlert> get_pending(std::string_view id);
AlertAnswer resolve(std::string_view id, std::string_view decision);

}  // namespace site_alerts
}  // namespace kiv::moment
