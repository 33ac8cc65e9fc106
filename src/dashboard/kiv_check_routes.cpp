#include "dashboard/kiv_check_routes.h"

#include <chrono>
#include <string>

#include "common/text.h"
#include "dashboard/body_model.h"
#include "dashboard/check_runs.h"
#include "dashboard/tracker_routes.h"

namespace kiv::dashboard {
namespace {

constexpr std::chrono::seconds CHECK_DEADLINE{35};
// Checks at once, those that overran their ask included; the guard lets 30 asks a minute in.
constexpr std::size_t MAX_CHECKS = 4;
constexpr std::string_view TOO_LONG = "That check took too long. Try again.";
// Far above any real value, so only junk is cut.
constexpr std::size_t HOST_MAX = 2048;
constexpr std::size_t WORD_MAX = 80;
constexpr std::size_t URL_MAX = 4096;

CheckRuns& check_runs() {
    static CheckRuns runs(MAX_CHECKS);
    return runs;
}

ApiReply kiv_check_get(const ApiRequest& request) {
    const QueryReader query(request);
    const std::string domain = trim(utf8_prefix(query.text_or("domain", ""), HOST_MAX));
    if (domain.empty()) return detail_reply(400, "domain required");
    check::CheckRequest ask{.force = true,
                            .reason = trim(utf8_prefix(query.text_or("reason", ""), WORD_MAX)),
                            .url = trim(utf8_prefix(query.text_or("url", ""), URL_MAX))};
    const CheckRunAnswer answer = check_runs().run(
        to_lower_ascii(domain), [domain, ask] { return check::check(domain, ask); },
        CHECK_DEADLINE);
    if (answer.timed_out || answer.refused) return detail_reply(504, TOO_LONG);
    if (!answer.card) return detail_reply(500, "Check failed");
    check::CheckCard card = *answer.card;
    // Not built yet: the site's health report and the brief rebuilt with it; meanwhile the
    // answer carries an empty report and the Check's own brief, whose verdict line is the label.
    if (card.site_brief && !card.site_brief->verdict.empty()) {
        card.soft_line = card.site_brief->verdict;
        card.label = card.site_brief->verdict;
    }
    Json out = card.to_json();
    out["ok"] = true;
    out["health"] = Json::object();
    return json_reply(out);
}

}  // namespace

void add_kiv_check_routes(RouteTable& table) {
    table.add("GET", "/api/kiv-check", kiv_check_get);
    table.add("POST", "/api/kiv-check/clear", clear_trackers);
}

}  // namespace kiv::dashboard
