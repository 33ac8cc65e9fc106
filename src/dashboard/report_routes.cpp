/*
 * Builds a trouble report from a full board snapshot and an optional note, and answers it both as
 * JSON and as text. GET and POST differ only in how they find the note; the work itself runs
 * through on_board_lane, and no result from there becomes a 503.
 */
#include "dashboard/report_routes.h"

#include "core/act/report_now.h"
#include "dashboard/api_parts.h"
#include "dashboard/internet_now_routes.h"

namespace kiv::dashboard {
namespace {

constexpr std::string_view BUSY = "Kiv is still reading this PC. Try again in a moment.";

ApiReply report_now(std::string note) {
    const std::optional<Json> answer = on_board_lane([note = std::move(note)]() -> Json {
        // Held in a local through the snapshot, because the sources are given only the raw store
        // pointer.
        const auto parts = bound_parts();
        const Json board = internet_now::snapshot(
            internet_now::Mode::full, internet_now::default_sources(parts->store.get()));
        const act::TroubleReport report = act::build_report(note, act::board_parts(board));
        return {{"ok", true}, {"report", report.to_json()}, {"text", act::bundle_text(report)}};
    });
    if (!answer) return detail_reply(503, BUSY);
    return json_reply(*answer);
}

ApiReply report_now_get(const ApiRequest& request) {
    return report_now(request.query_value("note").value_or(""));
}

// Any body is taken: only an object's `note` counts, as text whatever its type.
ApiReply report_now_post(const ApiRequest& request) {
    // Parsing without exceptions turns a malformed body into a discarded value, which is not an
    // object, so the note stays empty. {"note": 5} gives "5".
    const Json body = Json::parse(request.body, nullptr, false);
    std::string note;
    if (const Json* value = body.is_object() ? find_member(body, "note") : nullptr;
        value != nullptr && !value->is_null())
        note = value->is_string() ? value->get<std::string>() : value->dump();
    return report_now(std::move(note));
}

}  // namespace

void add_report_routes(RouteTable& table) {
    table.add("GET", "/api/report-now", report_now_get);
    table.add("POST", "/api/report-now", report_now_post);
}

}  // namespace kiv::dashboard
