/*
 * Gathers a status board, a health snapshot and the person's note into one report and writes it as
 * JSON text. `board_parts` first cuts the board down to three sections, `build_report` adds the
 * version, time and cleaned note, and `bundle_text` turns the result into text.
 */
#include "core/act/report_now.h"

#include <cmath>

#include "common/clock.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "core/act/release_info.h"

namespace kiv::act {
namespace {

constexpr JsonStyle BUNDLE_JSON{.indent = 2,
                                .item_separator = ",",
                                .key_separator = ": ",
                                .ascii_only = false,
                                .sort_keys = false};

// Returns a copy, so the report does not depend on the board staying alive. A section of the wrong
// type, such as a list, is treated like a missing one.
Json section_of(const Json& board, std::string_view name) {
    const Json* section = find_member(board, name);
    return section != nullptr && section->is_object() ? *section : Json::object();
}

}  // namespace

Json TroubleReport::to_json() const {
    return {{"product", "Kiv"},
            {"version", version},
            {"at", at},
            {"overall", board.overall},
            {"health", health.to_json()},
            {"os_privacy", board.os_privacy},
            {"troubleshoot", board.troubleshoot},
            {"user_note", user_note},
            {"honest", "Local copy only. You choose who to send this to."}};
}

BoardParts board_parts(const Json& board) {
    return {section_of(board, "overall"), section_of(board, "os_privacy"),
            section_of(board, "troubleshoot")};
}

TroubleReport build_report(std::string_view note, BoardParts board,
                           const trackers::ExtendedHealth& health) {
    TroubleReport report;
    report.version = std::string(KIV_VERSION);
    report.board = std::move(board);
    report.health = health;
    // The order matters: invalid bytes are repaired first so that the cut works on valid text, and
    // trimming comes before the cut so that surrounding blanks do not use up the allowance.
    report.user_note = utf8_prefix(trim(to_valid_utf8(note)), REPORT_NOTE_MAX);
    report.at = static_cast<long long>(std::floor(kiv::now()));
    return report;
}

std::string bundle_text(const TroubleReport& report) {
    return write_json(report.to_json(), BUNDLE_JSON);
}

}  // namespace kiv::act
