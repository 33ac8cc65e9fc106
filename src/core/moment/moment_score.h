// The Moment Score as the engine and the body record read it: the habit memory at start, the
// rush-stack question of the sense loop and the current snapshot. Any thread (the score keeps
// its own lock).
// Not built yet: the Moment Score, brought by the moment subsystem.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "core/sense/trap.h"

namespace kiv::moment {

// One of the events with the most points.
struct WinningEvent {
    std::string rail;
    std::string domain;
    std::string reason;
    std::string kind;
};

// A quiet mode's row of band thresholds; the member defaults are the soft row.
struct BandThresholds {
    int whisper = 42;
    int hold = 64;
    int full = 78;
};

// The score of this moment, served with its keys in this order. The member defaults are the
// quiet snapshot. The money evaluation's deception hit, Check card and decision join as
// `deception`, `legit`/`kiv_check` and `verdict` when the records they hold are built.
struct MomentSnapshot {
    int score = 0;               // 0 to 100, banded
    int score_raw = 0;           // before the gate lifts `score`
    std::string band = "quiet";  // quiet, whisper, hold or full
    std::string mode = "soft";
    std::vector<std::string> signals;   // at most 12
    std::vector<WinningEvent> winning;  // at most 4
    int event_count = 0;
    BandThresholds thresholds;
    std::vector<std::string> chain_stages;   // in order of first appearance
    std::optional<std::string> script_line;  // with two or more chain stages
    std::vector<std::string> rails;          // sorted
    std::vector<std::string> backed_pairs;   // in the order added
    bool unwanted_land = false;
    std::vector<std::string> unwanted_hosts;  // sorted

    // Set by the host and copied-text evaluations; `snapshot` sets the first two flags.
    std::optional<std::string> domain;
    std::optional<std::string> reason;
    std::optional<bool> should_pause;    // band hold or full
    std::optional<bool> should_whisper;  // band whisper
    std::optional<bool> should_block;    // band hold or full
    std::optional<bool> require_ritual;  // band full, and stays set
    bool soft_demoted = false;           // the gate's marks, served only when true
    bool whisper_capped = false;
    bool authenticode_mismatch = false;  // a raised download failed the signer check
    // The money evaluation's trap decision of the host's body look.
    std::optional<sense::TrapResult> trap;

    Json to_json() const;
};

// Once per process: loads the state's familiar hosts into the habit memory.
void sync_familiar_from_state();

// True when a remote-access tool is live or the recent events form a rush stack.
bool rush_stack_active();

// Records one risk signal of a kind for a host, with its reason and rail.
void record_signal(std::string_view kind, std::string_view domain, std::string_view reason,
                   std::string_view rail);

// Records one risk signal of a kind for the host with its reason and gives the snapshot for the
// quiet mode with `domain`, `reason` and the band's action flags set.
// Not built yet: records through record_signal and gives the quiet snapshot for the host.
MomentSnapshot evaluate_host(std::string_view host, std::string_view reason,
                             std::string_view quiet_mode, std::string_view kind);

// Takes one whisper from the hourly budget; false when the budget is spent.
// Not built yet: gives an error, which callers read as a budget that could not be asked.
Result<bool> consume_whisper();

// The current snapshot for a quiet mode; records nothing. Until the score is built, the quiet
// snapshot.
MomentSnapshot snapshot(std::string_view quiet_mode);

}  // namespace kiv::moment
