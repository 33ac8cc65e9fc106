/*
 * Turns a requested kind into a practice pack, gives back a pending drill of that pack or starts a
 * new one, and adds the practice fields to its JSON. A kind that maps to the ticket pack leaves
 * early with a walk record instead of a pause. The route handler wraps the record for the page, or
 * answers 500 when there is none.
 */
#include "dashboard/practice_routes.h"

#include <string>

#include "common/text.h"
#include "core/check/practice.h"
#include "core/moment/pause/fire_drill.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/persist/app_state.h"
#include "dashboard/body_model.h"

namespace kiv::dashboard {
namespace {

constexpr std::size_t KIND_MAX = 40;

std::optional<moment::MoneyPause> open_practice(const std::string& pack) {
    for (moment::MoneyPause& pause : moment::list_pending()) {
        if (pause.details.fire_drill && pause.details.fire_drill_pack == pack) return pause;
    }
    return std::nullopt;
}

Json ticket_walk() {
    // The walk returns before start_fire_drill, so the ticket pack is stored as the last one here;
    // the rotation in try_fake_link reads that value.
    persist::try_save_state(persist::StateUpdates()
                                .set(persist::state::LAST_FIRE_DRILL_PACK, std::string("ticket"))
                                .json());
    Json walk = moment::PracticeWalk{.domain = check::practice::host_for("ticket")}.to_json();
    walk["practice_kind"] = "ticket";
    walk["practice_name"] = check::practice::pack_name("ticket");
    return walk;
}

ApiReply try_a_fake_link(const ApiRequest& request) {
    const QueryReader query(request);
    const std::string kind = utf8_prefix(query.text_or("kind", ""), KIND_MAX);
    const std::optional<Json> record = try_fake_link(kind);
    if (!record) return detail_reply(500, PRACTICE_FAILED);
    // The kind in the answer is the pack that was opened, which differs from the query's when that
    // was empty or unknown.
    return json_reply({{"ok", true},
                       {"hold", *record},
                       {"kind", record->value("practice_kind", kind)},
                       {"message", PRACTICE_MESSAGE}});
}

}  // namespace

std::optional<Json> try_fake_link(std::string_view kind) {
    std::optional<std::string> pack = check::practice::pack_for_kind(kind);
    if (pack == "ticket") return ticket_walk();
    if (!pack) {
        // A stored value that is not text counts as no last pack, since get<std::string>() would
        // throw on it.
        const Json last = persist::get(persist::state::LAST_FIRE_DRILL_PACK, "");
        pack = check::practice::next_kind(last.is_string() ? last.get<std::string>() : "");
    }
    Json record;
    if (std::optional<moment::MoneyPause> open = open_practice(*pack)) {
        record = open->to_json();
    } else {
        const moment::FireDrill drill = moment::start_fire_drill(*pack);
        if (!drill.pause) return std::nullopt;
        record = drill.pause->to_json();
    }
    // Set after both branches, so a reused pause and a new one carry the same practice fields.
    record["practice"] = true;
    record["practice_kind"] = *pack;
    record["practice_name"] = check::practice::pack_name(*pack);
    record["kicker"] = moment::PRACTICE_KICKER;
    record["plain"] = check::practice::PRACTICE_PLAIN;
    return record;
}

void add_practice_routes(RouteTable& table) {
    table.add("POST", "/api/try-a-fake-link", try_a_fake_link);
}

}  // namespace kiv::dashboard
