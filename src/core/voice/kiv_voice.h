// The voice library: the product's sentences and the pickers that choose them. Every picker is a
// pure function of its arguments, never fails on any input and may be called from any thread.
// This file holds the wording of stored events (activity lines and tips, headlines, tracker
// names), the work panel's summary lines and the event log's seal. The named lines are in
// kiv_voice_lines.h; cards, notices and the tray have headers of their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/json.h"
#include "core/voice/kiv_voice_lines.h"

namespace kiv::voice {

// A two-line explanation of one event: a short headline and one or two plain sentences.
struct ActivityTip {
    std::string what;
    std::string why;

    Json to_json() const { return Json{{"what", what}, {"why", why}}; }
};

struct SealCopy {
    std::string line;
    std::string limit;
};

// Tracker names.
std::string quiet_who(std::string_view domain);        // owner of a known tracker, or empty
std::string quiet_collects(std::string_view domain);   // what it collects, or empty
std::string plain_who(std::string_view who);           // short owner label, or empty
std::string short_site_name(std::string_view domain);  // the host's brand label
std::string quiet_label(std::string_view who, std::string_view domain);
// One stopped-tracker line, without a closing full stop.
std::string quiet_cut_line(std::string_view domain, const Json& details = Json());

// A stopped tracker as the work panel lists it.
struct NamedTracker {
    std::string who;  // the known tracker's owner, or empty
    std::string domain;
};

// One stopped-trackers line naming the distinct labels (compared without case) in order.
std::string work_named_quiet(std::span<const NamedTracker> named);

// Fixed lines of the work panel, the pulse and the dashboard.
std::string why_daily();
std::string work_quiet();
std::string work_quiet_watching();  // no closing full stop
std::string work_quiet_clears();
std::string trust_story();
std::string session_free();
std::string still_here();

// Counted lines; a count below 1 reads as 1 for `work_held`.
std::string work_held(long long n = 0);
std::string work_unsafe(long long n = 0);

// Junk-burst lines; an empty host reads "this page".
std::string junk_burst_line(std::string_view host, int count);
std::string junk_cloak_line(std::string_view host, std::string_view target);

// Event wording. `details` counts only when it is an object. The categories ad and ads are one.
// The headline of one event, without a closing full stop.
std::string event_headline(std::string_view category, std::string_view domain,
                           const Json& details = Json());
ActivityTip learn_tip(const Json& details = Json(), std::string_view host = {});
ActivityTip activity_tip(std::string_view event_type, std::string_view domain,
                         std::string_view category, const Json& details = Json());
std::string translate(std::string_view event_type, std::string_view domain,
                      std::string_view category, const Json& details = Json());

// The sealed event list's status line (`status` compared in lower case) and its limit.
SealCopy seal_status_copy(std::string_view status);
// The broken line naming the first line of the list that no longer holds.
std::string seal_broken_from_line(std::int64_t seq);
// The line for a list whose file could not be opened at all.
std::string seal_unreadable_line();

}  // namespace kiv::voice
