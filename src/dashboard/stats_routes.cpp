/*
 * Answers the activity pages' requests. A typical handler reads and checks its query first, then
 * takes the bound parts, waits for the event store and turns the rows into JSON. A bad query is
 * refused before the store is touched, and a missing store gives 503, except in the alert inbox,
 * which is then built from no events. Limits, offsets and time bounds out of range are clamped
 * rather than refused. The explainer and poll handlers work from the configuration instead of the
 * store.
 */
#include "dashboard/stats_routes.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/clock.h"
#include "common/text.h"
#include "core/act/alerts.h"
#include "core/explainer/explainer.h"
#include "core/persist/plain_language.h"
#include "dashboard/api_parts.h"
#include "dashboard/body_model.h"

namespace kiv::dashboard {
namespace {

using persist::EventRow;

// Ranges of what a request may ask for, so no number reads the whole store.
constexpr std::int64_t MAX_LIMIT = persist::MAX_PAGE_ROWS;
// A larger offset is cut to this, so paging past it repeats the same rows instead of walking
// further into the store.
constexpr std::int64_t MAX_OFFSET = 10 * persist::MAX_PAGE_ROWS;
constexpr std::int64_t MAX_CHART_HOURS = 744;  // 31 days
// A search or a window reads at least this many rows, so a small page still finds them.
constexpr int WINDOW_ROWS = 400;
constexpr std::size_t NEEDLE_CHARACTERS = 120;
constexpr int INBOX_EVENTS = 120;
constexpr double WINDOW_AHEAD_SECONDS = 86400.0;
constexpr std::size_t MAX_HOST_LENGTH = 253;

// Clamps in 64 bits and narrows afterwards, so a limit of 5000000000 becomes `high` instead of
// wrapping round. Both bounds must fit an int.
int clamped(std::int64_t value, std::int64_t low, std::int64_t high) {
    return static_cast<int>(std::clamp(value, low, high));
}

// The row as served, with its plain sentence (and with its tip when `with_tip`).
Json worded_row(const EventRow& row, bool with_tip) {
    // The wording and the reply both use this copy, so details that are not an object become {} in
    // both.
    const Json details = row.details.is_object() ? row.details : Json::object();
    std::string description = persist::translate_event(row.type, row.domain, row.category, details);
    Json out = row.to_json();
    out["details"] = details;
    if (!with_tip) {
        out["description"] = std::move(description);
        return out;
    }
    voice::ActivityTip tip = persist::event_tip(row.type, row.domain, row.category, details);
    const std::string soft_what = string_member(details, "soft_what");
    // A row's own soft wording counts only when soft_what is present: it replaces the tip's what,
    // and then soft_why and soft_line, each if not empty, replace the tip's why and the
    // description. Without soft_what the other two are ignored here.
    if (!soft_what.empty()) {
        tip.what = soft_what;
        if (std::string why = string_member(details, "soft_why"); !why.empty()) tip.why = why;
        if (std::string line = string_member(details, "soft_line"); !line.empty())
            description = line;
    }
    out["description"] = std::move(description);
    out["tip"] = tip.to_json();
    return out;
}

Json rows_json(const std::vector<EventRow>& rows, bool with_tip) {
    Json list = Json::array();
    for (const EventRow& row : rows) list.push_back(worded_row(row, with_tip));
    return list;
}

Json bound_or_null(const std::optional<double>& bound) { return bound ? Json(*bound) : Json(); }

// A given bound lies between 0 and a day ahead; bounds given the wrong way round are swapped.
struct Window {
    std::optional<double> since, until;
};
Window event_window(std::optional<double> since, std::optional<double> until) {
    const double latest = now() + WINDOW_AHEAD_SECONDS;
    // With now at 1000000, a since of -5 becomes 0 and an until of 2000000 becomes 1086400.
    // Clamping comes before the swap, so the swap compares values already in range; a missing
    // bound stays missing and leaves that side open.
    if (since) since = std::clamp(*since, 0.0, latest);
    if (until) until = std::clamp(*until, 0.0, latest);
    if (since && until && *since > *until) std::swap(since, until);
    return {since, until};
}

// Looks for the parameter before reading it, since the fallback of 0 alone could not be told from
// a bound of 0; a missing one stays nullopt.
std::optional<double> maybe_number(QueryReader& query, const ApiRequest& request,
                                   std::string_view name) {
    if (!request.query_value(name)) return std::nullopt;
    return query.number_or(name, 0);
}

ApiReply get_events(const ApiRequest& request) {
    QueryReader query(request);
    const int limit = clamped(query.whole_or("limit", 50), 0, MAX_LIMIT);
    const int offset = clamped(query.whole_or("offset", 0), 0, MAX_OFFSET);
    const bool aggregate = query.flag_or("aggregate", false);
    // Trimmed before the cut, so leading blanks do not use up the 120 characters; blanks alone
    // leave an empty needle, which means no search.
    const std::string needle =
        utf8_prefix(to_lower_ascii(trim(query.text_or("q", ""))), NEEDLE_CHARACTERS);
    const std::optional<double> since = maybe_number(query, request, "since");
    const std::optional<double> until = maybe_number(query, request, "until");
    if (!query.ok()) return query.refusal();
    const auto parts = bound_parts();
    if (!parts->store) return detail_reply(503, "Event store not initialized");

    // A block of a moment ago may still wait in the queue; the reader sees it now.
    parts->store->write_queued().wait();
    const Window window = event_window(since, until);
    std::vector<EventRow> rows;
    if (!needle.empty()) {
        // The store walks the whole window for matches, so older ones are found too.
        rows = parts->store->search_activities({needle, limit, offset, window.since, window.until})
                   .get();
    } else {
        // With a bound given, a limit of 50 is raised to 400 and a limit above 400 stands, so the
        // reply can hold more rows than asked for. Without bounds the limit goes to the store as
        // it is, 0 included.
        const bool windowed = window.since || window.until;
        rows = parts->store
                   ->get_recent_activities({windowed ? std::max(limit, WINDOW_ROWS) : limit, offset,
                                            window.since, window.until})
                   .get();
    }
    const Json seal = parts->store->seal_status().get().to_json();

    Json out = Json::object();
    Json worded = rows_json(rows, true);
    // The groups are built from the worded rows, so this must run before those rows are moved into
    // raw_events. The shape of the reply depends on the flag: events holds groups when it is set
    // and single rows when it is not.
    if (aggregate) {
        Json groups = Json::array();
        for (const auto& group : persist::aggregate_events(worded))
            groups.push_back(group.to_json());
        out["events"] = std::move(groups);
        out["raw_events"] = std::move(worded);
    } else {
        out["events"] = std::move(worded);
    }
    out["seal"] = seal;
    // The search text and bounds go back as they were applied, after trimming, clamping and
    // swapping, not as they were sent.
    out["q"] = needle;
    out["since"] = bound_or_null(window.since);
    out["until"] = bound_or_null(window.until);
    return json_reply(out);
}

ApiReply get_stats(const ApiRequest&) {
    const auto parts = bound_parts();
    if (!parts->store || !parts->blocklist) return detail_reply(503, "Components not initialized");
    // The counts agree with the list, which reads the queued rows too.
    parts->store->write_queued().wait();
    const persist::TodayStats today = parts->store->get_stats_today().get();
    const Json dns = parts->dns ? parts->dns->get_stats() : Json::object();
    // A counter that is missing or not a number is served as 0, which also covers a run without
    // the DNS part, where `dns` is an empty object.
    const auto counter = [&dns](std::string_view key) -> Json {
        const Json* value = find_member(dns, key);
        return value != nullptr && value->is_number() ? *value : Json(0);
    };
    Json out = Json::object();
    out["quiet_clears"] = today.trackers;
    // These three are constants; today's tracker and malware counts go out as quiet_clears and
    // malware_quiet.
    out["trackers_blocked"] = 0;
    out["malware_blocked"] = 0;
    out["miners_blocked"] = 0;
    out["malware_quiet"] = today.malware;
    out["anomalies_flagged"] = today.anomalies;
    out["custom_blocked"] = today.custom;
    out["avg_dns_latency"] = number_member(dns, "avg_dns_latency_ms");
    out["dns_queries_total"] = counter("total_queries");
    out["dns_queries_blocked"] = counter("blocked_queries");
    out["blocklist"] = parts->blocklist->get_stats().to_json();
    out["protects"] = Json{{"outbound_trackers", true},
                           {"outbound_malware_c2", true},
                           {"outbound_cryptominers", true},
                           {"desktop_alerts", Json::array({"malware", "miner", "anomaly"})}};
    return json_reply(out);
}

// Serves both alert routes. The seen mark is set before the events are read and the inbox is
// built, so the answer to the POST is made with the mark already in place.
ApiReply alerts_answer(bool mark_first) {
    if (mark_first) act::mark_seen();
    const auto parts = bound_parts();
    std::vector<EventRow> events;
    if (parts->store) events = parts->store->get_recent_activities({.limit = INBOX_EVENTS}).get();
    return json_reply(act::inbox(events).to_json());
}

ApiReply get_flags(const ApiRequest& request) {
    QueryReader query(request);
    const int limit = clamped(query.whole_or("limit", 50), 0, MAX_LIMIT);
    if (!query.ok()) return query.refusal();
    const auto parts = bound_parts();
    if (!parts->store) return detail_reply(503, "Event store not initialized");
    return json_reply(
        Json{{"flags", rows_json(parts->store->get_anomaly_flags(limit).get(), false)}});
}

ApiReply get_chart_data(const ApiRequest& request) {
    QueryReader query(request);
    std::int64_t hours = query.whole_or("hours", 24);
    if (!query.ok()) return query.refusal();
    const auto parts = bound_parts();
    if (!parts->store) return detail_reply(503, "Event store not initialized");
    // 0 stands for the default day, so it is replaced before the clamp would make it 1: 0 gives
    // 24, -3 gives 1 and 1000 gives 744. The reply's hours is this value, not the one asked for.
    const int window = clamped(hours == 0 ? 24 : hours, 1, MAX_CHART_HOURS);
    Json data = Json::array();
    for (const auto& point : parts->store->get_activity_chart_data(window).get())
        data.push_back(point.to_json());
    return json_reply(Json{{"data", std::move(data)}, {"hours", window}});
}

ApiReply get_top_domains(const ApiRequest& request) {
    QueryReader query(request);
    const int limit = clamped(query.whole_or("limit", 5), 0, MAX_LIMIT);
    const bool by_category = query.flag_or("by_category", false);
    if (!query.ok()) return query.refusal();
    const auto parts = bound_parts();
    if (!parts->store) return detail_reply(503, "Event store not initialized");
    Json domains = Json::array();
    for (const auto& row : parts->store->get_top_blocked_domains(limit).get())
        domains.push_back(row.to_json());
    Json out{{"domains", std::move(domains)}, {"source", "user_activity"}, {"window", "last_24h"}};
    if (by_category)
        out["by_category"] = parts->store->get_top_domains_by_category(limit).get().to_json();
    return json_reply(out);
}

// The config section as an object; empty when absent or not an object.
Json section(const Json& config, std::string_view name) {
    const Json* value = find_member(config, name);
    return value != nullptr && value->is_object() ? *value : Json::object();
}

// A switch of the explainer section: true when absent.
bool explainer_switch(const Json& explainer, std::string_view name) {
    const Json* value = find_member(explainer, name);
    return value == nullptr || is_truthy(value);
}

ApiReply get_performance(const ApiRequest&) {
    const auto parts = bound_parts();
    // Read as a body is; a mistyped setting gives its default, so the pages still poll.
    const Json settings = section(parts->config->document, "performance");
    const auto whole_or = [&settings](std::string_view name, std::int64_t fallback) {
        // Each setting gets a reader of its own, since ok() speaks for a whole reader: a mistyped
        // ui_poll_seconds falls back to 30 without dragging ui_poll_hidden_seconds to 90.
        BodyReader reader(settings.dump());
        const std::int64_t value = reader.whole_or(name, fallback);
        return reader.ok() ? value : fallback;
    };
    const std::int64_t poll = whole_or("ui_poll_seconds", 30);
    const std::int64_t hidden = whole_or("ui_poll_hidden_seconds", 90);
    Json explainer = section(parts->config->document, "explainer");
    // A missing or empty section is shown with both switches on, as explainer_switch reads it; a
    // section with only some members is passed on as it stands.
    if (explainer.empty()) explainer = Json{{"enabled", true}, {"allow_ai", true}};
    return json_reply(Json{{"ok", true},
                           {"ui_poll_seconds", poll},
                           {"ui_poll_hidden_seconds", hidden},
                           {"explainer", std::move(explainer)}});
}

explainer::LocalModel& local_model() {
    return explainer::shared_local_model(*bound_parts()->config);
}

ApiReply get_explainer_status(const ApiRequest&) {
    return json_reply(explainer::explainer_status(local_model()).to_json());
}

ApiReply explain(const ApiRequest& request) {
    QueryReader query(request);
    const std::string domain_text = query.text("domain");
    const std::string category = query.text_or("category", "tracker");
    const std::string event_type = query.text_or("event_type", "");
    const bool ai = query.flag_or("ai", false);
    if (!query.ok()) return query.refusal();

    // " Ads.Example.COM. " becomes "ads.example.com". A name made of dots alone ends up empty and
    // is refused below.
    std::string host = to_lower_ascii(trim(domain_text));
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty() || utf8_length(host) > MAX_HOST_LENGTH)
        return detail_reply(400, "Invalid domain");

    const Json settings = section(bound_parts()->config->document, "explainer");
    if (!explainer_switch(settings, "enabled")) return detail_reply(503, "Explainer disabled");
    // The AI is used only when the request asks for it and the setting allows it; a refusal by the
    // setting is silent, and the explanation is still given with use_ai false.
    const bool use_ai = ai && explainer_switch(settings, "allow_ai");
    return json_reply(
        explainer::explain_block(local_model(), host, category, event_type, Json::object(), use_ai)
            .to_json());
}

}  // namespace

void add_stats_routes(RouteTable& table) {
    table.add("GET", "/api/stats", get_stats);
    table.add("GET", "/api/events", get_events);
    table.add("GET", "/api/alerts", [](const ApiRequest&) { return alerts_answer(false); });
    table.add("POST", "/api/alerts/seen", [](const ApiRequest&) { return alerts_answer(true); });
    table.add("GET", "/api/flags", get_flags);
    table.add("GET", "/api/chart-data", get_chart_data);
    table.add("GET", "/api/top-domains", get_top_domains);
    table.add("GET", "/api/performance", get_performance);
    table.add("GET", "/api/explainer/status", get_explainer_status);
    table.add("GET", "/api/explain", explain);
}

}  // namespace kiv::dashboard
