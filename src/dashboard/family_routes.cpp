#include "dashboard/family_routes.h"

#include <optional>
#include <string>

#include "core/moment/hold/family_card.h"
#include "dashboard/body_model.h"

namespace kiv::dashboard {
namespace {

constexpr std::string_view UPDATE_FAILED = "Could not update";

// Far above what the card keeps (a 64-character codeword, three contacts, a 280-character
// rule), which the card cuts to; only junk is refused.
constexpr TextLimits SECRET_LIMITS{.max = 256};
constexpr TextLimits RULE_LIMITS{.max = 4000};
constexpr TextLimits MODE_LIMITS{.max = 40};
constexpr std::size_t CONTACT_ROWS_MAX = 10;

ApiReply family_card(const ApiRequest&) {
    Json out{{"ok", true}};
    out.update(moment::get_family().to_json());
    return json_reply(out);
}

ApiReply saved_reply(const moment::FamilySave& saved) {
    if (!saved.ok) return detail_reply(400, saved.error.empty() ? UPDATE_FAILED : saved.error);
    return json_reply(saved.to_json());
}

// A null field is left as it is.
ApiReply set_family(const ApiRequest& request) {
    BodyReader body(request.body);
    moment::FamilyChange change{
        .codeword = body.maybe_text("codeword", SECRET_LIMITS),
        .current_codeword = body.maybe_text("current_codeword", SECRET_LIMITS),
        .contacts = body.maybe_list("contacts", CONTACT_ROWS_MAX),
        .rule = body.maybe_text("rule", RULE_LIMITS),
        .help_mode = body.maybe_text("help_mode", MODE_LIMITS),
    };
    // The card holds the fee to 0..100 itself.
    if (const std::optional<std::int64_t> fee = body.maybe_whole("message_fee_usd"))
        change.message_fee_usd = Json(*fee);
    if (!body.ok()) return body.refusal();
    return saved_reply(moment::set_family(change));
}

// Only the codeword: a null one clears it, which also needs the current one.
ApiReply set_codeword(const ApiRequest& request) {
    BodyReader body(request.body);
    const moment::FamilyChange change{
        .codeword = body.maybe_text("codeword", SECRET_LIMITS).value_or(""),
        .current_codeword = body.maybe_text("current_codeword", SECRET_LIMITS),
    };
    if (!body.ok()) return body.refusal();
    return saved_reply(moment::set_family(change));
}

}  // namespace

void add_family_routes(RouteTable& table) {
    table.add("GET", "/api/family", family_card);
    table.add("POST", "/api/family", set_family);
    table.add("POST", "/api/family/codeword", set_codeword);
}

}  // namespace kiv::dashboard
