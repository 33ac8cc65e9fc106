/*
 * Folds event rows into the activity list and passes single events to the voice module for their
 * wording. Folding takes two passes: the first sorts rows into groups while it tracks count, times
 * and client, the second words each group once its count is final. Typed rows are turned into JSON
 * first, so both overloads follow the same rules.
 */
#include "core/persist/plain_language.h"

#include <map>
#include <tuple>

namespace kiv::persist {
namespace {

// A text member, or `fallback` when the row lacks it (or it is null).
std::string text_or(const Json& row, std::string_view key, std::string_view fallback,
                    bool* present = nullptr) {
    const Json* value = row.is_object() ? find_member(row, key) : nullptr;
    // Lets the caller tell a stored value from the fallback, which the returned text alone cannot
    // show.
    if (present != nullptr) *present = value != nullptr && !value->is_null();
    if (value == nullptr || value->is_null()) return std::string(fallback);
    // A value that is not a string is kept as its JSON text, so the number 42 reads "42".
    return value->is_string() ? value->get<std::string>() : value->dump();
}

}  // namespace

Json EventGroup::to_json() const {
    return Json{{"domain", domain},
                {"category", category},
                {"type", type},
                {"client_ip", client_ip},
                {"count", count},
                {"description", description},
                {"tip", tip.to_json()},
                {"latest_timestamp", latest_timestamp},
                {"earliest_timestamp", earliest_timestamp}};
}

std::string translate_event(std::string_view type, std::string_view domain,
                            std::string_view category, const Json& details) {
    return voice::translate(type, domain, category, details.is_null() ? Json::object() : details);
}

voice::ActivityTip event_tip(std::string_view type, std::string_view domain,
                             std::string_view category, const Json& details) {
    return voice::activity_tip(type, domain, category, details);
}

std::vector<EventGroup> aggregate_events(const Json& rows) {
    std::vector<EventGroup> groups;
    if (!rows.is_array()) return groups;
    std::map<std::tuple<std::string, std::string, std::string>, std::size_t> index;
    for (const Json& row : rows) {
        const std::string domain = text_or(row, "domain", "unknown");
        const std::string category = text_or(row, "category", "general");
        const std::string type = text_or(row, "type", "event");
        bool has_client = false;
        const std::string client = text_or(row, "client_ip", "local", &has_client);
        const double at = number_member(row, "timestamp");

        // The map holds positions, not pointers, because the vector may move its groups as it
        // grows. groups.size() is the slot a new group takes, so it is read before the push_back.
        auto [it, fresh] = index.try_emplace({domain, category, type}, groups.size());
        if (fresh) {
            // The count stays 0 here; the step shared by new and known groups counts the first row
            // too.
            EventGroup group;
            group.domain = domain;
            group.category = category;
            group.type = type;
            group.client_ip = client;
            group.latest_timestamp = at;
            group.earliest_timestamp = at;
            groups.push_back(std::move(group));
        }
        EventGroup& group = groups[it->second];
        group.count += 1;
        // Only a strictly newer row that names a client replaces the client. Rows at 100 without a
        // client, 130 from client A and 90 from client B end as count 3, client A, latest 130,
        // earliest 90.
        if (at > group.latest_timestamp) {
            group.latest_timestamp = at;
            if (has_client) group.client_ip = client;
        }
        if (at < group.earliest_timestamp) group.earliest_timestamp = at;
    }
    for (EventGroup& group : groups) {
        // Worded from the key alone, without any row's details. Three rows add " (3 times)", a
        // single row adds nothing.
        group.description = voice::translate(group.type, group.domain, group.category);
        if (group.count > 1) group.description += " (" + std::to_string(group.count) + " times)";
        group.tip = voice::activity_tip(group.type, group.domain, group.category);
    }
    return groups;
}

std::vector<EventGroup> aggregate_events(const std::vector<EventRow>& rows) {
    Json list = Json::array();
    for (const EventRow& row : rows) list.push_back(row.to_json());
    return aggregate_events(list);
}

}  // namespace kiv::persist
