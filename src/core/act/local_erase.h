// Erasing what Kiv keeps on this PC, by scope, without uninstalling: "history" (the event log
// and the feed), "learning" (the trap memory, miss learning, attack growth and attack memory) or
// "all" (both, plus the hold decisions and the cloak memory). Settings, eased and trusted sites,
// the family record, covers, the installation key and the API token always stay. Each store's
// own result is reported: a store that did not empty says so. Blocks on the event store and on
// SQLite: call it from a request thread or a worker, never the engine loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/persist/event_store.h"
#include "core/trackers/lists/blocklist_manager.h"

namespace kiv::act {

struct EraseCleared {
    int events = 0;  // rows deleted
    bool learning = false;
    bool feed = false;
    bool cloaked = false;
};

struct EraseResult {
    bool ok = false;
    std::string scope;  // normalised
    EraseCleared cleared;
    std::string when;  // UTC, "+00:00"
    // "bad_scope"; or "erase_incomplete" with `failed` naming each store that did not empty.
    std::string error;
    std::vector<std::string> failed;

    Json to_json() const;
};

// `store` and `lists` may be null: their parts are then cleared on disk only (the memory files)
// or not at all (the event log, 0 events).
EraseResult erase_local_data(std::string_view scope, persist::EventStore* store,
                             trackers::BlocklistManager* lists);

}  // namespace kiv::act
