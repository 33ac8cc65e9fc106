/*
 * Answers a posted question by reading the body, checking the explainer switch, then composing on
 * a shared lane while the request's thread waits on a future. When the lane refuses the job, the
 * handler builds the plain answer itself.
 */
#include "dashboard/ask_routes.h"

#include "core/act/ask_kiv/ask_kiv.h"
#include "dashboard/answer_lane.h"
#include "dashboard/api_parts.h"
#include "dashboard/body_model.h"
#include "dashboard/internet_now_routes.h"

namespace kiv::dashboard {
namespace {

namespace ask = act::ask_kiv;

constexpr std::size_t ASK_WAITING_MAX = 4;

// Made on the first ask and shared by later ones, so the waiting limit holds across requests.
AnswerLane& ask_lane() {
    static AnswerLane lane("kiv-ask", ASK_WAITING_MAX);
    return lane;
}

// On when the section or its switch is absent.
bool explainer_enabled(const Json& config) {
    const Json* section = find_member(config, "explainer");
    if (section == nullptr || !section->is_object()) return true;
    const Json* enabled = find_member(*section, "enabled");
    return enabled == nullptr || is_truthy(enabled);
}

ask::AskSources program_sources() {
    ask::AskSources sources;
    // Ask speaks from the board as Ask reads it: the summary, without the event store.
    sources.board = []() -> std::optional<ask::BoardGlance> {
        const std::optional<Json> board = board_now(internet_now::Mode::summary, false);
        if (!board) return std::nullopt;
        return internet_now::glance_of(*board);
    };
    sources.model_status = [] {
        return explainer::shared_local_model(*bound_parts()->config).status();
    };
    return sources;
}

ApiReply money_assist(const ApiRequest& request) {
    // The true lets a blank body through, so the fields below take their fallbacks.
    BodyReader body(request.body, true);
    ask::AskQuestion question;
    question.domain = body.text_or("domain", "");
    question.note = body.text_or("note", "");
    question.message = body.text_or("message", "");
    question.history = body.maybe_list("history").value_or(Json());
    // Checked before the switch, so a malformed body gets 422 even with the explainer off.
    if (!body.ok()) return body.refusal();
    if (!explainer_enabled(bound_parts()->config->document))
        return detail_reply(503, "Explainer disabled");
    // The job holds its own copy of the question; the original is still needed below if the lane
    // refuses.
    std::optional<std::future<Json>> answer = ask_lane().submit([question]() -> Json {
        return ask::money_second_check(question, program_sources()).to_json();
    });
    if (!answer) return json_reply(ask::plain_second_check(question).to_json());
    return json_reply(answer->get());
}

}  // namespace

void add_ask_routes(RouteTable& table) { table.add("POST", "/api/money-assist", money_assist); }

}  // namespace kiv::dashboard
