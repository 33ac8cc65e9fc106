/*
 * Serves the record, the export, the retention and the erasure, checking each request before the
 * act code is called. The handlers pass the store down as a raw pointer, so the shared_ptr from
 * bound_parts() has to live as long as the call does, in a local or as a temporary of the same
 * expression. Erasure also passes the blocklist, and runs only once the confirm word matches.
 */
#include "dashboard/compliance_routes.h"

#include <cmath>
#include <ctime>
#include <string>

#include <fmt/format.h>

#include "common/clock.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "core/act/compliance.h"
#include "core/act/local_erase.h"
#include "core/act/local_export.h"
#include "dashboard/api_parts.h"
#include "dashboard/body_model.h"
#include "platform/local_time.h"

namespace kiv::dashboard {
namespace {

constexpr std::string_view CONFIRM_WORD = "CLEAR";
constexpr std::string_view CONFIRM_REFUSED = "Type CLEAR to confirm erasure";
// Two-space indent, non-ASCII written as it is.
constexpr JsonStyle EXPORT_JSON{.indent = 2, .item_separator = ",", .key_separator = ": "};

ApiReply record(const ApiRequest&) {
    const Json record = act::compliance_record(bound_parts()->store.get());
    Json out = {{"ok", true}};
    // The record's fields are laid flat beside ok, so a record key of that name would replace the
    // true set above.
    for (const auto& [key, value] : record.items()) out[key] = value;
    return json_reply(out);
}

std::string export_file_name() {
    const std::tm day = platform::local_time(static_cast<std::time_t>(std::floor(now())));
    // std::tm counts years from 1900 and months from 0: tm_year 100 and tm_mon 0 are written as
    // 2000 and 01.
    return fmt::format("kiv-local-export-{:04}{:02}{:02}.json", day.tm_year + 1900, day.tm_mon + 1,
                       day.tm_mday);
}

ApiReply export_data(const ApiRequest& request) {
    QueryReader query(request);
    const bool with_contacts = query.flag_or("contacts", false);
    if (!query.ok()) return query.refusal();
    const std::shared_ptr<const ApiParts> parts = bound_parts();
    const Json exported =
        act::export_local_data(parts->store.get(), {.with_contacts = with_contacts});
    // Built directly so that the body can have the indented style and the reply the attachment
    // header, which makes a browser save it under the given name.
    ApiReply reply{200, "application/json", write_json(exported, EXPORT_JSON), {}};
    reply.headers.emplace_back("Content-Disposition",
                               fmt::format("attachment; filename=\"{}\"", export_file_name()));
    return reply;
}

ApiReply retention(const ApiRequest& request) {
    BodyReader body(request.body);
    // Days out of range are refused with 422 before the store is touched; the 500 below is for a
    // setting that could not be saved.
    const std::int64_t days =
        body.whole("days", {.min = act::RETENTION_MIN, .max = act::RETENTION_MAX});
    if (!body.ok()) return body.refusal();
    const act::RetentionResult result = act::set_retention_days(days, bound_parts()->store.get());
    if (!result.ok) return detail_reply(500, "Could not save the retention");
    return json_reply(result.to_json());
}

ApiReply erase(const ApiRequest& request) {
    BodyReader body(request.body);
    const std::string scope = body.text_or("scope", "history");
    const std::string confirm = body.text_or("confirm", "");
    if (!body.ok()) return body.refusal();
    // Case and outer blanks do not count: " clear " becomes CLEAR and passes. A confirm left out
    // reads as empty text, so it gives this 400 and not the reader's 422.
    if (to_upper_ascii(trim_view(confirm)) != CONFIRM_WORD)
        return detail_reply(400, CONFIRM_REFUSED);
    const std::shared_ptr<const ApiParts> parts = bound_parts();
    return json_reply(
        act::erase_local_data(scope, parts->store.get(), parts->blocklist.get()).to_json());
}

}  // namespace

void add_compliance_routes(RouteTable& table) {
    table.add("GET", "/api/compliance", record);
    table.add("GET", "/api/compliance/export", export_data);
    table.add("POST", "/api/compliance/retention", retention);
    table.add("POST", "/api/compliance/erase", erase);
}

}  // namespace kiv::dashboard
