/*
 * Decides when a reason and its evidence force a hold, and keeps a snapshot's action flags in step
 * with its band. The band is the source: whoever changes it must call the sync step afterwards, as
 * the forced hold does. The soft gate passes its own force flag on to the shared gate, while the
 * forced-hold check only answers yes or no and changes nothing.
 */
#include "core/moment/hold_gates.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/text.h"
#include "core/moment/moment_gate.h"
#include "core/moment/moment_rails.h"

namespace kiv::moment {
namespace {

constexpr std::array BANK_OR_CLOAKED = {"bank_during_remote"sv, "bank_during_rush"sv,
                                        "shortener_cloaked"sv, "short_hide"sv};
constexpr std::array NAME_DECEPTION = {"punycode"sv, "ip_literal"sv, "lookalike"sv,
                                       "clone"sv,    "email_scam"sv, "email_site"sv};
constexpr std::array STACKED_LURES = {"deception"sv, "fresh"sv, "shortener"sv, "remote_access"sv,
                                      "money_pattern"sv};
constexpr std::array NAMED_DECEPTION = {"lookalike"sv, "clone"sv, "deception"sv};
constexpr std::array DOWNLOAD_WHY = {"packed_landing"sv, "brand_download"sv, "brand_mismatch"sv};
constexpr std::array STRICT_ONLY = {"lookalike"sv, "email_site"sv};

template <class Words>
bool is_one_of(std::string_view word, const Words& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The tags are searched for inside `why`, so one is found even when the text holds more than that
// tag.
bool download_shaped(const DeceptionHit& hit) {
    return hit.surface == "download" ||
           std::any_of(DOWNLOAD_WHY.begin(), DOWNLOAD_WHY.end(), [&](std::string_view tag) {
               return hit.why.find(tag) != std::string::npos;
           });
}

}  // namespace

void sync_band_actions(MomentSnapshot& snapshot) {
    const bool held = snapshot.band == "hold" || snapshot.band == "full";
    snapshot.should_pause = held;
    snapshot.should_block = held;
    snapshot.should_whisper = snapshot.band == "whisper";
    // A ritual already required survives a lower band, while an unset value becomes false. Pause,
    // block and whisper have no such memory and follow the band alone.
    snapshot.require_ritual = snapshot.band == "full" || snapshot.require_ritual.value_or(false);
}

void apply_soft_leave_on(MomentSnapshot& snapshot, std::string_view quiet_mode,
                         std::string_view given_reason, const HoldEvidence& evidence) {
    // The given reason wins over the snapshot's own. The view points into a temporary string that
    // lives only to the end of this statement, so the lowered copy is what gets kept.
    const std::string reason = to_lower_ascii(
        given_reason.empty() ? std::string_view(snapshot.reason.value_or("")) : given_reason);
    // Any one of the three is enough: an unwanted reason, an unwanted host, or legitimacy evidence
    // that calls for raising the hold.
    const bool force = unwanted_reason(reason, {}, evidence.deception) ||
                       host_has_unwanted(snapshot.domain.value_or(""), snapshot) ||
                       check::should_elevate(evidence.legit);
    soft_leave_on_gate(snapshot, quiet_mode, reason, evidence.deception, force);
}

bool signals_stacked(const MomentSnapshot& snapshot) { return soft_stack_blocks_demote(&snapshot); }

bool should_force_hold(std::string_view given_reason, const MomentSnapshot& snapshot,
                       std::string_view quiet_mode, const HoldEvidence& evidence) {
    // Only the given reason is used here, with no fall back to the snapshot's: an empty one
    // matches none of the word lists, though the evidence can still force the hold.
    const std::string reason = to_lower_ascii(given_reason);
    const DeceptionHit* hit = evidence.deception;
    if (unwanted_reason(reason, {}, hit)) return true;
    if (check::should_elevate(evidence.legit)) return true;
    if (is_one_of(reason, BANK_OR_CLOAKED) || is_one_of(reason, NAME_DECEPTION)) return true;
    const bool stacked_lure =
        is_one_of(reason, STACKED_LURES) || reason.starts_with("sketchy_money");
    // These reasons are too weak alone and need stacked signals. Without them the checks go on, so
    // "deception" can still hold through a strong hit or a download, while "fresh" has no later
    // rule that matches it.
    if (stacked_lure && signals_stacked(snapshot)) return true;
    if (hit != nullptr && is_one_of(reason, NAMED_DECEPTION) && hit->strength == "strong")
        return true;
    if (hit != nullptr && reason == "deception" && download_shaped(*hit)) return true;
    return quiet_mode_word(quiet_mode) == "strict" && is_one_of(reason, STRICT_ONLY);
}

void apply_forced_hold(MomentSnapshot& snapshot, std::string_view reason) {
    snapshot.should_pause = true;
    // Compared as given, so the caller must pass the reason in lower case to reach the full band.
    if (reason == "bank_during_remote")
        snapshot.band = "full";
    else if (snapshot.band != "hold" && snapshot.band != "full")
        snapshot.band = "hold";
    // Set before the sync, which keeps a true value. From band "whisper" with reason "clone" the
    // result is band "hold", pause, block and ritual on, whisper off.
    snapshot.require_ritual = true;
    sync_band_actions(snapshot);
}

}  // namespace kiv::moment
