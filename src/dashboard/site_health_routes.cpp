#include "dashboard/site_health_routes.h"

#include <string>

#include "common/text.h"
#include "core/sense/site/site_health.h"
#include "dashboard/api_parts.h"
#include "dashboard/body_model.h"

namespace kiv::dashboard {
namespace {

// Far above any real name, so only junk is cut.
constexpr std::size_t DOMAIN_MAX = 2048;
constexpr int EVENTS_READ = 80;

ApiReply site_health(const ApiRequest& request) {
    const QueryReader query(request);
    const std::string domain = utf8_prefix(query.text_or("domain", ""), DOMAIN_MAX);
    const std::shared_ptr<const ApiParts> parts = bound_parts();
    sense::SiteHealthSources sources;
    if (parts->store)
        sources.events = parts->store->get_recent_activities({.limit = EVENTS_READ}).get();
    sources.sensor = tissue::get_status();
    // Not built yet: the remote site-grade service; no address is configured, so none is asked.
    const Json report = sense::assess(domain, sources);
    if (report.value("ok", false) != true)
        return detail_reply(400, report.value("error", std::string("Check failed")));
    return json_reply(report);
}

}  // namespace

void add_site_health_routes(RouteTable& table) {
    table.add("GET", "/api/site-health", site_health);
}

}  // namespace kiv::dashboard
