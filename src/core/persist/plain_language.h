// Event wording for the activity list: the sentence and the two-line tip of one event, and the
// folding of repeated rows into one line with a count. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/persist/event_store.h"
#include "core/voice/kiv_voice.h"

namespace kiv::persist {

// One line of the folded activity list.
struct EventGroup {
    std::string domain, category, type, client_ip;
    int count = 0;
    std::string description;
    voice::ActivityTip tip;
    double latest_timestamp = 0;
    double earliest_timestamp = 0;

    Json to_json() const;
};

std::string translate_event(std::string_view type, std::string_view domain,
                            std::string_view category, const Json& details = Json());
voice::ActivityTip event_tip(std::string_view type, std::string_view domain,
                             std::string_view category, const Json& details = Json());

// Groups rows (usually newest first) by (domain, category, type), in the order each group's first
// row is met. `rows` is an array of row objects as the API serves them; members a row lacks read
// as "unknown", "general", "event", "local" and 0.
std::vector<EventGroup> aggregate_events(const Json& rows);
std::vector<EventGroup> aggregate_events(const std::vector<EventRow>& rows);

}  // namespace kiv::persist
