/*
 * Keeps site alerts in memory from their creation until they are answered or expire. Store::create
 * claims a dedupe key, asks the score for a whisper, records the signal and files the alert; the
 * other methods list, fetch or answer it. No timer runs: expired alerts are dropped when one of
 * those methods comes across them. One mutex guards both maps, and create lets go of it around the
 * calls to the score. The free functions at the end forward to one shared Store.
 */
#include "core/moment/alerts/site_alerts.h"

#include <algorithm>
#include <array>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/moment/alerts/site_text_checks.h"
#include "core/moment/alerts/whisper_budget.h"
#include "core/moment/score/moment_score.h"

namespace kiv::moment {
namespace {

constexpr std::string_view DEFAULT_HEADLINE = "Quick check";
constexpr std::string_view DEFAULT_PLAIN = "That looks a bit off. If it's you, go on.";
constexpr std::string_view CONTINUED = "Okay. Continuing.";
constexpr std::string_view STOPPED = "Stopped. Nice catch.";
constexpr std::string_view UNKNOWN_WORD = "Choose Continue or Stop this";
constexpr std::string_view CLOSED = "Alert already closed";

constexpr std::array<std::string_view, 5> CONTINUE_WORDS = {"allow", "proceed", "continue", "ok",
                                                            "fine"};
constexpr std::array<std::string_view, 4> STOP_WORDS = {"deny", "stop", "block", "abort"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool expired(const SiteAlert& alert, double now) {
    // The limit itself still counts as pending: an alert lives at 3600 s and is gone at 3601 s.
    return now - alert.created_at > site_alerts::PENDING_SECONDS;
}

}  // namespace

Json SiteAlert::to_json() const {
    Json out = {{"id", id},
                {"hold_class", hold_class},
                {"surface", surface},
                {"source", source},
                {"domain", domain},
                {"kind", kind},
                {"signal", signal},
                {"brand", brand},
                {"status", status},
                {"action", action},
                {"require_ritual", require_ritual},
                {"created_at", created_at},
                {"headline", headline},
                {"plain", plain},
                {"cta_primary", cta_primary},
                {"cta_secondary", cta_secondary}};
    // A pending alert has neither of these keys; resolve sets both together.
    if (decision) out["decision"] = *decision;
    if (resolved_at) out["resolved_at"] = *resolved_at;
    return out;
}

Json AlertAnswer::to_json() const {
    if (!ok) return {{"ok", false}, {"error", error}};
    return {{"ok", true},
            {"decision", decision},
            {"message", message},
            {"hold", hold ? hold->to_json() : Json(nullptr)}};
}

namespace site_alerts {

ScoreCalls moment_score_calls() {
    // The plain bool is wrapped as a Result because a Store may be given another score whose
    // budget call can fail.
    return {.consume_whisper = [] { return Result<bool>{.value = consume_whisper()}; },
            .record_signal = record_signal};
}

Store::Store(ScoreCalls score) : score_(std::move(score)) {}

std::optional<SiteAlert> Store::create(std::string_view source, const sense::DeceptionHit& hit,
                                       CreateOptions options) {
    // Read once, so the dedupe entry and the alert's created_at carry the same time.
    const double now = kiv::now();
    const std::string kind = hit.kind.empty() ? "lookalike" : hit.kind;
    // For example "lookalike:shop.example:clipboard". The same hit from pasted_link has another
    // key and can alert straight away.
    const std::string key = kind + ":" + hit.domain + ":" + std::string(source);
    {
        std::lock_guard lock(mutex_);
        // Keys are kept for 600 s, well past the 120 s window, so this clearing cannot let a
        // repeat through early.
        accepted_.drop_oldest_while(
            [&](std::string_view, double at) { return now - at > DEDUPE_KEPT_SECONDS; });
        const double* accepted_at = accepted_.find(key);
        // A repeat at 119 s is refused and one at 120 s passes. A refusal does not renew the
        // stored time, so a steady stream of repeats alerts again 120 s after the last accepted
        // one.
        if (accepted_at != nullptr && now - *accepted_at < DEDUPE_SECONDS) return std::nullopt;
        // The key is claimed under the same lock as the check; otherwise two threads with the same
        // hit could both pass.
        accepted_.put(key, now);
    }

    // A budget that cannot be asked lets the alert through. The key stays taken either way.
    const Result<bool> whisper = score_.consume_whisper();
    const bool spent = whisper.ok() && !whisper.value;
    // Comes before the return for a spent budget, so a hit that shows no card still reaches the
    // score.
    if (options.record) {
        score_.record_signal("deception", hit.domain, kind,
                             kind == "shortener" ? "shortener" : "deception");
    }
    if (spent) return std::nullopt;

    // The key and the whisper are already taken and are not given back on failure, so the same hit
    // stays quiet for the rest of its 120 s.
    const std::optional<std::string> id = random_uuid();
    if (!id) {
        kiv::log::get("site_guard")->debug("No alert for {}: the random source failed", key);
        return std::nullopt;
    }
    SiteAlert alert;
    alert.id = *id;
    alert.source = source;
    alert.domain = hit.domain;
    alert.kind = kind;
    alert.signal = hit.signal;
    alert.brand = hit.brand;
    alert.created_at = now;
    alert.headline = hit.headline.empty() ? std::string(DEFAULT_HEADLINE) : hit.headline;
    alert.plain = hit.plain.empty() ? std::string(DEFAULT_PLAIN) : hit.plain;

    // The lock is taken afresh, since the one above ended before the score was asked. The map gets
    // its own copy and the caller another.
    std::lock_guard lock(mutex_);
    pending_.put(alert.id, alert);
    return alert;
}

// The caller must hold mutex_ and keep holding it while using the result, which points into
// pending_ and dies with the entry.
SiteAlert* Store::live_alert(const std::string& id, double now) {
    SiteAlert* alert = pending_.find(id);
    // One return serves two cases: null for an unknown id and the pointer for a live alert.
    if (alert == nullptr || !expired(*alert, now)) return alert;
    pending_.erase(id);
    return nullptr;
}

std::vector<SiteAlert> Store::list_pending() {
    const double now = kiv::now();
    std::vector<SiteAlert> alerts;
    {
        std::lock_guard lock(mutex_);
        pending_.erase_if(
            [&](std::string_view, const SiteAlert& alert) { return expired(alert, now); });
        alerts.reserve(pending_.size());
        // Copied out under the lock, so the sorting below can run without it.
        pending_.for_each(
            [&](std::string_view, const SiteAlert& alert) { alerts.push_back(alert); });
    }
    // Newest made first, so alerts of the same second keep that order through the stable sort.
    std::reverse(alerts.begin(), alerts.end());
    std::stable_sort(alerts.begin(), alerts.end(), [](const SiteAlert& a, const SiteAlert& b) {
        return a.created_at > b.created_at;
    });
    return alerts;
}

std::optional<SiteAlert> Store::get_pending(std::string_view id) {
    const double now = kiv::now();
    std::lock_guard lock(mutex_);
    const SiteAlert* alert = live_alert(std::string(id), now);
    if (alert == nullptr) return std::nullopt;
    return *alert;
}

AlertAnswer Store::resolve(std::string_view id, std::string_view word) {
    const double now = kiv::now();
    const std::string key(id);
    std::lock_guard lock(mutex_);
    SiteAlert* alert = live_alert(key, now);
    // An unknown id, an expired alert and one already answered all get this same reply.
    if (alert == nullptr) return {.error = std::string(CLOSED)};

    // " OK " becomes "ok" and so matches the lists.
    const std::string answer = to_lower_ascii(trim_view(word));
    AlertAnswer out{.ok = true};
    if (listed(CONTINUE_WORDS, answer)) {
        out.decision = "continue";
        out.message = CONTINUED;
    } else if (listed(STOP_WORDS, answer)) {
        out.decision = "stop";
        out.message = STOPPED;
    } else {
        // Returns before the alert is touched, so the person can answer again.
        return {.error = std::string(UNKNOWN_WORD)};
    }
    alert->status = "resolved";
    alert->decision = out.decision;
    alert->resolved_at = now;
    // The fields must be set before this move, which empties the stored alert. The erase then goes
    // by key, a string of its own, because alert->id has been moved away.
    out.hold = std::move(*alert);
    pending_.erase(key);
    return out;
}

Store& shared() {
    // Built on the first call; the language makes that initialisation happen once even when
    // threads race for it.
    static Store store;
    return store;
}

std::optional<SiteAlert> create_alert(std::string_view source, const sense::DeceptionHit& hit,
                                      CreateOptions options) {
    return shared().create(source, hit, options);
}

std::optional<SiteAlert> maybe_alert_clipboard(std::string_view text) {
    // The message check runs only when the link check finds nothing, so one copied text makes at
    // most one alert.
    std::optional<sense::DeceptionHit> hit = check_clipboard_url(text);
    if (!hit) hit = check_email_text(text);
    if (!hit) return std::nullopt;
    return shared().create("clipboard", *hit);
}

std::vector<SiteAlert> list_pending() { return shared().list_pending(); }

std::optional<SiteAlert> get_pending(std::string_view id) { return shared().get_pending(id); }

AlertAnswer resolve(std::string_view id, std::string_view decision) {
    return shared().resolve(id, decision);
}

}  // namespace site_alerts
}  // namespace kiv::moment
