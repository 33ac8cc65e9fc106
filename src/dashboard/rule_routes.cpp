/*
 * Turns requests about block rules, approvals, the block page's buttons and the feeds into calls
 * on the blocklist manager, and answers in JSON. A handler typically checks its input first, then
 * takes the bound parts, answers 503 when the manager it needs is absent, makes the change, and
 * only then records it and replies. The two block page handlers pass through read_press and a
 * token check before they change anything. Where tunnels are dropped, that comes after the change,
 * so a browser that reconnects meets the new state. The handlers share the bound parts and keep no
 * state of their own between calls.
 */
#include "dashboard/rule_routes.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/clock.h"
#include "common/hook.h"
#include "common/host_name.h"
#include "common/text.h"
#include "core/persist/app_state.h"
#include "core/persist/loopback.h"
#include "core/trackers/block_page/block_page.h"
#include "core/trackers/lists/blocklist_files.h"
#include "core/trackers/lists/site_name.h"
#include "core/trackers/protection/browser_protection.h"
#include "core/trackers/verdict/comfort.h"
#include "dashboard/api_parts.h"
#include "dashboard/body_model.h"
#include "dashboard/person_lines.h"

namespace kiv::dashboard {
namespace {

constexpr const char* LOGGER = "api";
constexpr std::size_t REASON_MAX = 80;
// A stopped engine loop never runs the drop; the rule stands without its count.
constexpr auto TUNNEL_DROP_WAIT = std::chrono::seconds(2);

ApiReply no_manager() { return detail_reply(503, "Blocklist manager not initialized"); }

// The route's refusal text, with the fault itself in the person's words beside it.
ApiReply name_refusal(std::string_view detail, std::string_view line) {
    return json_reply({{"detail", detail}, {"line", line}}, 400);
}

// Copied into a string because the NormalHost is a temporary that is gone on return. The result
// can be empty when nothing of the input survives, which check_rule handles by itself.
std::string site_of(std::string_view domain) { return std::string(NormalHost(domain).view()); }

Json text_list(const std::vector<std::string>& names) {
    // Starting from an explicit array makes an empty list answer as [] and not as null.
    Json out = Json::array();
    for (const std::string& name : names) out.push_back(name);
    return out;
}

// The manager's statistics, with the registered sources when the feed loader is bound.
trackers::BlocklistStats current_stats(const ApiParts& parts) {
    if (parts.lists_loader) return parts.lists_loader->stats();
    return parts.blocklist->get_stats();
}

// The proxy belongs to the engine loop: the drop runs there and this thread waits for its count.
std::size_t drop_tunnels(const ApiParts& parts, const std::string& site) {
    const std::shared_ptr<trackers::ProxyServer> proxy = parts.proxy;
    if (!proxy) return 0;
    // The lambda owns copies of the proxy pointer and the site, since the job may still run on the
    // engine loop after this function has given up waiting and returned.
    const auto drop = [proxy, site] {
        return hook::attempt({LOGGER, "Dropping tunnels", site},
                             [&] { return proxy->drop_connections_for_domain(site); });
    };
    // With no engine loop bound there is no thread to hand the job to, so the drop runs on the
    // calling thread.
    if (!parts.on_engine_loop) return drop();
    // Shared, so the promise outlives this call when the wait times out and the loop sets the
    // value late; it also makes the job copyable, which a promise held by value would not be.
    auto done = std::make_shared<std::promise<std::size_t>>();
    std::future<std::size_t> count = done->get_future();
    parts.on_engine_loop([done, drop] { done->set_value(drop()); });
    // After two seconds the answer is 0, though the loop may still drop the tunnels later: a count
    // of 0 means none are known to be dropped, not that none were open.
    if (count.wait_for(TUNNEL_DROP_WAIT) != std::future_status::ready) return 0;
    // A job the loop dropped unrun leaves a broken promise.
    return hook::attempt({LOGGER, "Dropping tunnels", site}, [&] { return count.get(); });
}

// ---- Rules ----

ApiReply list_rules(const ApiRequest&) {
    // Holding the shared pointer for the whole handler keeps this set of parts alive until the
    // reply is built.
    const auto parts = bound_parts();
    if (!parts->blocklist) return no_manager();
    return json_reply({{"rules", text_list(parts->blocklist->get_custom_rules())}});
}

ApiReply check_rule(const ApiRequest& request) {
    QueryReader query(request);
    const std::string domain = query.text("domain", {.min = 1});
    if (!query.ok()) return query.refusal();
    const auto parts = bound_parts();
    if (!parts->blocklist) return no_manager();
    const std::string host = site_of(domain);
    // A name that normalises to nothing is answered as a plain "not blocked" with an empty host,
    // so the manager is never asked about an empty name.
    if (host.empty())
        return json_reply(
            {{"host", ""}, {"blocked", false}, {"custom", false}, {"category", nullptr}});
    const trackers::BlockVerdict verdict = parts->blocklist->is_blocked(host);
    // An empty category becomes null, so the key is present in the reply either way.
    Json category = verdict.category.empty() ? Json(nullptr) : Json(verdict.category);
    return json_reply({{"host", host},
                       {"blocked", verdict.blocked},
                       {"custom", verdict.category == "custom"},
                       {"category", category}});
}

// Trims before cutting, so leading blanks do not use up the allowed length. A reason of blanks
// only, or none at all, becomes "user".
std::string rule_reason(std::string_view given) {
    const std::string reason = utf8_prefix(trim(given), REASON_MAX);
    return reason.empty() ? "user" : reason;
}

ApiReply add_rule(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string domain = body.text("domain", {.min = 1, .max = 253});
    const std::string given_reason = body.text_or("reason", "");
    if (!body.ok()) return body.refusal();
    const auto parts = bound_parts();
    if (!parts->blocklist) return no_manager();

    // The name is read before the manager is touched; from here on the cleaned host is used, so
    // the rule, the tunnel drop, the event and the reply all name the same site.
    const trackers::SiteName name = trackers::read_site_name(domain);
    if (!name.ok()) return name_refusal("Invalid or duplicate domain", name.refusal);
    const std::string& site = name.host;
    const trackers::RuleResult added = parts->blocklist->add_custom_rule(site, given_reason);
    // Two kinds of failure are told apart: failed() means the change itself went wrong and gives
    // 500, while a result that is merely not ok is a refusal of this name and gives 400 with a
    // line for the person.
    if (added.failed()) return detail_reply(500, added.error);
    if (!added.ok) return name_refusal("Invalid or duplicate domain", added.refusal);
    // The manager was given the reason as typed; this trimmed and cut form goes to the event store
    // only.
    const std::string reason = rule_reason(given_reason);
    // The rule must stand before the tunnels go, or a browser could reconnect in between and keep
    // an open way to the site.
    const std::size_t dropped = drop_tunnels(*parts, site);

    // Protection on: apply it again so the browser takes the rebuilt PAC now. It blocks on the
    // settings writes, so it runs here and never on the engine loop.
    hook::attempt({LOGGER, "Re-applying browser protection", site}, [] {
        // The state is asked first so that adding a rule never switches on a protection the person
        // has off.
        if (trackers::browser_protection::get_state().enabled)
            trackers::browser_protection::enable();
    });

    // The store is optional: without it the rule still holds and the reply is the same, but no
    // event is written.
    if (parts->store) {
        parts->store->log_event("user_block", site, "custom", "127.0.0.1",
                                {{"reason", reason},
                                 {"soft_what", "You blocked this."},
                                 {"soft_why", "You asked Kiv to keep this site away."},
                                 {"source", reason}});
        // The reply waits for the flush to finish, so a client that reads the events right after
        // it does not race the pending write.
        parts->store->flush().wait();
    }
    return json_reply({{"ok", true},
                       {"domain", site},
                       {"live", true},
                       {"dropped_connections", dropped},
                       {"message", "Blocked " + site +
                                       " immediately. Reload the page in your browser to see it "
                                       "stop."}});
}

// Unlike add_rule, this does not run the domain through read_site_name: the manager gets the text
// as typed and decides whether such a rule exists. The normalised form serves only the record and
// the reply.
ApiReply remove_rule(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string domain = body.text("domain", {.min = 1, .max = 253});
    if (!body.ok()) return body.refusal();
    const auto parts = bound_parts();
    if (!parts->blocklist) return no_manager();
    const trackers::RuleResult removed = parts->blocklist->remove_custom_rule(domain);
    if (removed.failed()) return detail_reply(500, removed.error);
    // Nothing was removed, so the handler leaves before anything is recorded.
    if (!removed.ok) return detail_reply(404, "Rule not found");
    const std::string site = site_of(domain);
    record_change(*parts, "rule_removed", site, "You removed your rule for " + site + ".");
    return json_reply({{"ok", true}, {"domain", site}});
}

ApiReply clear_rules(const ApiRequest&) {
    const auto parts = bound_parts();
    if (!parts->blocklist) return no_manager();
    const trackers::RuleResult cleared = parts->blocklist->clear_custom_rules();
    if (cleared.failed()) return detail_reply(500, cleared.error);
    // Clearing an empty list succeeds with removed 0 and leaves no record; with three rules the
    // record ends in "(3)".
    if (cleared.count > 0)
        record_change(*parts, "rules_cleared", "",
                      "You removed all your rules (" + std::to_string(cleared.count) + ").");
    return json_reply({{"ok", true}, {"removed", cleared.count}});
}

// ---- Approvals ----

ApiReply list_approved(const ApiRequest&) {
    const auto parts = bound_parts();
    if (!parts->blocklist) return no_manager();
    return json_reply({{"approved", text_list(parts->blocklist->get_approved_sites())}});
}

ApiReply approve_site(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string domain = body.text("domain", {.min = 1, .max = 253});
    if (!body.ok()) return body.refusal();
    const auto parts = bound_parts();
    if (!parts->blocklist) return no_manager();
    const trackers::SiteName name = trackers::read_site_name(domain);
    // The name reader and the manager can each refuse. Both refusals carry the same detail text,
    // and the line beside it tells the person which fault it was.
    if (!name.ok()) return name_refusal("Invalid domain", name.refusal);
    const std::string& site = name.host;
    const trackers::RuleResult approved = parts->blocklist->approve_site(site);
    if (approved.failed()) return detail_reply(500, approved.error);
    if (!approved.ok) return name_refusal("Invalid domain", approved.refusal);
    // Recorded only once the manager has accepted the approval, so a refused or failed one leaves
    // no trace among the person's changes.
    record_change(*parts, "site_allowed", site, "You allowed " + site + ".");
    return json_reply({{"ok", true},
                       {"domain", site},
                       {"live", true},
                       {"message", "Approved " + site + ". Reload the page to open it."}});
}

// Also ends Ease for the site (never-starve and its windows), the one way to undo a "Never
// block", so the block applies again on reload as the answer says.
ApiReply revoke_approved(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string domain = body.text("domain", {.min = 1, .max = 253});
    if (!body.ok()) return body.refusal();
    const auto parts = bound_parts();
    if (!parts->blocklist) return no_manager();
    const std::string site = site_of(domain);
    const trackers::RuleResult revoked = parts->blocklist->revoke_approval(domain);
    // A failed revoke returns before Ease is touched, so the site keeps its easing as well.
    if (revoked.failed()) return detail_reply(500, revoked.error);
    // Called whether or not an approval was found, and kept out of the condition below so that it
    // is not skipped by short-circuiting.
    const bool eased = trackers::stop_easing(site);
    // Either one is enough to go on: a site that was eased but never approved has revoked.ok false
    // and eased true, and is still taken off. Only when both are false is there nothing to undo.
    if (!revoked.ok && !eased) return detail_reply(404, "Approved site not found");
    // Connections already open were let through under the old approval, so they are closed to make
    // the next load be judged anew.
    const std::size_t dropped = drop_tunnels(*parts, site);
    record_change(*parts, "site_removed", site, "You took " + site + " off the sites you allowed.");
    return json_reply(
        {{"ok", true},
         {"domain", site},
         {"dropped_connections", dropped},
         {"message", "Removed approval for " + site + ". Reload to apply block again."}});
}

// ---- The block page's buttons ----

// The block page's buttons come without the API token, so each press must prove itself: JSON
// only (a cross-site form cannot send it without a preflight), from the dashboard's own origin,
// with the one-time token of a page Kiv rendered for this very host.
std::optional<ApiReply> press_refusal(const ApiRequest& request) {
    const std::string type = to_lower_ascii(trim(request.header("content-type").value_or("")));
    // Parameters are accepted only after a semicolon: "Application/JSON; charset=utf-8" passes
    // once lowercased, while "application/jsonp" is refused although it begins the same way.
    if (type != "application/json" && !type.starts_with("application/json;"))
        return detail_reply(415, "Content-Type must be application/json");
    // Trailing slashes are cut because the comparison below is exact. A missing header reads as an
    // empty string and is compared like any other value.
    std::string origin = trim(request.header("origin").value_or(""));
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    const std::vector<std::string> allowed = persist::allowed_origins();
    if (std::find(allowed.begin(), allowed.end(), origin) == allowed.end())
        return detail_reply(403, "Origin not allowed");
    // No value means that the headers are in order; the page's token is still unchecked at this
    // point.
    return std::nullopt;
}

// What a press carries once its headers and body have been read: site is the vetted host, and
// token is the text as sent, which the caller must still verify against that host.
struct Press {
    std::string site;
    std::string token;
};

// The pressed site, as the page names the host it was rendered for.
std::variant<Press, ApiReply> read_press(const ApiRequest& request) {
    // The headers are judged before the body is parsed, so a press from elsewhere is told nothing
    // about its content.
    if (auto refused = press_refusal(request)) return *refused;
    BodyReader body(request.body);
    const std::string domain = body.text("domain", {.min = 1, .max = 253});
    // A missing token is not a body error: it becomes an empty string and is left to
    // verify_block_token, whose refusal the person sees as an expired page.
    std::string token = body.text_or("token", "");
    if (!body.ok()) return body.refusal();
    // Normalised first and vetted after, so the vetting sees the same form of the host that the
    // token check and the manager get later. Not const, so that the host can be moved into the
    // result.
    trackers::SiteName site = trackers::vet_site_name(site_of(domain));
    if (!site.ok()) return name_refusal("Invalid domain", site.refusal);
    return Press{std::move(site.host), std::move(token)};
}

ApiReply stale_page() {
    return detail_reply(403, "This block page has expired. Reload it and try again.");
}

// A page can be pressed by anything on this PC, so a threat host passes only when the person
// confirms it from the dashboard. The token holds the verdict the page was rendered with; the
// manager is asked again, as the host may have become a threat since, or the page may have come
// from a server that does not know the verdict. An attack-memory row counts whatever its word.
bool threat_press(const ApiParts& parts, const std::string& site, std::string_view page_category) {
    // The category from the page is enough by itself. The manager is asked only when that does not
    // settle it, and with no manager bound the page's category alone decides.
    if (trackers::passes_only_with_api_token(page_category)) return true;
    // Asked past approvals and allowances: an allowance the person gave with the token must not
    // let any page make a threat host pass for good without it.
    return parts.blocklist && parts.blocklist->listed_as_threat(site);
}

ApiReply blocked_continue(const ApiRequest& request) {
    auto read = read_press(request);
    if (auto* refused = std::get_if<ApiReply>(&read)) return *refused;
    // This refers into the variant above, which must therefore live until the handler returns.
    const Press& press = std::get<Press>(read);
    // The token comes first because check.category is used below, and only a verified token
    // vouches for it. A bad token gives 403 even for a threat host; 401 is kept for a good token
    // without the API token.
    const trackers::BlockTokenCheck check = trackers::verify_block_token(press.site, press.token);
    if (!check.ok) return stale_page();
    // A caller with the API token skips the threat test altogether, which is how a confirmation
    // from the dashboard gets through.
    if (!request.with_token && threat_press(*bound_parts(), press.site, check.category))
        return detail_reply(401, "Unauthorized");
    // Asks for 30 minutes. The record below uses the minutes that Ease reports back and falls back
    // to 30 when it reports none, so a different window is named as it was granted.
    const trackers::EaseResult eased = trackers::ease_host(press.site, 30, "blocked-continue");
    record_change(*bound_parts(), "continued", press.site,
                  "You let " + press.site + " load for " +
                      std::to_string(eased.minutes.value_or(30)) + " minutes from its block page.");
    return json_reply(
        {{"ok", true},
         {"domain", press.site},
         {"action", "continue"},
         {"line", eased.line.empty() ? "This page can load. Kiv still watches." : eased.line},
         {"go", "https://" + press.site + "/"}});
}

ApiReply blocked_never(const ApiRequest& request) {
    auto read = read_press(request);
    if (auto* refused = std::get_if<ApiReply>(&read)) return *refused;
    const Press& press = std::get<Press>(read);
    const auto parts = bound_parts();
    // Needed here but not in blocked_continue: this press stores an approval with the manager,
    // while the other only eases the host.
    if (!parts->blocklist) return no_manager();
    const trackers::BlockTokenCheck check = trackers::verify_block_token(press.site, press.token);
    if (!check.ok) return stale_page();
    if (!request.with_token && threat_press(*parts, press.site, check.category))
        return detail_reply(401, "Unauthorized");

    // The approval comes before every other effect, so a failure or refusal here leaves the host
    // set, Ease and the record as they were.
    const trackers::RuleResult approved = parts->blocklist->approve_site(press.site);
    if (approved.failed()) return detail_reply(500, approved.error);
    if (!approved.ok) return name_refusal("Invalid domain", approved.refusal);
    // Rebuilt after the approval so that the saved set is made with it in place.
    hook::attempt({LOGGER, "Saving the compact host set", press.site},
                  [&] { parts->blocklist->rebuild_kivset(true); });
    // Never-starve also lets the site load for the next hour.
    trackers::never_starve_host(press.site, "never-block");
    record_change(*parts, "never_block", press.site,
                  "You told Kiv never to block " + press.site + ".");
    return json_reply({{"ok", true},
                       {"domain", press.site},
                       {"action", "never"},
                       {"line", "Kiv won't block this ever on this PC."},
                       {"go", "https://" + press.site + "/"}});
}

// ---- Switches and lists ----

ApiReply toggle_category(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string category = body.text("category");
    const bool enabled = body.flag("enabled");
    if (!body.ok()) return body.refusal();
    // This name is a saved setting and not a list category, so it is handled before the manager is
    // needed: it works with no manager bound, and its reply has no stats.
    if (category == "hide_sensors_on_check") {
        persist::patch(persist::state::HIDE_SENSORS_ON_CHECK, enabled);
        return json_reply({{"ok", true}, {"category", category}, {"enabled", enabled}});
    }
    const auto parts = bound_parts();
    if (!parts->blocklist) return no_manager();
    // The manager decides which categories exist; an unknown one changes nothing further and is
    // answered with 400.
    if (!parts->blocklist->toggle_category(category, enabled))
        return detail_reply(400, "Unknown category");
    if (category == "block_ads") {
        // A changed list mode reloads the tracker lists now, on this thread.
        hook::attempt({LOGGER, "Reloading the tracker lists"},
                      [&] { parts->blocklist->apply_pending_reload(); });
    }
    // The stats are read after any reload above, so the figures are not those of the lists it
    // replaced.
    return json_reply({{"ok", true},
                       {"category", category},
                       {"enabled", enabled},
                       {"stats", current_stats(*parts).to_json()}});
}

// One built-in feed as the status reply shows it: name and tier go out as they are, while feed_key
// is what the manager is asked about.
struct FeedRow {
    const char* name;
    const char* tier;
    const char* feed_key;
    // Points at the total to read for this row. Rows share totals: DNS Pro, Unified Hosts and
    // EasyPrivacy all read tracker_domains, so the number is not the feed's own count.
    std::size_t trackers::BlocklistStats::*count;
    bool deep_only;  // "idle" unless the list mode is "deep"
};

// The reply keeps this order, followed by the miner list and then the registered sources.
constexpr FeedRow FEED_ROWS[] = {
    {"DNS Pro", "trackers", "dns_pro", &trackers::BlocklistStats::tracker_domains, false},
    {"Unified Hosts", "trackers", "unified_hosts", &trackers::BlocklistStats::tracker_domains,
     false},
    {"EasyList", "ads", "easylist", &trackers::BlocklistStats::ad_domains, true},
    {"EasyPrivacy", "trackers", "easyprivacy", &trackers::BlocklistStats::tracker_domains, true},
    {"URLhaus", "malware", "urlhaus", &trackers::BlocklistStats::malware_domains, false},
    {"DNS threat", "malware", "dns_tif", &trackers::BlocklistStats::malware_domains, false},
    {"Phishing Army", "malware", "phishing_army", &trackers::BlocklistStats::malware_domains,
     false},
    {"CERT Polska", "malware", "cert_pl", &trackers::BlocklistStats::malware_domains, false},
    {"Feodo Tracker", "malware", "feodo", &trackers::BlocklistStats::malware_domains, false},
};

// The fallback covers a missing key, a value that is not text and an empty text alike: with the
// fallback "failed", both {"status": ""} and {"status": 5} give "failed".
std::string text_member(const Json& row, std::string_view key, std::string_view fallback) {
    const Json* value = find_member(row, key);
    if (value != nullptr && value->is_string() && !value->get<std::string>().empty())
        return value->get<std::string>();
    return std::string(fallback);
}

// The miner list is an optional file beside the lists: without it nothing failed.
std::string miner_status(const trackers::BlocklistStats& stats) {
    if (stats.miner_domains > 0) return "active";
    std::error_code error;
    // The error_code form does not throw. When the lookup itself fails it returns false and sets
    // error, so absent alone would call an unreadable path "not used"; testing error as well makes
    // it "failed". A file that is there but yielded no domains is "failed" too.
    const bool absent = !std::filesystem::exists(trackers::crypto_miners_path(), error);
    return absent && !error ? "not used" : "failed";
}

ApiReply blocklist_status(const ApiRequest&) {
    const auto parts = bound_parts();
    if (!parts->blocklist) return no_manager();
    const trackers::BlocklistStats stats = current_stats(*parts);
    // An empty mode counts as "fast", and lowercasing lets "Deep" match the test below. In any
    // mode but "deep", EasyList and EasyPrivacy are "idle" without the manager being asked.
    const std::string mode =
        stats.blocklist_mode.empty() ? "fast" : to_lower_ascii(stats.blocklist_mode);
    Json sources = Json::array();
    for (const FeedRow& row : FEED_ROWS) {
        const std::size_t count = stats.*row.count;
        const std::string status =
            row.deep_only && mode != "deep"
                ? "idle"
                : parts->blocklist->source_status(row.feed_key, static_cast<std::int64_t>(count));
        sources.push_back({{"name", row.name}, {"tier", row.tier}, {"status", status}});
    }
    sources.push_back({{"name", "Crypto miner pools (local)"},
                       {"tier", "miner"},
                       {"status", miner_status(stats)}});
    // Only an object can be walked by name; anything else means no registered sources to add. A
    // row lacking a category or status is shown as a "tracker" source that "failed".
    if (stats.sources.is_object()) {
        for (const auto& [name, row] : stats.sources.items()) {
            sources.push_back({{"name", name},
                               {"tier", text_member(row, "category", "tracker")},
                               {"status", text_member(row, "status", "failed")}});
        }
    }
    return json_reply({{"sources", sources},
                       {"stats", stats.to_json()},
                       {"lists_healthy", stats.lists_healthy},
                       {"offline", parts->lists_loader && parts->lists_loader->offline()}});
}

ApiReply refresh_blocklists(const ApiRequest&) {
    const auto parts = bound_parts();
    // Both are required: the loader does the refresh, and the shared 503 answer stands for either
    // one missing.
    if (!parts->blocklist || !parts->lists_loader) return no_manager();
    // Downloads every feed; the request stays open until the new sets are published.
    const trackers::FullLoad load = parts->lists_loader->force_refresh();
    Json reply = {{"ok", true}};
    // update() overwrites keys that are already there, so an "ok" in the outcome would replace the
    // one set above. The stats are written last and win over any the outcome carries.
    reply.update(load.outcome.to_json());
    reply["stats"] = current_stats(*parts).to_json();
    return json_reply(reply);
}

ApiReply add_blocklist_source(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string name = body.text("name", {.min = 1, .max = 40});
    const std::string url = body.text("url", {.min = 8, .max = 500});
    // Both of these may be left out of the body; the defaults describe a tracker list in hosts
    // format. Only lengths are checked here, and register_source judges the values.
    const std::string category = body.text_or("category", "tracker");
    const std::string parser = body.text_or("parser", "hosts");
    if (!body.ok()) return body.refusal();
    const auto parts = bound_parts();
    if (!parts->blocklist || !parts->lists_loader) return no_manager();
    const trackers::RegisterSourceReply added =
        parts->lists_loader->register_source(name, url, category, parser);
    // The loader's own error text is passed on when it gives one; the general sentence covers an
    // empty one.
    if (!added.ok)
        return detail_reply(400, added.error.empty() ? "Could not add list" : added.error);
    return json_reply({{"ok", true}, {"name", added.name}, {"stats", added.stats.to_json()}});
}

}  // namespace

// The handlers are in an unnamed namespace, so other files reach them only through this table; a
// new handler does nothing until it has a line here. One path can serve several methods, each
// registered separately.
void add_rule_routes(RouteTable& table) {
    table.add("GET", "/api/rules/check", check_rule);
    table.add("DELETE", "/api/rules/all", clear_rules);
    table.add("GET", "/api/rules", list_rules);
    table.add("POST", "/api/rules", add_rule);
    table.add("DELETE", "/api/rules", remove_rule);
    table.add("GET", "/api/approved", list_approved);
    table.add("POST", "/api/approved", approve_site);
    table.add("DELETE", "/api/approved", revoke_approved);
    table.add("POST", "/api/blocked/continue", blocked_continue);
    table.add("POST", "/api/blocked/never", blocked_never);
    table.add("POST", "/api/toggle", toggle_category);
    table.add("GET", "/api/blocklists/status", blocklist_status);
    table.add("POST", "/api/blocklists/refresh", refresh_blocklists);
    table.add("POST", "/api/blocklists/sources", add_blocklist_source);
}

}  // namespace kiv::dashboard
