// The alert inbox: the notes shipped with Kiv (config/notes.json), every open ask and what Kiv
// stopped, grouped per kind and host, in one list, and its start-up toast. Any thread. The notes
// file is read again only when its size or modification time changed.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/json.h"
#include "core/persist/event_store.h"

namespace kiv::act {

inline constexpr std::size_t MAX_CATCHES = 30;

struct AlertNote {
    std::string id, title, body;
    double at = 0;
};

struct AlertItem {
    std::string id, kind, kicker, title, line, site;
    double at = 0;
    int count = 1;
    bool unread = false;
    std::string tab;
    Json to_json() const;
};

struct AlertInbox {
    bool ok = true;
    std::vector<AlertItem> items;
    int unread = 0;
    std::string lead;
    Json to_json() const;
};

// RESOURCES/config/notes.json.
std::filesystem::path notes_path();

// The accepted notes, newest first; none when the file is missing, unreadable or malformed.
std::vector<AlertNote> load_notes();
// The same for the file's text.
std::vector<AlertNote> notes_from_text(const std::string& text);

// A note's time: Unix seconds as a number or a text, or an ISO date or date-time (no zone: UTC);
// anything else 0.
double read_note_time(const Json& value);

// The inbox over `events` (newest first) and the notes file's notes.
AlertInbox inbox(const std::vector<persist::EventRow>& events);
// The same with the given notes (newest first).
AlertInbox inbox(const std::vector<persist::EventRow>& events, const std::vector<AlertNote>& notes);

// Marks the inbox seen now, with every note now in the file; true when the state was written.
bool mark_seen();

// Toasts the newest note neither seen nor toasted before; true when one was handed to the
// notifier.
bool toast_unread_notes();

}  // namespace kiv::act
