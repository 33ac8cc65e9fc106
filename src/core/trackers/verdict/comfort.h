// Ease: the let-load windows the person opens for a host and its registrable name, the one
// global soften window, and the never-starve list, kept in the state file.
//
// Questions are safe from any thread and cheap enough for every DNS question: they read an
// in-memory copy of the four state keys under a mutex held only for the look-up (loaded from
// the state file on first use). Changes may come from any thread but the engine loop: each is
// one locked update of its keys in the state file, then the copy is replaced, then the PAC is
// rebuilt (which walks the lists). Nothing here throws.
//
// A public suffix ("com", "co.uk", "github.io") is never eased nor never-starved: a window on
// one would let every site under it through.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::trackers {

inline constexpr int AUTO_MINUTES_DEFAULT = 10;
inline constexpr int DEFAULT_RECOVERY_MINUTES = 15;  // also what a length of 0 or none becomes
inline constexpr int NEVER_STARVE_MINUTES = 60;
inline constexpr int EASE_MINUTES_MIN = 1;
inline constexpr int EASE_MINUTES_MAX = 60;
inline constexpr std::size_t EASE_REASON_MAX = 80;

inline constexpr std::string_view EASE_LINE = "This page can load. Kiv still watches fake links.";
inline constexpr std::string_view NEVER_STARVE_LINE =
    "Kiv will always let this load. Kiv still watches fake links.";
inline constexpr std::string_view RESTORE_LINE =
    "Kiv is stopping trackers again. Kiv still watches fake links.";

struct EaseStatus {
    bool ok = true;
    bool softened = false;
    std::int64_t remaining_seconds = 0;     // 0 unless softened
    std::string reason;                     // the last change's word; stays after the windows end
    std::vector<std::string> eased_hosts;   // names with an open window, sorted
    std::vector<std::string> never_starve;  // in the stored order
    std::string message;

    Json to_json() const;
};

// The status after a change, with what the change did.
struct EaseResult {
    EaseStatus status;
    std::optional<int> minutes;  // the clamped window length
    std::string line;
    std::optional<std::string> host;  // the normal host, from ease_host and never_starve_host
    bool never_starved = false;       // never_starve_host: `never_starve` is true, not the list

    Json to_json() const;
};

// ---- Questions ----

// The open windows: host -> end in Unix seconds.
std::map<std::string, double> eased_hosts();
// Never starved, or the host or a parent of it has an open window, or a name under it does.
bool is_host_eased(std::string_view host);
// The host or one of its parents has an open window (the never-starve list aside).
bool has_live_ease(std::string_view host);
std::vector<std::string> never_starve_hosts();
// Exact name only: a child of a never-starved host is not never-starved.
bool is_never_starved(std::string_view host);
// Any host window or the global window is open.
bool is_softened();
// Until the latest window ends, whole seconds, never below 0.
std::int64_t remaining_seconds();
EaseStatus status();

// ---- Changes ----

// Opens a window of `minutes` (none or 0: 15; clamped to 1..60) for the host and its
// registrable name and softens the system until at least then. An empty host does
// start_recovery instead; a public suffix changes nothing and gives the status.
EaseResult ease_host(std::string_view host,
                     std::optional<std::int64_t> minutes = AUTO_MINUTES_DEFAULT,
                     std::string_view reason = "page");
// Puts the host and its registrable name on the never-starve list and eases the host for 60
// minutes. An empty host or a public suffix changes nothing and gives the status.
EaseResult never_starve_host(std::string_view host, std::string_view reason = "keep");
// Takes the host and its registrable name off the never-starve list and closes their windows,
// so the lists block them again at once; the soften window and other hosts stay. True when
// anything was removed.
bool stop_easing(std::string_view host);
// Opens windows for the named hosts (the host, then `hosts`), or without names only softens
// the system; the global window ends exactly `minutes` from now, also when it was longer.
EaseResult start_recovery(std::optional<std::int64_t> minutes = DEFAULT_RECOVERY_MINUTES,
                          std::string_view reason = "something_wrong", std::string_view host = {},
                          const std::vector<std::string>& hosts = {});
// Closes every window and the global one; the never-starve list stays.
EaseResult restore_protection();

}  // namespace kiv::trackers
