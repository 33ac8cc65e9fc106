#include "dashboard/allowance_routes.h"

#include <cmath>
#include <map>
#include <string>

#include "common/clock.h"
#include "common/host_name.h"
#include "core/trackers/verdict/comfort.h"
#include "core/trackers/verdict/session_allow.h"
#include "dashboard/api_parts.h"
#include "dashboard/body_model.h"
#include "dashboard/person_lines.h"

namespace kiv::dashboard {
namespace {

// A go-on allowance is stored for the host and its www twin; the page lists the pair once.
bool listed_by_twin(const std::map<std::string, double>& live, const std::string& host) {
    return host.starts_with("www.") && live.contains(host.substr(4));
}

// A "Never block" also opens an hour's window; the site is listed among the allowed sites, and
// the window is not an allowance that runs out.
void add_rows(Json& list, const std::map<std::string, double>& live, std::string_view kind,
              double t) {
    for (const auto& [host, until] : live) {
        if (until <= t || listed_by_twin(live, host) || trackers::is_never_starved(host)) continue;
        list.push_back({{"domain", host},
                        {"kind", kind},
                        {"until", until},
                        {"seconds_left", static_cast<std::int64_t>(std::ceil(until - t))}});
    }
}

ApiReply list_allowances(const ApiRequest&) {
    const double t = now();
    Json list = Json::array();
    add_rows(list, trackers::eased_hosts(), "continue", t);
    add_rows(list, trackers::session_allow::snapshot(), "go_on", t);
    return json_reply({{"allowances", std::move(list)}});
}

// Ends both kinds for the site: the person asked for the block to apply again, whichever
// button let it through.
ApiReply end_allowance(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string domain = body.text("domain", {.min = 1, .max = 253});
    if (!body.ok()) return body.refusal();
    const std::string site(NormalHost(domain).view());
    if (site.empty()) return detail_reply(400, "Invalid domain");
    const bool eased = trackers::has_live_ease(site) && trackers::stop_easing(site);
    const bool went_on = trackers::session_allow::end(site);
    if (!eased && !went_on) return detail_reply(404, "Allowance not found");
    record_change(*bound_parts(), "allowance_ended", site,
                  "You ended the time-limited allowance for " + site + ".");
    return json_reply({{"ok", true},
                       {"domain", site},
                       {"message", "Ended the allowance for " + site +
                                       ". Reload the page to apply the block again."}});
}

}  // namespace

void add_allowance_routes(RouteTable& table) {
    table.add("GET", "/api/allowances", list_allowances);
    table.add("DELETE", "/api/allowances", end_allowance);
}

}  // namespace kiv::dashboard
