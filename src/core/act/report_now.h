// The troubleshooting report the person copies and hands to whoever helps them: the status
// board's coverage, repair steps and privacy layers, the self-health flags, the version and the
// person's own note. Made on request and never sent anywhere by Kiv. Plain values; any thread
// (the health read probes loopback briefly).
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "core/trackers/protection/kiv_health.h"

namespace kiv::act {

inline constexpr std::size_t REPORT_NOTE_MAX = 500;

// The sections of a full status board the report carries; each an empty map when the board
// lacks it.
struct BoardParts {
    Json overall = Json::object();
    Json os_privacy = Json::object();
    Json troubleshoot = Json::object();
};

struct TroubleReport {
    std::string version;
    long long at = 0;  // whole Unix seconds
    BoardParts board;
    trackers::ExtendedHealth health;
    std::string user_note;  // trimmed, at most 500 characters

    Json to_json() const;  // product, version, at, overall, health, os_privacy, troubleshoot,
                           // user_note, honest
};

// The parts a board's sections give; what is missing or not a map stays empty.
BoardParts board_parts(const Json& board);

TroubleReport build_report(std::string_view note, BoardParts board,
                           const trackers::ExtendedHealth& health = trackers::extended_snapshot());

// The report as JSON text: keys in record order, two spaces a level, UTF-8 written as it is.
std::string bundle_text(const TroubleReport& report);

}  // namespace kiv::act
