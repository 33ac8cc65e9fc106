/*
 * Reports the browser-protection state in one JSON shape and lets a POST switch it on or off. The
 * switch is applied first and the state read again afterwards, so the reply shows the host and
 * ports as they stand after the change.
 */
#include "dashboard/protection_routes.h"

#include "core/trackers/protection/browser_protection.h"
#include "dashboard/body_model.h"

namespace kiv::dashboard {

namespace bp = trackers::browser_protection;

Json browser_protection_json() {
    const bp::BrowserProtectionState state = bp::get_state();
    Json json{{"enabled", state.enabled},
              {"proxy_host", state.proxy_host},
              {"proxy_port", state.proxy_port},
              {"dashboard_port", state.dashboard_port}};
    // The key is left out, not set to null, when there is nothing to report, so readers must test
    // for its presence.
    if (state.https_stop) json["https_stop"] = state.https_stop->to_json();
    return json;
}

namespace {

ApiReply get_browser_protection(const ApiRequest&) {
    Json reply{{"ok", true}};
    reply.update(browser_protection_json());
    return json_reply(reply);
}

// The person's own switch: off stays off (nothing puts it back) until they turn it on again.
ApiReply set_browser_protection(const ApiRequest& request) {
    BodyReader body(request.body);
    const bool enabled = body.flag("enabled");
    // Checked before the switch is touched, so a body without a valid flag changes nothing.
    if (!body.ok()) return body.refusal();
    if (!(enabled ? bp::enable() : bp::disable()))
        return detail_reply(500, "Could not update Windows proxy settings");
    Json reply{{"ok", true},
               {"enabled", enabled},
               {"live", true},
               {"message", enabled ? "Protection applied live. Open a new tab and try the site - "
                                     "no browser restart needed."
                                   : "Protection disabled. Browsing uses the normal internet "
                                     "again."}};
    reply.update(browser_protection_json());
    // The update above overwrites "enabled" with the state just read; this puts the requested
    // value back, so it has to come after the update.
    reply["enabled"] = enabled;
    return json_reply(reply);
}

}  // namespace

void add_protection_routes(RouteTable& table) {
    table.add("GET", "/api/browser-protection", get_browser_protection);
    table.add("POST", "/api/browser-protection", set_browser_protection);
}

}  // namespace kiv::dashboard
