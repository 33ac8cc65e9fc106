// The alert inbox: the notes shipped with Kiv, the open asks and what Kiv stopped, in one list,
// and its start-up toast. Any thread.
// Not built yet: the alert inbox, brought by the act subsystem. Meanwhile no note is shown.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "core/persist/event_store.h"

namespace kiv::act {

struct AlertItem {
    std::string id, kind, kicker, title, line, site;
    double at = 0;
    int count = 1;
    bool unread = false;
    std::string tab;
    Json to_json() const;
};

struct AlertInbox {
    bool ok = false;
    std::vector<AlertItem> items;
    int unread = 0;
    std::string lead;
    Json to_json() const;
};

// The inbox over `events` (newest first).
AlertInbox inbox(const std::vector<persist::EventRow>& events);

// Marks every item seen; false when nothing could be marked.
bool mark_seen();

// Shows the first unread, untoasted note of config/notes.json; true when one was shown.
bool toast_unread_notes();

}  // namespace kiv::act
