/*
 * Turns the comfort calls into calls on the trackers, the act code and the blocklist, and their
 * results into JSON. A handler that takes input reads its fields first and returns the reader's
 * refusal before it acts. The handlers keep no state between calls; the store and the blocklist
 * are taken from bound_parts() each time.
 */
#include "dashboard/comfort_routes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/host_name.h"
#include "common/text.h"
#include "core/act/while_away.h"
#include "core/trackers/feed/live_feed.h"
#include "core/trackers/verdict/comfort.h"
#include "dashboard/api_parts.h"
#include "dashboard/body_model.h"

namespace kiv::dashboard {
namespace {

constexpr int FIX_DEFAULT = 12;
constexpr int FIX_MOST = 24;
constexpr std::size_t RECOVERY_HOSTS = 6;
constexpr double EASE_LAST_WITHIN = 300;
constexpr std::string_view NEED_SITE = "Need a site name";

Json blocks_json(const std::vector<act::FixableBlock>& blocks) {
    Json list = Json::array();
    for (const act::FixableBlock& block : blocks) list.push_back(block.to_json());
    return list;
}

ApiReply comfort_status(const ApiRequest&) { return json_reply(trackers::status().to_json()); }

ApiReply recent_blocks(const ApiRequest& request) {
    QueryReader query(request);
    const std::int64_t asked = query.whole_or("limit", FIX_DEFAULT);
    if (!query.ok()) return query.refusal();
    // An asked 0 means the default, not the least: 0 gives 12, -5 gives 1 and 100 gives 24. The
    // clamp works in 64 bits, so a huge number is cut to 24 before it is narrowed to int.
    const int limit =
        asked == 0 ? FIX_DEFAULT : static_cast<int>(std::clamp<std::int64_t>(asked, 1, FIX_MOST));
    return json_reply(
        {{"ok", true},
         {"blocks", blocks_json(act::recent_blocks_for_fix(bound_parts()->store.get(), limit))}});
}

ApiReply ease_last(const ApiRequest&) {
    const std::optional<trackers::LiveCutItem> last = trackers::last_blocked(EASE_LAST_WITHIN);
    // No recent block and a block whose domain is only blanks both end as an empty host, and both
    // answer 404.
    const std::string host = last ? std::string(trim_view(last->domain)) : std::string();
    if (host.empty()) return detail_reply(404, "Nothing recent to ease");
    return json_reply(trackers::ease_host(host, trackers::AUTO_MINUTES_DEFAULT, "page").to_json());
}

ApiReply never_starve(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string domain = body.text("domain", {.min = 1, .max = 253});
    if (!body.ok()) return body.refusal();
    const std::string site(trim_view(domain));
    // The reader counts blanks towards its minimum of 1, so a single space passes there and is
    // caught here after the trim.
    if (site.empty()) return detail_reply(400, NEED_SITE);
    return json_reply(trackers::never_starve_host(site, "keep").to_json());
}

ApiReply something_wrong(const ApiRequest& request) {
    BodyReader body(request.body, true);
    const std::int64_t minutes = body.whole_or("minutes", trackers::DEFAULT_RECOVERY_MINUTES);
    const std::string domain = body.text_or("domain", "");
    if (!body.ok()) return body.refusal();
    const std::vector<act::FixableBlock> blocks =
        act::recent_blocks_for_fix(bound_parts()->store.get(), FIX_DEFAULT);
    std::vector<std::string> hosts;
    // Takes the first six named domains in the order the blocks came. Blocks without a domain use
    // up no place: of 12 blocks with 8 named, the first 6 of those 8 go in. Repeated domains are
    // not merged here.
    for (const act::FixableBlock& block : blocks) {
        if (hosts.size() == RECOVERY_HOSTS) break;
        if (!block.domain.empty()) hosts.push_back(block.domain);
    }
    Json answer = trackers::start_recovery(minutes, "something_wrong", domain, hosts).to_json();
    // The answer carries the whole list of blocks, also those left out of the hosts.
    answer["recent_blocks"] = blocks_json(blocks);
    return json_reply(answer);
}

ApiReply restore(const ApiRequest&) { return json_reply(trackers::restore_protection().to_json()); }

ApiReply approve(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string domain = body.text("domain", {.min = 1, .max = 253});
    if (!body.ok()) return body.refusal();
    // Held in a local so that the blocklist tested on the next line is the same one that approves
    // the site, and stays alive until then.
    const auto parts = bound_parts();
    if (!parts->blocklist) return detail_reply(503, "Blocklist not ready");
    const std::string site(NormalHost(domain).view());
    // The left side is tested first, so a name that normalises to nothing never reaches
    // approve_site.
    if (site.empty() || !parts->blocklist->approve_site(site).ok)
        return detail_reply(400, "Could not approve that site");
    return json_reply({{"ok", true},
                       {"domain", site},
                       {"message", "Approved " + site + ". Reload the page to open it."}});
}

ApiReply away(const ApiRequest&) {
    return json_reply(act::while_you_were_away(bound_parts()->store.get()).to_json());
}

}  // namespace

// ease-last and restore read no body but are POST, since they change something.
void add_comfort_routes(RouteTable& table) {
    table.add("GET", "/api/comfort/status", comfort_status);
    table.add("GET", "/api/comfort/recent-blocks", recent_blocks);
    table.add("POST", "/api/comfort/ease-last", ease_last);
    table.add("POST", "/api/comfort/never-starve", never_starve);
    table.add("POST", "/api/comfort/something-wrong", something_wrong);
    table.add("POST", "/api/comfort/restore", restore);
    table.add("POST", "/api/comfort/approve", approve);
    table.add("GET", "/api/comfort/away", away);
}

}  // namespace kiv::dashboard
