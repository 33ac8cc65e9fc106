#include "dashboard/money_pause_routes.h"

#include <optional>
#include <string>
#include <vector>

#include "core/moment/hold/ritual_status.h"
#include "core/moment/pause/manual_pause.h"
#include "core/moment/pause/pause_answers.h"
#include "core/moment/pause/pending_pauses.h"
#include "dashboard/body_model.h"

namespace kiv::dashboard {
namespace {

constexpr std::string_view RESOLVE_FAILED = "Resolve failed";
// The Check's own prefix and its older name; each has its own rate count in the guard.
constexpr std::string_view PREFIXES[] = {"/api/money-pause", "/api/check"};

// This PC's card: the only answer that carries the gate nonces.
ApiReply pending_pauses(const ApiRequest&) {
    Json listed = Json::array();
    for (const moment::MoneyPause& pause : moment::list_pending())
        listed.push_back(pause.to_json(moment::GateNonce::shown));
    return json_reply({{"ok", true}, {"pending", listed}});
}

ApiReply manual_pause(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string note = body.text_or("note", "");
    if (!body.ok()) return body.refusal();
    const std::optional<moment::MoneyPause> opened = moment::start_manual_pause(note);
    return json_reply({{"ok", true}, {"hold", opened ? opened->to_json() : Json(nullptr)}});
}

ApiReply pause_status(const ApiRequest& request) {
    return json_reply(moment::ritual_status(request.params.at("hold_id")).to_json());
}

ApiReply resolve(const ApiRequest& request) {
    BodyReader body(request.body);
    // The pause comes from the path; the body's own id and domain are read only to hold them to
    // the body's types.
    body.text_or("hold_id", "");
    body.text_or("domain", "");
    const std::string decision = body.text("decision");
    const std::string codeword = body.text_or("codeword", "");
    const std::string nonce = body.text_or("gate_nonce", "");
    if (!body.ok()) return body.refusal();
    const moment::PauseResolution answer =
        moment::resolve_pause(request.params.at("hold_id"), decision, codeword, nonce);
    if (!answer.ok) return detail_reply(400, answer.error.empty() ? RESOLVE_FAILED : answer.error);
    return json_reply(answer.to_json());
}

}  // namespace

void add_money_pause_routes(RouteTable& table) {
    for (const std::string_view prefix : PREFIXES) {
        const std::string base(prefix);
        // The fixed paths first, so "pending" is never read as a pause id.
        table.add("GET", base + "/pending", pending_pauses);
        table.add("POST", base + "/manual", manual_pause);
        table.add("GET", base + "/{hold_id}", pause_status);
        table.add("POST", base + "/{hold_id}/resolve", resolve);
    }
    // The case page's answer is the same answer under its own name.
    table.add("POST", "/api/case/{hold_id}/act", resolve);
}

}  // namespace kiv::dashboard
