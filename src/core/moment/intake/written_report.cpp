/*
 * Keeps a fingerprint of the last written report in the app state, never its text.
 */
#include "core/moment/intake/written_report.h"

#include "common/crypto.h"
#include "common/text.h"
#include "core/persist/app_state.h"

namespace kiv::moment {

// Trimming comes first, so "note" and " note " give the same hash.
std::string report_hash(std::string_view text) { return sha256_hex(trim_view(text)); }

void note_written_report(std::string_view text) {
    persist::patch(persist::state::LAST_WRITTEN_REPORT_SHA256, report_hash(text));
}

std::string written_report_hash() {
    const Json kept = persist::get(persist::state::LAST_WRITTEN_REPORT_SHA256);
    // A missing or non-string value reads as empty.
    return kept.is_string() ? kept.get<std::string>() : std::string();
}

}  // namespace kiv::moment
