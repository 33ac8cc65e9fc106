/*
 * Takes two JSON bodies, checks and normalises what they carry, and hands the result to the trap
 * memory or the stored state; a bad value is refused before anything is written.
 */
#include "dashboard/trap_routes.h"

#include <string>

#include "common/host_name.h"
#include "common/text.h"
#include "core/moment/decide/miss_learn.h"
#include "core/persist/app_state.h"
#include "dashboard/body_model.h"

namespace kiv::dashboard {
namespace {

ApiReply forget(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string domain = body.text("domain", {.min = 1, .max = 253});
    if (!body.ok()) return body.refusal();
    // The length check above is on the text as sent; text that passes it can still normalise to
    // nothing, hence the second check.
    const std::string site(NormalHost(domain).view());
    if (site.empty()) return detail_reply(400, "Need a site name");
    // The learner's own answer is not passed on: the forgetting is what was asked.
    moment::note_check_miss(site, {}, {}, {}, "forget");
    return json_reply({{"ok", true}, {"domain", site}, {"learned", true}});
}

ApiReply look_depth(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string asked = body.text_or("depth", "");
    if (!body.ok()) return body.refusal();
    std::string depth = to_lower_ascii(asked);
    // A missing depth and an empty one both mean full, and "LOOK" is stored as "look".
    if (depth.empty()) depth = "full";
    if (depth != "look" && depth != "full") return detail_reply(400, "The depth is look or full");
    persist::patch(persist::state::TRAP_LOOK_DEPTH, depth);
    return json_reply({{"ok", true}, {"depth", depth}});
}

}  // namespace

void add_trap_routes(RouteTable& table) {
    table.add("POST", "/api/trap/forget", forget);
    table.add("POST", "/api/trap/glance-depth", look_depth);
}

}  // namespace kiv::dashboard
