/*
 * Serves a hold's note, checks pasted packs, finds covers and describes the pack format. Composing
 * and reading share note_answer, which returns either the note or a small {status, detail} object,
 * and reply_of turns that into the HTTP answer. Composing goes through a lane shared by the
 * requests, while reading runs directly on the request's thread. The pack description is put
 * together from the constants below, with no look at the request.
 */
#include "dashboard/bank_note_routes.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "common/text.h"
#include "core/check/feed_highlights.h"
#include "core/persist/witness_key.h"
#include "core/witness/bank_note.h"
#include "core/witness/bank_note_text.h"
#include "core/witness/desk_value.h"
#include "core/witness/witness_handoff.h"
#include "core/witness/witness_pack.h"
#include "core/witness/witness_reveal.h"
#include "dashboard/answer_lane.h"
#include "dashboard/api_parts.h"
#include "dashboard/body_model.h"

namespace kiv::dashboard {
namespace {

constexpr std::string_view MISSING_ID = "Missing note id";
constexpr std::string_view NOT_FOUND = "Kiv Check not found";
constexpr std::string_view NOT_WRITTEN = "Could not write note";
constexpr std::string_view BUSY = "Kiv is still writing other notes. Try again in a moment.";
constexpr std::string_view LOOKUP_MISS = "Not found";
// Posting a longer id is refused with 422, while the GET route cuts the id down to this length.
constexpr TextLimits ID_LIMITS{.max = 200};
constexpr TextLimits PACK_LIMITS{.max = 40000};
// Composes waiting behind the running one; more are refused, so a flood never queues.
constexpr std::size_t COMPOSE_WAITING_MAX = 4;

// Published as claim_fields by pack_description and not compared with a real claim here, so a
// change to the claim's fields has to be carried over by hand. The size is written out: one name
// too many will not compile, but one too few leaves an empty entry at the end.
constexpr std::array<std::string_view, 35> CLAIM_FIELDS = {"v",
                                                           "kiv",
                                                           "id",
                                                           "witness_id",
                                                           "issued_at",
                                                           "created_at",
                                                           "resolved_at",
                                                           "script_key",
                                                           "script_title",
                                                           "host",
                                                           "ascii_host",
                                                           "bank_label",
                                                           "surface",
                                                           "outcome",
                                                           "remote_live",
                                                           "clipboard_shape",
                                                           "rails",
                                                           "signals",
                                                           "band",
                                                           "check_verdict",
                                                           "policy_tags",
                                                           "desk_job",
                                                           "desk_triage",
                                                           "desk_now",
                                                           "reveal_codes",
                                                           "install_id",
                                                           "you_ip",
                                                           "site_ip",
                                                           "site_url",
                                                           "destination_host",
                                                           "niche",
                                                           "program",
                                                           "route",
                                                           "page_stack_hint",
                                                           "functions"};

// Neighbouring literals without a comma join into one sentence, as in the second and third
// entries. Dropping a comma between sentences would merge them and leave an empty last entry.
constexpr std::array<std::string_view, 6> HONEST_LIMITS = {
    "WID is unique to this Check's envelope. Not a form letter.",
    "Reveal codes are everything Kiv saw on that Check (host, remote, clipboard shape, rails, "
    "window).",
    "valid means the Ed25519 signature matches the public key in the pack (the pack was not "
    "altered).",
    "Network include is claim_hash only. Kiv does not upload facts or notify a bank.",
    "Kiv does not cancel transfers or decide fraud. A valid pack is not a refund.",
    "Live Witness is local on this PC. No cloud history claim."};

// Created on the first compose and shared from then on, so the waiting limit counts notes from
// different requests together.
AnswerLane& compose_lane() {
    static AnswerLane lane("kiv-bank-note", COMPOSE_WAITING_MAX);
    return lane;
}

int dashboard_port(const ApiParts& parts) {
    const int port = parts.config->settings.dashboard_port;
    // Zero or a negative port counts as unset, so the hand-offs are then built with 8000.
    return port > 0 ? port : 8000;
}

// The note of a stored hold row as the route answers it: the note with its hand-off, or a
// refusal as {status, detail}.
Json note_answer(const std::string& id, witness::ComposeMode mode) {
    // The id must name a stored hold row in both modes; without one the answer is 404 and compose
    // is not reached.
    const std::optional<Json> row = check::find_hold_row(id);
    if (!row) return {{"status", 404}, {"detail", NOT_FOUND}};
    // Holding the snapshot keeps this configuration alive to the end of the call, even if new
    // parts are bound meanwhile.
    const std::shared_ptr<const ApiParts> parts = bound_parts();
    const witness::BankNote note =
        witness::compose(*row, {.include = parts->config->settings.witness}, mode);
    // NOT_COMPOSED means there is no note to give back, hence 404; another failure is 400. An
    // empty error text is replaced, so the refusal still says something.
    if (!note.ok)
        return {{"status", note.error == witness::NOT_COMPOSED ? 404 : 400},
                {"detail", note.error.empty() ? std::string(NOT_WRITTEN) : note.error}};
    Json out = note.to_json();
    out["handoffs"] = witness::build_handoffs(note, dashboard_port(*parts)).to_json();
    // The note's own label wins; the one inside the claim fills in when it is empty.
    out["bank_label"] =
        note.bank_label.empty() ? string_member(note.claim, "bank_label") : note.bank_label;
    return out;
}

// A "status" member is what marks a refusal, so a note's JSON must not gain a top-level member of
// that name: it would be answered as an error instead of as a note.
ApiReply reply_of(const Json& answer) {
    if (const Json* status = find_member(answer, "status"); status != nullptr)
        return detail_reply(status->get<int>(), string_member(answer, "detail"));
    return json_reply(answer);
}

ApiReply compose_note(const ApiRequest& request) {
    BodyReader body(request.body);
    // The length is checked before trimming, so surrounding spaces count towards the limit.
    const std::string id = trim(body.text_or("id", "", ID_LIMITS));
    if (!body.ok()) return body.refusal();
    // Reached for an absent, null or blank id alike, since text_or gives an empty string without
    // recording a problem.
    if (id.empty()) return detail_reply(400, MISSING_ID);
    // The id is captured by value, so the job on the lane does not depend on this handler's
    // variables.
    std::optional<std::future<Json>> answer =
        compose_lane().submit([id] { return note_answer(id, witness::ComposeMode::write); });
    // An empty optional means the lane did not take the job, so there is no future to wait for.
    if (!answer) return detail_reply(503, BUSY);
    return reply_of(answer->get());
}

ApiReply read_note(const ApiRequest& request) {
    const QueryReader query(request);
    // Cut first, trimmed second: an id behind 200 leading spaces is cut to blanks and ends as a
    // missing id.
    const std::string id = trim(utf8_prefix(query.text_or("id", ""), ID_LIMITS.max));
    if (id.empty()) return detail_reply(400, MISSING_ID);
    return reply_of(note_answer(id, witness::ComposeMode::read));
}

ApiReply verify_pack(const ApiRequest& request) {
    BodyReader body(request.body);
    // An absent or null text goes on to the check as an empty string; 422 is for a body that is
    // not a JSON object, or a text of the wrong type or over the limit.
    const std::string text = body.text_or("text", "", PACK_LIMITS);
    if (!body.ok()) return body.refusal();
    // The answer has status 200 whatever the check finds, so callers must read the result from the
    // body.
    return json_reply(witness::verify_witness_text(text, request.with_token).to_json());
}

ApiReply lookup(const ApiRequest& request) {
    // The key comes from {code} in the route's pattern. Renaming it there without changing it here
    // makes at() throw.
    const Json found = witness::lookup_cover(request.params.at("code"));
    // A result without an "ok" member counts as a miss.
    if (found.value("ok", false)) return json_reply(found);
    const std::string error = string_member(found, "error");
    return detail_reply(404, error.empty() ? LOOKUP_MISS : error);
}

ApiReply pack_description(const ApiRequest&) {
    Json codes = Json::array();
    for (const std::string_view code : witness::REVEAL_CODE_ORDER) codes.push_back(code);
    Json fields = Json::array();
    for (const std::string_view field : CLAIM_FIELDS) fields.push_back(field);
    Json limits = Json::array();
    for (const std::string_view line : HONEST_LIMITS) limits.push_back(line);
    // The verify_api and lookup_api texts repeat paths registered in add_bank_note_routes, so a
    // moved route has to be changed in both places.
    return json_reply({{"ok", true},
                       {"product", "Kiv"},
                       {"witness_version", 1},
                       {"cover", "Witness Cover"},
                       {"algorithm", std::string(persist::alg())},
                       {"begin", witness::WITNESS_BEGIN},
                       {"end", witness::WITNESS_END},
                       {"cover_begin", witness::COVER_BEGIN},
                       {"cover_end", witness::COVER_END},
                       {"verify_path", "/verify"},
                       {"verify_api", "POST /api/hold/bank-note/verify"},
                       {"lookup_api", "GET /api/witness/lookup/{witness_id}"},
                       {"bank_value", witness::desk_value::partner_block().to_json()},
                       {"reveal_codes", std::move(codes)},
                       {"claim_fields", std::move(fields)},
                       {"policy_tags",
                        {"APP", "social_engineering", "remote_assisted", "otp_coach", "lookalike"}},
                       {"honest_limits", std::move(limits)},
                       {"partner_doc", "About/KIV_WITNESS_SPEC.md"},
                       {"live_label", "Live Witness"},
                       {"local_only", true}});
}

}  // namespace

void add_bank_note_routes(RouteTable& table) {
    table.add("POST", "/api/hold/bank-note/verify", verify_pack);
    table.add("POST", "/api/hold/bank-note", compose_note);
    // Shares its path with the POST route above; the table passes over that entry for a GET, and a
    // method neither has, such as DELETE, is reported as wrong_method.
    table.add("GET", "/api/hold/bank-note", read_note);
    table.add("GET", "/api/witness/lookup/{code}", lookup);
    table.add("GET", "/api/witness/spec", pack_description);
}

}  // namespace kiv::dashboard
