/*
 * Lists the open asks and hands the person's choice for a site to the quiet-site functions.
 * Continue and Block share one template that reads and normalizes the domain and turns a refused
 * choice into a 400; each supplies only the call to make.
 */
#include "dashboard/quiet_site_routes.h"

#include <string>
#include <vector>

#include "common/host_name.h"
#include "core/act/quiet_site_ask.h"
#include "dashboard/api_parts.h"
#include "dashboard/body_model.h"

namespace kiv::dashboard {
namespace {

ApiReply pending(const ApiRequest&) {
    const std::vector<act::QuietSiteCard> cards = act::list_quiet_sites();
    Json items = Json::array();
    for (const act::QuietSiteCard& card : cards) items.push_back(card.to_json());
    // "item" repeats the first card for readers that show one at a time. The empty case is tested
    // because front() on an empty array is undefined.
    return json_reply(
        {{"ok", true}, {"items", items}, {"item", cards.empty() ? Json(nullptr) : items.front()}});
}

template <class Choose>
ApiReply answer(const ApiRequest& request, Choose&& choose) {
    BodyReader body(request.body);
    // The length limits apply to the text as sent, before it is normalized.
    const std::string domain = body.text("domain", {.min = 1, .max = 253});
    if (!body.ok()) return body.refusal();
    const act::QuietSiteChoice choice = choose(normalize_host(domain));
    if (!choice.ok) return detail_reply(400, choice.error);
    return json_reply(choice.to_json());
}

ApiReply continue_site(const ApiRequest& request) {
    return answer(request, [](const std::string& site) {
        return act::choose_continue(site, bound_parts()->blocklist.get());
    });
}

ApiReply block_site(const ApiRequest& request) {
    return answer(request, [](const std::string& site) { return act::choose_block(site); });
}

}  // namespace

void add_quiet_site_routes(RouteTable& table) {
    table.add("GET", "/api/quiet-site/pending", pending);
    table.add("POST", "/api/quiet-site/continue", continue_site);
    table.add("POST", "/api/quiet-site/block", block_site);
}

}  // namespace kiv::dashboard
