// Everything the money pause reaches outside its own store: the pause scripts, the decoy trail,
// the Moment Score, the Check, the focus gate, the decision fusion, the sensor cover, the
// counters, the allowances and the notices. The defaults reach the program's parts; tests hand
// in recording fakes. Every member may be called from any thread. The wording members (script,
// chain, note_script, decoy, note_kit_warn) run under the pending store's lock while a pause is
// opened, so they must not block; every other member runs outside it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "core/check/kiv_check.h"
#include "core/moment/decide/miss_learn.h"
#include "core/moment/pause/comfort_help.h"
#include "core/moment/pause/money_pause.h"
#include "core/moment/score/body_record.h"
#include "core/sense/trap/trap_memory.h"
#include "core/sense/trap/wire_pair.h"

namespace kiv::moment {

// What opening a pause is asked for.
struct PauseRequest {
    std::string source;  // pause_check, pasted_link, manual, fire_drill, ...
    std::string domain;
    std::string reason;
    std::optional<PauseDetails> details;
    bool require_ritual = true;
    std::string band = "full";
    std::optional<MomentSnapshot> moment;
};

// The wording of a pause for its reason.
struct PauseScriptLines {
    std::string headline;
    std::string plain;
    std::string script_id;
    std::string education_line;
    std::string route_line;
    std::string limit_line;
};

// What the decoy trail says about where a link really lands; every field may be empty.
struct DecoyLines {
    std::vector<moment::ChecklistItem> checklist;  // goes before the money checklist
    std::string route_line;
    std::string limit_line;
    std::string headline;
    std::string education_line;
    std::string plain;
    std::string script_id;

    bool empty() const;
};

struct PauseCollaborators {
    // ---- Opening ----
    std::function<PauseScriptLines(std::string_view reason, std::string_view domain,
                                   const PauseDetails& details)>
        script;
    std::function<std::vector<std::string>(std::string_view quiet_mode)> chain_stages;
    std::function<std::optional<std::string>()> chain_line;
    std::function<int(std::string_view script_id)> note_script;  // the repeat bonus
    std::function<std::optional<DecoyLines>(std::string_view start_host, std::string_view land,
                                            std::string_view reason)>
        decoy;
    std::function<void(std::string_view layout_hash, std::string_view html)> note_kit_warn;
    std::function<void(const MoneyPause& pause)> bump_held;  // one more held moment
    std::function<void(std::string_view domain, std::string_view headline, std::string_view plain)>
        notify_money_pause;
    std::function<std::optional<moment::BodyRecord>(std::string_view domain,
                                                    const std::optional<MomentSnapshot>& moment,
                                                    std::string_view band)>
        keep_body;
    std::function<void(std::string_view domain, std::string_view band,
                       const std::vector<std::string>& rails)>
        hide_sensors;
    std::function<void(std::string_view domain)> clear_sensors;
    std::function<void(std::string_view hold_id, std::string_view domain)> schedule_screen_look;

    // ---- Opening from an evaluation ----
    std::function<std::optional<check::CheckCard>(std::string_view domain,
                                                  const check::CheckRequest& request)>
        check;
    std::function<void(MomentSnapshot& snapshot, std::string_view reason)> forced_hold;
    std::function<void(MomentSnapshot& snapshot, std::string_view mode, std::string_view reason,
                       const check::CheckCard& card)>
        soft_gate;
    std::function<void(std::string_view domain)> camera_need;
    std::function<bool(std::string_view domain, bool stacked, std::string_view band)> surface_check;
    std::function<void(std::string_view domain)> begin_moment;
    std::function<std::optional<MoneyPause>(const PauseRequest& request)> emit_check;
    std::function<std::string(std::string_view host)> last_dns_ip;
    std::function<sense::WirePair(const sense::PairAsk& ask)> pair;

    // ---- Answers ----
    std::function<bool(std::string_view host, double seconds)> grant_cool_allow;
    std::function<bool(std::string_view host)> grant_go_on;  // the 8-hour allowance
    std::function<MissNote(std::string_view domain, std::string_view reason,
                           std::string_view script_id, std::string_view band,
                           std::string_view action)>
        note_check_miss;
    std::function<void(std::string_view domain)> cool_events;
    std::function<Status(const sense::HoldLesson& hold, std::string_view action)> train_from_hold;
    std::function<Status(const MoneyPause& pause, std::string_view decision)> record_decision;
    std::function<Result<std::string>(const MoneyPause& pause, std::string_view action)> feed_line;
    std::function<PauseXp()> award_keep_safe;
    // Drops the pause question's cached verdicts for the host, so an answer counts at once.
    std::function<void(std::string_view host)> flush_verdicts;
};

// The program's parts; built once, shared by every call.
const PauseCollaborators& default_pause_collaborators();

}  // namespace kiv::moment
