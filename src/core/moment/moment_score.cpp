/*
 * Builds the quiet snapshot and serializes snapshots to JSON. evaluate_host logs the signal
 * through record_signal, takes a snapshot and adds the host, the reason and the action flags; the
 * score and band keep their quiet defaults whatever was recorded. No state is kept between calls,
 * so repeated signals do not add up.
 */
#include "core/moment/moment_score.h"

#include "common/logging.h"
#include "common/text.h"

namespace kiv::moment {

Json MomentSnapshot::to_json() const {
    Json winners = Json::array();
    for (const WinningEvent& event : winning) {
        winners.push_back({{"rail", event.rail},
                           {"domain", event.domain},
                           {"reason", event.reason},
                           {"kind", event.kind}});
    }
    // These keys are present in every snapshot; script_line is null when there is none, unlike the
    // optional keys below, which are left out.
    Json out = {
        {"score", score},
        {"score_raw", score_raw},
        {"band", band},
        {"mode", mode},
        {"signals", signals},
        {"winning", winners},
        {"event_count", event_count},
        {"thresholds",
         {{"whisper", thresholds.whisper}, {"hold", thresholds.hold}, {"full", thresholds.full}}},
        {"chain_stages", chain_stages},
        {"script_line", script_line ? Json(*script_line) : Json(nullptr)},
        {"rails", rails},
        {"backed_pairs", backed_pairs},
        {"unwanted_land", unwanted_land},
        {"unwanted_hosts", unwanted_hosts}};
    if (domain) out["domain"] = *domain;
    if (reason) out["reason"] = *reason;
    // Tests whether the flag was set, not its value: a set false is served as false, an unset flag
    // has no key.
    if (should_pause) out["should_pause"] = *should_pause;
    if (should_whisper) out["should_whisper"] = *should_whisper;
    if (should_block) out["should_block"] = *should_block;
    if (require_ritual) out["require_ritual"] = *require_ritual;
    // Plain marks, not optionals, so false and never set look the same and both leave the key out.
    if (soft_demoted) out["soft_demoted"] = true;
    if (whisper_capped) out["whisper_capped"] = true;
    if (authenticode_mismatch) out["authenticode_mismatch"] = true;
    if (trap) out["trap"] = trap->to_json();
    return out;
}

void sync_familiar_from_state() {
    kiv::log::get("moment_score")->debug("familiar hosts not built yet: nothing to load");
}

bool rush_stack_active() { return false; }

void record_signal(std::string_view kind, std::string_view domain, std::string_view reason,
                   std::string_view rail) {
    kiv::log::get("moment_score")
        ->debug("moment score not built yet: signal {} {} {} {}", kind, domain, reason, rail);
}

MomentSnapshot snapshot(std::string_view) {
    // Only the pause and whisper flags are set here; should_block and require_ritual stay unset
    // and unserved until evaluate_host fills them.
    MomentSnapshot quiet;
    quiet.should_pause = false;
    quiet.should_whisper = false;
    return quiet;
}

MomentSnapshot evaluate_host(std::string_view host, std::string_view reason,
                             std::string_view quiet_mode, std::string_view kind) {
    // The kind is passed as the rail too, since this call has no separate rail.
    record_signal(kind, host, reason, kind);
    MomentSnapshot evaluated = snapshot(quiet_mode);
    // Normalized so that " Shop.Example " and "shop.example" give the same domain; the signal
    // above gets the host as it came.
    evaluated.domain = to_lower_ascii(trim(host));
    evaluated.reason = std::string(reason);
    evaluated.should_block = false;
    evaluated.require_ritual = false;
    return evaluated;
}

Result<bool> consume_whisper() {
    return {Status::failure(ErrorCode::not_supported, "the whisper budget is not built yet")};
}

}  // namespace kiv::moment
