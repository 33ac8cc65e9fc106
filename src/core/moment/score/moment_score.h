// The Moment Score: the rolling measure of how rushed and risky this moment on the PC is. Every
// risk sign is recorded as a MomentEvent on a rail; the score is the decayed sum of the events
// of the last 480 s plus bonuses for rails that stack, banded by the quiet mode.
//
// Any thread: the DNS server's and the proxy's pause question on the engine loop, the clipboard
// watcher, the sense loop's workers and the dashboard. The window sits behind one mutex that is
// never held while anything outside the window runs (the remote-tool probe, the state file),
// so the probe may itself read a snapshot. The window survives a restart as `moment_ring`.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/check/kiv_check.h"
#include "core/sense/brands/deception_hit.h"
#include "core/sense/brands/site_guard.h"
#include "core/sense/trap/trap.h"
#include "core/tissue/decide.h"

namespace kiv::moment {

// The bound of every memory keyed by outside names.
inline constexpr std::size_t HOST_MEMORY_MAX = 4000;
struct BodyRecord;

inline constexpr double WINDOW_SECONDS = 480;
inline constexpr double DECAY_HALF_LIFE = 240;
inline constexpr int FIRST_SEEN_BONUS = 14;
inline constexpr double DEDUPE_SECONDS = 45;
inline constexpr int LEAST_POINTS = 4;
inline constexpr int BURST_BONUS = 28;
inline constexpr int REMOTE_PLUS_MONEY = 32;
inline constexpr int CHAIN_BONUS = 30;
inline constexpr int SCRIPT_REPEAT_BONUS = 16;
inline constexpr int PAIR_SHORTENER_MONEY = 26;
inline constexpr int PAIR_TRAP_MONEY = 24;
inline constexpr int PAIR_REDIRECT_MONEY = 26;
inline constexpr int PAIR_DECEPTION_MONEY = 28;
inline constexpr int PAIR_DOWNLOAD_MONEY = 26;
inline constexpr int PAIR_DECEPTION_SENSOR = 22;
inline constexpr int PAIR_SHORTENER_DOWNLOAD = 24;
inline constexpr int PAIR_REMOTE_DOWNLOAD = 28;
inline constexpr int PAIR_REDIRECT_DOWNLOAD = 24;
inline constexpr int PHONE_HOME_BONUS = 8;
inline constexpr std::size_t MAX_SIGNALS = 12;
inline constexpr std::size_t MAX_WINNING = 4;

// One recorded risk sign.
struct MomentEvent {
    double at = 0;       // Unix seconds when it was recorded
    std::string kind;    // what recorded it: host, clipboard, trap, sensor, remote, ...
    std::string domain;  // host in normal form; empty for a host-less sign such as copied text
    std::string reason;  // the caller's word, unchanged
    std::string rail;
    std::string stage;  // link, remote, download, money or empty
    bool first_seen = false;
    int habit_dampen = 0;  // points taken off for habit
    int points = 0;        // rail points + first-seen bonus - habit dampening, at least 4
};

// One of the events with the most points.
struct WinningEvent {
    std::string rail;
    std::string domain;
    std::string reason;
    std::string kind;

    Json to_json() const;
};

// A quiet mode's row of band thresholds; the member defaults are the soft row.
struct BandThresholds {
    int whisper = 42;
    int hold = 64;
    int full = 78;
};

// The row of "soft", "normal" or "strict"; any other word reads as soft.
BandThresholds thresholds_for(std::string_view mode);

// The band a score reaches in a row: "full", "hold", "whisper" or "quiet".
std::string band_for(int score, const BandThresholds& bands);

// "soft", "normal" or "strict", lower-cased; anything else (and empty) is "soft".
std::string quiet_mode_word(std::string_view mode);

// The score of this moment, served with its keys in this order. The member defaults are the
// quiet snapshot.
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
    bool hit = false;  // a host evaluation found something to act on; served only when true
    std::optional<sense::DeceptionHit> deception;  // the site guard's finding behind the moment
    // The money evaluation's Kiv Check: its card, served as both `legit` and `kiv_check`; both
    // are served as null when the Check ran and gave no card.
    bool check_ran = false;
    std::optional<check::CheckCard> legit;
    std::optional<tissue::DecideVerdict> verdict;  // the decision fusion's last word
    std::optional<std::string> script_id;          // the pause script word of a stacked pause
    bool script_repeat = false;                    // that script was noted again within 480 s
    // The host's body record with its moment limb filled from this snapshot. Held by pointer
    // because the record's header includes this one; never changed once attached.
    std::shared_ptr<const moment::BodyRecord> body;

    Json to_json() const;
};

// Once per process: seeds the habit counts from the state's familiar hosts, then refills the
// window from `moment_ring`. Also runs, once, before the first sign is recorded.
void sync_familiar_from_state();

// Refills an empty window from `moment_ring`: entries older than 480 s are skipped, and reading
// stops at the first entry that is not an event.
void hydrate_ring_from_state();

// Records one risk sign; an empty rail is chosen from the reason and the host. Gives the event
// recorded, or the earlier one that makes this a duplicate (same host, or for host-less signs
// the same kind, with the same rail and stage within 45 s), which records nothing.
MomentEvent record_signal(std::string_view kind, std::string_view domain,
                          std::string_view reason = {}, std::string_view rail = {});

// One sign per distinct rail the intents name: gift, remote (remote, remote_help), crypto,
// wire and deception (lookalike, game); other words are skipped.
std::vector<MomentEvent> record_intents(std::string_view domain,
                                        const std::vector<std::string>& intents,
                                        std::string_view kind = "intent");

// The score of the window in a quiet mode. Records nothing.
MomentSnapshot compute_score(std::string_view quiet_mode = "soft");

// compute_score with `should_pause` (hold or full) and `should_whisper` (whisper); no gate.
MomentSnapshot snapshot(std::string_view quiet_mode = "soft");

// Records a host sign (rail from the reason and host), computes, sets the band's action flags
// and runs the soft leave-on gate, forced to hold for an unwanted reason.
MomentSnapshot evaluate_host(std::string_view host, std::string_view reason,
                             std::string_view quiet_mode = "soft", std::string_view kind = "host",
                             const sense::DeceptionHit* deception = nullptr);

// The same for a host-less copied-text sign, without a forced hold.
MomentSnapshot evaluate_clipboard(std::string_view reason, std::string_view quiet_mode = "soft");

// True when a remote-access tool is live, or the snapshot (when given) or the live window shows
// a rush stack: a chain, remote or a lure with money, a burst that is not money-only, ...
bool rush_stack_active(const MomentSnapshot* snapshot = nullptr);

// Whether a stacked rush keeps the soft mode from demoting a hold: the rush-stack answer.
bool soft_stack_blocks_demote(const MomentSnapshot* snapshot);

// The chain line of the window's stages; none with fewer than two.
std::optional<std::string> chain_script_line();

// 16 when the same pause script was already noted within 480 s, else 0; an empty id gives 0
// and notes nothing.
int note_script(std::string_view script_id);

// Drops every event (an empty domain), or the events of the host, its sub-names and its parent
// names; host-less events stay. Writes `moment_ring` in both cases.
void cool_events(std::string_view domain = {});

}  // namespace kiv::moment
