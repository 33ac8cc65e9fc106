#include "dashboard/kiv_check_routes.h"

#include <chrono>
#include <string>

#include "common/text.h"
#include "core/check/brief_devices.h"
#include "core/tissue/device_privacy.h"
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

// The brief again, now with what the PC's sensors are doing, and the card's lines from it. Runs
// on the Check's own thread: the sensor read may take a moment.
// Not built yet: the site's health report, which the brief is also to read; meanwhile the
// answer carries an empty report and the device cells only the live sensors.
void brief_again(check::CheckCard& card) {
    const check::BriefCard asked{.domain = card.domain,
                                 .signals = card.signals,
                                 .reach = card.reach,
                                 .alias_note = card.alias_note,
                                 .hops = card.hops,
                                 .verdict = std::string(check::to_text(card.verdict)),
                                 .title = card.title,
                                 .site_name = card.site_name,
                                 .description = card.description,
                                 .devices = check::devices_in_use(tissue::get_status_cached())};
    check::SiteBrief brief = check::build_brief(card.domain, asked);
    card.card_facts.clear();
    card.fact_rows = brief.facts;
    if (!brief.about.empty()) card.card_plain = brief.about;
    if (!brief.verdict.empty()) {
        card.soft_line = brief.verdict;
        card.label = brief.verdict;
    }
    card.site_brief = std::move(brief);
}

}  // namespace

ApiReply kiv_check_answer(const ApiRequest& request) {
    const QueryReader query(request);
    const std::string domain = trim(utf8_prefix(query.text_or("domain", ""), HOST_MAX));
    if (domain.empty()) return detail_reply(400, "domain required");
    check::CheckRequest ask{.force = true,
                            .reason = trim(utf8_prefix(query.text_or("reason", ""), WORD_MAX)),
                            .url = trim(utf8_prefix(query.text_or("url", ""), URL_MAX))};
    const CheckRunAnswer answer = check_runs().run(
        to_lower_ascii(domain),
        [domain, ask] {
            std::optional<check::CheckCard> card = check::check(domain, ask);
            // Only a card about a site has a brief; the early cards keep their own lines.
            if (card && card->site_brief) brief_again(*card);
            return card;
        },
        CHECK_DEADLINE);
    if (answer.timed_out || answer.refused) return detail_reply(504, TOO_LONG);
    if (!answer.card) return detail_reply(500, "Check failed");
    Json out = answer.card->to_json();
    out["ok"] = true;
    out["health"] = Json::object();
    return json_reply(out);
}

void add_kiv_check_routes(RouteTable& table) {
    table.add("GET", "/api/kiv-check", kiv_check_answer);
    table.add("POST", "/api/kiv-check/clear", clear_trackers);
}

}  // namespace kiv::dashboard
