/*
 * Reports the browser shield, DNS and link-cleaning state as one JSON object, and switches the
 * browser and system DNS layers on or off. Successful switches and status reads both answer
 * through shield(), which reads the state afresh, so a reply shows what holds after the change.
 * For "all" the browser step runs first, and its failure ends the request before system DNS is
 * touched.
 */
#include "dashboard/local_shield_routes.h"

#include <optional>
#include <string>

#include "common/text.h"
#include "core/trackers/dns/doh_client.h"
#include "core/trackers/protection/browser_protection.h"
#include "core/trackers/protection/system_dns_shield.h"
#include "core/trackers/proxy/request_scrub.h"
#include "core/voice/kiv_voice.h"
#include "dashboard/api_parts.h"
#include "dashboard/body_model.h"
#include "dashboard/protection_routes.h"

namespace kiv::dashboard {
namespace {

namespace bp = trackers::browser_protection;

constexpr std::string_view BROWSER_UPDATED = "Browser shield updated.";
constexpr std::string_view ENABLE_FAILED = "Could not enable browser shield";
constexpr std::string_view DISABLE_FAILED = "Could not turn the browser shield off.";

// Without a blocklist the same four keys are still answered, with zero counts, so the reply keeps
// its shape.
Json lists_json(const ApiParts& parts) {
    if (!parts.blocklist)
        return {{"mode", "fast"},
                {"tracker_domains", 0},
                {"total_domains", 0},
                {"ads_trackers_enabled", true}};
    const trackers::BlocklistStats stats = parts.blocklist->get_stats();
    return {{"mode", stats.blocklist_mode},
            {"tracker_domains", stats.tracker_domains},
            {"total_domains", stats.total_domains},
            {"ads_trackers_enabled", stats.ads_trackers_enabled}};
}

// A missing DNS server is read as an empty stats object, so all three keys stay in the reply.
Json dns_json(const ApiParts& parts) {
    const Json stats = parts.dns ? parts.dns->get_stats() : Json::object();
    return {{"avg_latency_ms", number_member(stats, "avg_dns_latency_ms")},
            {"blocked", integer_member(stats, "blocked_queries")},
            {"forwarded", integer_member(stats, "forwarded_queries")}};
}

// Only cleaned_http depends on the bound proxy and is 0 without one; the scrub counts are read
// whether or not there is a proxy.
Json freedom_json(const ApiParts& parts) {
    const trackers::FreedomPromise promise = trackers::freedom_promise();
    const trackers::ScrubStats scrub = trackers::scrub_stats();
    return {{"title", promise.title},
            {"plain", promise.plain},
            {"honest_limit", promise.honest_limit},
            {"cleaned_http", parts.proxy ? parts.proxy->get_stats().freedom_cleaned : 0},
            {"params_stripped", scrub.params_stripped},
            {"referers_scrubbed", scrub.referers_scrubbed},
            {"headers_hardened", scrub.headers_hardened},
            {"requests_cleaned", scrub.requests_cleaned}};
}

// `ok` is the outcome the caller passes in, not a summary of the layers' state. The message key is
// left out entirely when there is none, while an empty string is still sent.
Json shield(bool ok, std::optional<std::string> message) {
    const std::shared_ptr<const ApiParts> parts = bound_parts();
    Json out = {{"ok", ok},
                {"packaged", true},
                {"browser", browser_protection_json()},
                {"doh", trackers::doh::status()},
                {"system_dns", trackers::system_dns_shield_status()},
                {"lists", lists_json(*parts)},
                {"dns", dns_json(*parts)},
                {"freedom", freedom_json(*parts)},
                {"story", voice::trust_story()}};
    if (message) out["message"] = *message;
    return out;
}

ApiReply get_shield(const ApiRequest&) { return json_reply(shield(true, std::nullopt)); }

// Full PC DNS always leads to the port Kiv's DNS server is bound to (the bind state), never a
// preferred or default one that may have no listener. Only a test's settings move the mode's
// own port off 53 (`testing: system_dns_listen_port`).
trackers::SystemShieldReply dns_layer(bool enabled, const core::EngineConfig& config) {
    if (!enabled) return trackers::disable_system_dns_shield();
    trackers::SystemShieldOptions options;
    // Either lookup may find nothing, and a value that isn't a JSON integer, such as the string
    // "5353", is passed over; in those cases listen_port keeps the default from the options.
    const Json* testing = find_member(config.document, "testing");
    const Json* port =
        testing != nullptr ? find_member(*testing, "system_dns_listen_port") : nullptr;
    if (port != nullptr && port->is_number_integer()) options.listen_port = port->get<int>();
    return trackers::enable_system_dns_shield(options);
}

// Takes `enabled` and a `layer` of "browser", "system_dns" or "all". For example, {"enabled":
// false, "layer": "all"} turns the browser shield off, then system DNS, and on success answers ok
// with no message.
ApiReply set_shield(const ApiRequest& request) {
    BodyReader body(request.body);
    const bool enabled = body.flag("enabled");
    std::string layer = to_lower_ascii(trim_view(body.text_or("layer", "browser")));
    // Checked after both fields are read and before any layer is switched, so a refused body
    // changes nothing.
    if (!body.ok()) return body.refusal();
    // The default above covers a missing layer; this one covers text that is blank after trimming.
    if (layer.empty()) layer = "browser";
    const bool browser = layer == "browser" || layer == "all";
    const bool system_dns = layer == "system_dns" || layer == "all";
    // Any other layer name switches nothing and gets the same answer as a status read.
    if (!browser && !system_dns) return json_reply(shield(true, std::nullopt));

    if (browser) {
        // A failed enable answers 500 with only the detail, while a failed disable answers the
        // full state with ok false.
        if (enabled && !bp::enable()) return detail_reply(500, ENABLE_FAILED);
        // A failed off is said as one: the person must not think browsing is back to normal.
        if (!enabled && !bp::disable())
            return json_reply(shield(false, std::string(DISABLE_FAILED)));
        if (layer == "browser") return json_reply(shield(true, std::string(BROWSER_UPDATED)));
    }
    // Reached for "system_dns", and for "all" once the browser step has worked. A failure here
    // doesn't undo that browser step.
    const trackers::SystemShieldReply reply = dns_layer(enabled, *bound_parts()->config);
    const std::string said = !reply.message.empty() ? reply.message : reply.error;
    // Turning everything off carries the DNS layer's text only on failure; the other paths to this
    // point send it either way.
    if (!enabled && layer == "all")
        return json_reply(reply.ok ? shield(true, std::nullopt) : shield(false, said));
    return json_reply(shield(reply.ok, said));
}

}  // namespace

void add_local_shield_routes(RouteTable& table) {
    table.add("GET", "/api/local-shield", get_shield);
    table.add("POST", "/api/local-shield", set_shield);
}

}  // namespace kiv::dashboard
