// The person's copy of everything Kiv keeps on this PC, as one JSON document: the compliance
// record, their settings and local learning, the hold and feed lists, the trap memory, the cloak
// memory, the event history with its seal, and the state file without any sealed secret. The
// file itself is not sealed, and says so. Blocks on the event store and on SQLite: call it from
// a request thread or a worker, never the engine loop.
#pragma once

#include "common/json.h"
#include "core/persist/event_store.h"

namespace kiv::act {

inline constexpr int EXPORT_EVENT_LIMIT = 5000;
inline constexpr int EXPORT_TRAP_ROWS = 500;

struct ExportOptions {
    int event_limit = EXPORT_EVENT_LIMIT;  // clamped to 1..EXPORT_EVENT_LIMIT
    // The opened family contacts go out only when the person asked for them.
    bool with_contacts = false;
};

// `store` may be null: no events and an empty seal.
Json export_local_data(persist::EventStore* store, ExportOptions options = {});

// The state document less every sealed secret: each key named "box" or ending "_box" at any
// depth, and the family codeword.
Json redacted_state(const Json& document);

}  // namespace kiv::act
