/*
 * Turns the hold page's requests into calls on the moment functions and their answers into JSON.
 * The handlers with a body share one order: read the fields through a BodyReader, return its
 * refusal if one was bad, and only then act, so a refused body changes nothing. Failures come back
 * as a detail reply, 400 for a decision that was not accepted and 500 for something that could not
 * be saved or started. Finishing the first run also posts work to a lane of its own, so the answer
 * does not wait for it.
 */
#include "dashboard/hold_routes.h"

#include <optional>
#include <string>

#include "common/text.h"
#include "core/moment/hold/first_run.h"
#include "core/moment/hold/hold_controls.h"
#include "core/moment/hold/hold_decide.h"
#include "core/moment/hold/scoreboard.h"
#include "core/moment/hold/weekly_digest.h"
#include "core/moment/intake/hold_engine.h"
#include "core/voice/kiv_voice_lines.h"
#include "dashboard/api_parts.h"
#include "dashboard/body_model.h"
#include "dashboard/practice_routes.h"
#include "dashboard/slow_lane.h"

namespace kiv::dashboard {
namespace {

constexpr std::string_view DECIDE_FAILED = "Decide failed";
constexpr std::string_view FIRST_RUN_NOT_SAVED = "Could not save the first run.";

// Bounds of the hold bodies: far above any real value, so only junk is refused.
constexpr TextLimits ID_LIMITS{.max = 200};
constexpr TextLimits WORD_LIMITS{.max = 40};
constexpr TextLimits DOMAIN_LIMITS{.max = 253};
constexpr TextLimits SECRET_LIMITS{.max = 256};
// Unlike the limits above, this one cuts: a longer pack name is shortened and still tried, not
// refused.
constexpr std::size_t PACK_MAX = 40;

ApiReply decide(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string hold_id = body.text_or("hold_id", "", ID_LIMITS);
    // The decision is read with text and the other fields with text_or, which gives an empty
    // string for a field left out.
    const std::string decision = body.text("decision", WORD_LIMITS);
    // Read to hold them to their types only: each place decides on its own host, and the
    // codeword is accepted and not used.
    body.text_or("domain", "", DOMAIN_LIMITS);
    body.text_or("codeword", "", SECRET_LIMITS);
    const std::string nonce = body.text_or("gate_nonce", "", SECRET_LIMITS);
    // One check after all the reads covers every field, the two unused ones included, so it must
    // stay below the last read and above the decide call.
    if (!body.ok()) return body.refusal();
    // The shared pointer is kept for the whole call, so the raw blocklist and store pointers taken
    // from it stay valid until decide returns. Either may be null when that part is not bound.
    const std::shared_ptr<const ApiParts> parts = bound_parts();
    const moment::HoldDecideAnswer answer =
        moment::decide(parts->blocklist.get(), parts->store.get(), hold_id, decision, nonce);
    if (!answer.ok()) {
        const std::string error = answer.error();
        // An answer that failed without a text of its own still gets a readable detail.
        return detail_reply(400, error.empty() ? DECIDE_FAILED : error);
    }
    return json_reply(answer.to_json());
}

Json with_ok(const Json& record) {
    Json out{{"ok", true}};
    // The record is merged second, so its own keys win, an ok among them.
    out.update(record);
    return out;
}

ApiReply controls(const ApiRequest&) {
    return json_reply(with_ok(moment::get_controls().to_json()));
}

ApiReply quiet_mode(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string mode = body.text("mode", WORD_LIMITS);
    if (!body.ok()) return body.refusal();
    // The mode is set in this statement and the controls are read in the next, so the card in the
    // answer already shows the new mode. Swapping them would send back the old one.
    Json out{{"ok", true}, {"quiet_mode", moment::set_quiet_mode(mode)}};
    out.update(moment::get_controls().to_json());
    return json_reply(out);
}

ApiReply leave_on(const ApiRequest& request) {
    BodyReader body(request.body);
    // Each switch is read as a maybe, so a body may name one and leave the other out, and the save
    // is told which were asked.
    const moment::LeaveOnFlags flags{.edge_bar_enabled = body.maybe_flag("edge_bar_enabled"),
                                     .rewards_ui_enabled = body.maybe_flag("rewards_ui_enabled")};
    if (!body.ok()) return body.refusal();
    const moment::ControlsSave saved = moment::set_leave_on_flags(flags);
    if (!saved.ok) return detail_reply(500, saved.error);
    return json_reply(saved.to_json());
}

ApiReply digest(const ApiRequest&) { return json_reply(moment::weekly_digest().to_json()); }

ApiReply score(const ApiRequest&) { return json_reply(with_ok(moment::scoreboard().to_json())); }

ApiReply first_run(const ApiRequest&) { return json_reply(moment::first_run_status().to_json()); }

// Registering the start at log-on may wait up to 30 s on a child process; its answer is not
// used, and asks that pile up while it runs become one more run at most.
SlowLane& start_switch_lane() {
    // Built on the first post and then shared by every later request, which is what lets repeated
    // asks fall together in one lane.
    static SlowLane lane("kiv-start-switch");
    return lane;
}

ApiReply complete_first_run(const ApiRequest&) {
    // Posted before the save and not waited for, so the start switch is asked for even when the
    // save below fails and the answer is 500.
    start_switch_lane().post([] { moment::set_start_with_windows(true); });
    const persist::StateSave saved = moment::mark_first_run_done();
    if (!saved.ok) return detail_reply(500, FIRST_RUN_NOT_SAVED);
    return json_reply({{"ok", true}, {"done", true}, {"message", voice::WELCOME_BACK}});
}

// Practice as "Try a fake link" starts it, with the pack named again.
ApiReply fire_drill(const ApiRequest& request) {
    const QueryReader query(request);
    const std::string asked = utf8_prefix(query.text_or("pack", ""), PACK_MAX);
    const std::optional<Json> record = try_fake_link(asked);
    if (!record) return detail_reply(500, PRACTICE_FAILED);
    // The record's practice_kind names what really started. The shortened name from the query
    // stands in when the record has none, and the same value goes out under both kind and pack.
    const std::string kind = record->value("practice_kind", asked);
    return json_reply({{"ok", true},
                       {"hold", *record},
                       {"kind", kind},
                       {"message", PRACTICE_MESSAGE},
                       {"pack", kind}});
}

}  // namespace

void add_hold_routes(RouteTable& table) {
    table.add("POST", "/api/hold/decide", decide);
    table.add("GET", "/api/hold/controls", controls);
    table.add("POST", "/api/hold/quiet-mode", quiet_mode);
    table.add("POST", "/api/hold/leave-on", leave_on);
    table.add("GET", "/api/hold/digest", digest);
    table.add("GET", "/api/hold/score", score);
    table.add("GET", "/api/hold/first-run", first_run);
    table.add("POST", "/api/hold/first-run", complete_first_run);
    table.add("POST", "/api/hold/fire-drill", fire_drill);
}

}  // namespace kiv::dashboard
