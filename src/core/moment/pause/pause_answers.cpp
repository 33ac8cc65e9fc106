/*
 * Takes a person's answer to a pending pause and carries out what follows from it. resolve_pause
 * maps the word to an action, then finds, gates and removes the pause under the pending table's
 * lock. The effects run after the lock is released, on a pause that this call alone owns: grants
 * or cooling first, then the trap lesson, the decision row, the feed line and the experience. A
 * failed lesson, row or feed line is logged and does not undo the answer. A refusal leaves the
 * pause in the table, so it can be answered again.
 */
#include "core/moment/pause/pause_answers.h"

#include <mutex>

#include "common/clock.h"
#include "common/crypto.h"
#include "common/host_name.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/moment/pause/pause_gate.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/trackers/verdict/money_trust.h"
#include "core/voice/kiv_voice_card.h"

namespace kiv::moment {
namespace {

PauseResolution refused(std::string_view error) {
    return PauseResolution{.error = std::string(error)};
}

// A set cool_until wins; otherwise the end is created_at plus cool_seconds, so 1000 and 45 give
// 1045. A length of zero or less falls back to the soft mode's length.
double cool_end(const MoneyPause& pause) {
    if (pause.cool_until > 0) return pause.cool_until;
    const int seconds = pause.cool_seconds > 0 ? pause.cool_seconds : cool_seconds_for_mode("soft");
    return pause.created_at + seconds;
}

// The given nonce is hashed first because a pause restored from its row has only the hash to
// compare with.
bool nonce_matches(const MoneyPause& pause, std::string_view given) {
    return constant_time_equals(gate_nonce_hash(given), pause.gate_nonce_hash);
}

// The gates, in their order; none when the answer may be taken.
std::optional<PauseResolution> gate(const MoneyPause& pause,
                                    const std::optional<std::string>& action,
                                    std::string_view nonce, double now) {
    // Must stay first, as the lines below read *action.
    if (!action) return refused(PAUSE_UNKNOWN_WORD);
    const bool went_on = *action != "keep_secured";
    const bool vouched = *action == "trust_site" || *action == "this_was_me";
    if (pause.hide_bypass && vouched) return refused(PAUSE_UNKNOWN_WORD);
    const bool kit_warn = pause.kit_warn || pause.details.kit_warn;
    // Only accept has to wait, and a kit warning on the pause or in its details lifts the wait.
    // With an end of 1045, an answer at 1044.5 is refused and one at exactly 1045 passes.
    if (*action == "accept" && !kit_warn && now < cool_end(pause)) {
        PauseResolution cooling = refused(PAUSE_COOLING);
        cooling.cool_until = cool_end(pause);
        cooling.ready = false;
        return cooling;
    }
    // keep_secured never needs the nonce, so a pause can be kept safe by a caller that does not
    // have it.
    if (went_on && !pause.gate_nonce_hash.empty() && !nonce_matches(pause, nonce))
        return refused(PAUSE_OTHER_PC);
    return std::nullopt;
}

void log_failure(std::string_view what, std::string_view detail) {
    kiv::log::get("money_pause")->debug("{} failed: {}", what, detail);
}

// Accepting or vouching for a pause without a domain grants and notes nothing, while keep_secured
// still cools, with an empty host. Verdicts are flushed last, after the grants and notes for the
// domain are made.
void apply_action(const MoneyPause& pause, const std::string& action,
                  const PauseCollaborators& with) {
    const std::string& domain = pause.domain;
    if (action == "accept" && !domain.empty()) {
        with.grant_cool_allow(domain, trackers::COOL_ALLOW_SECONDS);
        with.grant_go_on(domain);
    } else if ((action == "trust_site" || action == "this_was_me") && !domain.empty()) {
        const MissNote note =
            with.note_check_miss(domain, pause.reason, pause.script_id, pause.band, action);
        if (!note.ok) log_failure("miss note", note.error);
        cool_after_safe(domain, with);
    } else if (action == "keep_secured") {
        cool_after_safe(domain, with);
        if (!pause.details.fire_drill) with.bump_held(pause);
    }
    if (!domain.empty()) with.flush_verdicts(domain);
}

std::string said_back(const std::string& action) {
    if (action == "keep_secured") return voice::after_keep_safe();
    if (action == "this_was_me") return voice::after_this_was_me();
    if (action == "trust_site") return voice::after_trust();
    return voice::after_continue();
}

}  // namespace

// A refusal has its own short shape; cool_until and ready are added only when set, as the cooling
// refusal does. The hold inside a taken answer is written with the default argument, so its nonce
// is withheld.
Json PauseResolution::to_json() const {
    if (!ok) {
        Json refusal = {{"ok", false}, {"error", error}};
        if (cool_until) refusal["cool_until"] = *cool_until;
        if (ready) refusal["ready"] = *ready;
        return refusal;
    }
    return {{"ok", true},
            {"decision", decision},
            {"vault_action", vault_action},
            {"message", message},
            {"feed_line", feed_line},
            {"hold", hold ? hold->to_json() : Json(nullptr)},
            {"xp", xp.to_json()},
            {"leveled_up", leveled_up},
            {"gained", gained},
            {"fire_drill", fire_drill},
            {"cool_allow_seconds", cool_allow_seconds}};
}

// Case and surrounding spaces do not matter: " Deny " gives keep_secured. An unknown word gives
// none, which the gate turns into a refusal.
std::optional<std::string> pause_action(std::string_view word) {
    const std::string w = to_lower_ascii(trim(word));
    if (w == "keep_secured" || w == "keep" || w == "deny" || w == "abort") return "keep_secured";
    if (w == "accept" || w == "allow" || w == "proceed") return "accept";
    if (w == "trust_site") return "trust_site";
    if (w == "this_was_me" || w == "that_was_me") return "this_was_me";
    return std::nullopt;
}

void cool_after_safe(std::string_view domain, const PauseCollaborators& with) {
    with.cool_events(domain.empty() ? std::string() : normalize_host(domain));
}

PauseResolution resolve_pause(std::string_view hold_id, std::string_view decision, std::string_view,
                              std::string_view gate_nonce, const PauseCollaborators& with) {
    const std::optional<std::string> action = pause_action(decision);
    const double now = kiv::now();
    std::vector<MoneyPause> expired;
    std::optional<MoneyPause> claimed;
    std::optional<PauseResolution> refusal;
    {
        // The look-up, the gates and the removal under one hold of the lock: of two answers at
        // once, only the first finds the pause.
        pending::LockedTable locked;
        PendingTable& table = *locked;
        // Expired pauses go before the look-up, so an answer to one of them is told it was not
        // found. The order also protects the pointer taken next, since removing entries moves the
        // others.
        expired = pending::drop_expired_locked(table, now);
        MoneyPause* pause = table.find(trim(hold_id));
        if (pause == nullptr) {
            refusal = refused(PAUSE_NOT_FOUND);
        } else {
            refusal = gate(*pause, action, gate_nonce, now);
        }
        if (!refusal) {
            // The pause is moved out before erase destroys its slot, and the pointer's distance
            // from data() gives the index. Saving follows the removal, so the saved table no
            // longer has the answered pause.
            claimed = std::move(*pause);
            table.pauses.erase(table.pauses.begin() + (pause - table.pauses.data()));
            pending::persist_locked(table);
        }
    }
    // Runs even when this answer is refused, because the expired pauses have already left the
    // table.
    for (const MoneyPause& gone : expired) pending::uncover_sensors(gone.domain, with);
    if (refusal) return *refusal;

    MoneyPause& pause = *claimed;
    const bool fire_drill = pause.details.fire_drill || pause.source == "fire_drill";
    apply_action(pause, *action, with);
    const Status trained = with.train_from_hold({.domain = pause.domain,
                                                 .trap = pause.details.trap,
                                                 .trap_ip = pause.details.trap_ip,
                                                 .fire_drill = fire_drill},
                                                *action);
    if (!trained.ok()) log_failure("trap lesson", trained.text());

    // These fields are set before record_decision and feed_line, which are both given the pause.
    pause.status = "resolved";
    pause.decision = *action == "keep_secured" ? "deny" : "allow";
    pause.vault_action = *action;
    pause.resolved_at = kiv::now();
    // The row gets the person's own word, cleaned up, and not the action: "proceed" is passed as
    // proceed while vault_action says accept.
    const Status recorded = with.record_decision(pause, to_lower_ascii(trim(decision)));
    if (!recorded.ok()) log_failure("decision row", recorded.text());
    const Result<std::string> feed = with.feed_line(pause, *action);
    if (!feed.ok()) log_failure("feed line", feed.status.text());

    PauseResolution answer{.ok = true};
    // A practice pause earns nothing, keeping safe earns the award, and going on earns zero with a
    // reason that says so.
    if (fire_drill) {
        answer.xp = PauseXp{};
    } else if (*action == "keep_secured") {
        answer.xp = with.award_keep_safe();
    } else {
        answer.xp = PauseXp{.reason = "go_on_no_xp"};
    }
    answer.decision = pause.decision;
    answer.vault_action = *action;
    answer.message = said_back(*action);
    answer.feed_line = feed.value;
    answer.leveled_up = answer.xp.leveled_up;
    answer.gained = answer.xp.gained;
    answer.fire_drill = fire_drill;
    answer.cool_allow_seconds =
        *action == "accept" ? static_cast<int>(trackers::COOL_ALLOW_SECONDS) : 0;
    // Has to come before the move below, which may leave pause.domain empty.
    pending::uncover_sensors(pause.domain, with);
    answer.hold = std::move(pause);
    return answer;
}

}  // namespace kiv::moment
