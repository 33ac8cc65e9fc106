/*
 * Serves the privacy notice together with the retention period, and passes acknowledge and reset
 * through one shared reply helper. The successful answers put the status fields at the top level
 * beside "ok" instead of nesting them.
 */
#include "dashboard/privacy_routes.h"

#include "core/act/compliance.h"
#include "core/tissue/privacy_notice.h"
#include "dashboard/api_parts.h"

namespace kiv::dashboard {
namespace {

// The record is copied in after "ok" is set, so a field of that name in the record would replace
// the true.
Json with_ok(const Json& record) {
    Json out = {{"ok", true}};
    for (const auto& [key, value] : record.items()) out[key] = value;
    return out;
}

ApiReply privacy(const ApiRequest&) {
    // Read once and used for both the number and the note, so the two cannot disagree within one
    // answer.
    const int days = act::retention_in_force(bound_parts()->store.get());
    Json out = with_ok(tissue::get_privacy_status().to_json());
    out["retention_days"] = days;
    out["retention_note"] = act::retention_note(days);
    out["compliance_summary"] = {{"controller", "You on this PC"},
                                 {"export_path", "/api/compliance/export"},
                                 {"erase_path", "/api/compliance/erase"}};
    return json_reply(out);
}

// A state file that could not be written is a server error: the acknowledgement did not hold.
ApiReply changed(const tissue::PrivacyChange& change) {
    if (!change.ok) return detail_reply(500, "Could not save the privacy notice");
    return json_reply(with_ok(change.status.to_json()));
}

ApiReply acknowledge(const ApiRequest&) { return changed(tissue::acknowledge_privacy_notice()); }
ApiReply reset(const ApiRequest&) { return changed(tissue::reset_privacy_notice()); }

}  // namespace

void add_privacy_routes(RouteTable& table) {
    table.add("GET", "/api/privacy", privacy);
    table.add("POST", "/api/privacy/acknowledge", acknowledge);
    table.add("POST", "/api/privacy/reset", reset);
}

}  // namespace kiv::dashboard
