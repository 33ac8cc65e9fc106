// The voice library: the product's sentences and the pickers that choose them. Every picker is a
// pure function of its arguments, never fails on any input and may be called from any thread.
// This file holds the wording of stored events (activity lines and tips, tracker names) and of
// the event log's seal.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"

namespace kiv::check {

inline constexpr std::string_view SENSORS_HARD_LINE =
    "I turned camera, mic, and location off for this site. Hang on.";
inline constexpr std::string_view SEAL_LIMIT =
    "Sealed on this PC. Someone using this Windows account could still re-seal it. Kiv is not "
    "antivirus.";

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

// Junk-burst lines; an empty host reads "this page".
std::string junk_burst_line(std::string_view host, int count);
std::string junk_cloak_line(std::string_view host, std::string_view target);

// Event wording. `details` counts only when it is an object.
ActivityTip learn_tip(const Json& details = Json(), std::string_view host = {});
ActivityTip activity_tip(std::string_view event_type, std::string_view domain,
                         std::string_view category, const Json& details = Json());
std::string translate(std::string_view event_type, std::string_view domain,
                      std::string_view category, const Json& details = Json());

// The sealed event list's status line (`status` compared in lower case) and its limit.
SealCopy seal_status_copy(std::string_view status);

}  // namespace kiv::check
