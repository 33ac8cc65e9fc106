// The reports this PC writes for the person to copy (the bank note, the witness pack): the hash of
// the last one is kept, so that copying it back is not taken for a money move. Only the exact
// text skips the clipboard's checks; a text that merely starts like a report is checked. Any
// thread; the state file has its own writer.
// Not built yet: the bank note and witness pack writers; meanwhile nothing calls
// note_written_report and every copied text is checked.
#pragma once

#include <string>
#include <string_view>

namespace kiv::moment {

// Keeps the SHA-256 of the report's trimmed text as `last_written_report_sha256`.
void note_written_report(std::string_view text);

// The kept hash, lower-case hex; empty when none was kept.
std::string written_report_hash();

// The SHA-256 hex of the trimmed text, as note_written_report keeps it.
std::string report_hash(std::string_view text);

}  // namespace kiv::moment
