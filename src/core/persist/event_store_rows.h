// Reading stored rows back from SELECTs of the events table; shared by the event store's own
// source files only. Runs on the store's writer thread, like every SQLite call.
#pragma once

#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "core/persist/event_store.h"

namespace kiv::persist {

// The number of events a row stands for, as SQL: its details' count, else one.
inline const std::string EVENTS_OF_ROW =
    "COALESCE(json_extract(details, '$." + std::string(COUNT_KEY) + "'), 1)";

// The stored details text as an object; anything that is not an object counts as empty.
Json parsed_details(const std::string& text);

// One row from a query whose first columns are id, timestamp, type, domain, category,
// client_ip, details and the signature (empty for none).
EventRow read_row(SQLite::Statement& query);

}  // namespace kiv::persist
