/*
 * Settles a scored snapshot's band and flags in place, in three steps whose order matters. An
 * unwanted landing is raised to hold, a soft-mode hold without strong grounds drops to whisper,
 * and a whisper over budget goes quiet. The unwanted flag worked out at the start shuts off the
 * last two, so a raised hold is not lowered again.
 */
#include "core/moment/score/moment_gate.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/host_name.h"
#include "common/text.h"
#include "core/moment/alerts/whisper_budget.h"
#include "core/moment/score/band.h"
#include "core/moment/score/moment_rails.h"
#include "core/moment/score/quiet_mode.h"

namespace kiv::moment {
namespace {

constexpr std::array STRONG_KINDS = {"lookalike"sv,  "punycode"sv,          "clone"sv,
                                     "ip_literal"sv, "shortener_cloaked"sv, "short_hide"sv,
                                     "email_scam"sv};
constexpr std::array STRONG_REASONS = {
    "punycode"sv,     "ip_literal"sv,   "bank_during_remote"sv, "bank_during_rush"sv,
    "lookalike"sv,    "email_scam"sv,   "shortener_cloaked"sv,  "short_hide"sv,
    "sensor_stack"sv, "sensor_drain"sv, "sensor_eavesdrop"sv};

template <class Words>
bool is_one_of(std::string_view word, const Words& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// A reason or finding strong enough that soft mode keeps its hold.
bool strong_reason(std::string_view reason, const sense::DeceptionHit* deception) {
    if (deception != nullptr && deception->strength == "strong") {
        // A strong finding is enough by itself unless the reason is a soft money one; then its
        // kind must be in the list. Failing that, the reason can still qualify below.
        if (!soft_money_reason(reason)) return true;
        if (is_one_of(to_lower_ascii(deception->kind), STRONG_KINDS)) return true;
    }
    if (is_one_of(reason, STRONG_REASONS)) return true;
    return reason == "deception";
}

void pause_flags(MomentSnapshot& snapshot) {
    snapshot.should_pause = true;
    snapshot.should_block = true;
    snapshot.should_whisper = false;
}

}  // namespace

bool host_has_unwanted(std::string_view raw_host, const MomentSnapshot& snapshot) {
    const std::string host = normalize_host(raw_host);
    if (host.empty()) return false;
    return std::any_of(snapshot.unwanted_hosts.begin(), snapshot.unwanted_hosts.end(),
                       [&](const std::string& unwanted) {
                           // Matches in both directions: a subdomain of an unwanted host counts,
                           // and so does a parent of one.
                           return is_host_under(host, unwanted) || is_host_under(unwanted, host);
                       });
}

void soft_leave_on_gate(MomentSnapshot& snapshot, std::string_view quiet_mode,
                        std::string_view given_reason, const sense::DeceptionHit* deception,
                        bool force_hold) {
    const QuietMode mode = quiet_mode_or_soft(quiet_mode);
    if (snapshot.band.empty()) snapshot.band = "quiet";
    // The view may point into the temporary that value_or() makes, which lives only to the end of
    // this statement. Keeping the view in a variable of its own would leave it dangling.
    const std::string reason = to_lower_ascii(
        given_reason.empty() ? std::string_view(snapshot.reason.value_or("")) : given_reason);
    const std::string host = normalize_host(snapshot.domain.value_or(""));

    const bool question_unwanted = force_hold || unwanted_reason(reason, {}, deception);
    const bool host_unwanted = host_has_unwanted(host, snapshot);
    const bool unwanted = question_unwanted || host_unwanted;
    snapshot.unwanted_land = unwanted;

    if (unwanted && !band_holds(snapshot.band)) {
        // The score is only ever raised: with a hold threshold of 60, a score of 30 becomes 60 and
        // 75 stays. A threshold of zero or less uses the fallback floor.
        const int floor =
            snapshot.thresholds.hold > 0 ? snapshot.thresholds.hold : FALLBACK_HOLD_FLOOR;
        snapshot.score = std::max(snapshot.score, floor);
        snapshot.band = "hold";
        pause_flags(snapshot);
    }

    // Every condition must agree before a hold is dropped. The score is left alone, so a demoted
    // snapshot can still carry a hold-level score.
    if (mode == QuietMode::soft && band_holds(snapshot.band) && !unwanted &&
        !soft_stack_blocks_demote(&snapshot) && !strong_reason(reason, deception)) {
        snapshot.band = "whisper";
        snapshot.should_pause = false;
        snapshot.should_block = false;
        snapshot.require_ritual = false;
        snapshot.should_whisper = true;
        snapshot.soft_demoted = true;
    }

    // Read after the demotion, so a hold just turned into a whisper has to pass the budget too.
    // The budget is asked only for a whisper that is not unwanted.
    const bool whispering =
        band_from_text(snapshot.band) == Band::whisper || snapshot.should_whisper.value_or(false);
    if (whispering && !unwanted && !whisper_budget_ok()) {
        snapshot.band = "quiet";
        snapshot.should_whisper = false;
        snapshot.should_pause = false;
        snapshot.should_block = false;
        snapshot.whisper_capped = true;
    } else if (!whispering && band_holds(snapshot.band)) {
        // Covers a hold that arrived as one and so skipped the raise above, where these flags are
        // otherwise set.
        pause_flags(snapshot);
    }
}

}  // namespace kiv::moment
