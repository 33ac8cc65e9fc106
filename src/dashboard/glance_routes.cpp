/*
 * Three handlers turn a query or body into arguments for the sense, moment and voice code and send
 * its result back as JSON. They share no state here, and input that is too long is shortened, not
 * refused. The link look and the message look answer through with_ok; the intents report goes out
 * as it is.
 */
#include "dashboard/glance_routes.h"

#include "common/text.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/sense/links/link_look.h"
#include "core/sense/pc/message_look.h"
#include "core/voice/site_niche.h"
#include "dashboard/body_model.h"

namespace kiv::dashboard {
namespace {

constexpr std::size_t HOST_MAX = 253;
constexpr std::size_t HOLD_ID_MAX = 80;

// An "ok" in the view itself would replace the true set here, since update overwrites equal keys.
ApiReply with_ok(Json view) {
    Json out{{"ok", true}};
    out.update(view);
    return json_reply(out);
}

// Gives one spelling per host: " Example.COM.. " becomes "example.com". Dots go before the cut, so
// they don't use up its length.
std::string asked_host(std::string_view text) {
    std::string host = to_lower_ascii(trim(text));
    while (!host.empty() && host.back() == '.') host.pop_back();
    return utf8_prefix(host, HOST_MAX);
}

ApiReply link_look_now(const ApiRequest&) {
    return with_ok(sense::link_look::snapshot().to_json());
}

ApiReply report_local_intents(const ApiRequest& request) {
    std::string host = asked_host(request.query_value("host").value_or(""));
    const std::string hold_id =
        utf8_prefix(trim(request.query_value("hold_id").value_or("")), HOLD_ID_MAX);
    std::vector<std::string> intents;
    std::string niche;
    if (!hold_id.empty()) {
        if (const std::optional<moment::MoneyPause> pause = moment::get_pending(hold_id)) {
            // The caller's host wins; the pause's domain only fills an empty one.
            if (host.empty()) host = asked_host(pause->domain);
            niche = pause->details.niche;
        }
    }
    if (!host.empty() && intents.empty()) {
        const voice::SiteNiche classified = voice::classify(host);
        // The pause's niche is kept over the classified one, while the intents come from the host
        // alone.
        if (niche.empty()) niche = classified.niche;
        intents = classified.intents;
    }
    return json_reply(sense::report_local(host, intents, niche).to_json());
}

ApiReply message_look_now(const ApiRequest& request) {
    BodyReader body(request.body, true);
    const std::string text = body.text_or("text", "");
    // Checked after the read, so a body that text_or could not accept is refused before the look.
    if (!body.ok()) return body.refusal();
    return with_ok(sense::look(utf8_prefix(text, sense::MESSAGE_SAMPLE_CHARACTERS)).to_json());
}

}  // namespace

void add_glance_routes(RouteTable& table) {
    table.add("GET", "/api/link-look", link_look_now);
    table.add("GET", "/api/report/intents", report_local_intents);
    table.add("POST", "/api/message-glance", message_look_now);
}

}  // namespace kiv::dashboard
