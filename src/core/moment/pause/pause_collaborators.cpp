/*
 * Fills the table of callbacks through which a money pause reaches the rest of the program. Small
 * adapters reshape a MoneyPause or a PauseRequest into the argument structs other modules take,
 * and move their answers back into the pause's own types. build_defaults ties each adapter or
 * short lambda to its slot, and default_pause_collaborators builds that table once and hands out
 * the same const copy. The lambdas look up shared objects such as the notifier when they are
 * called, not when the table is built.
 */
#include "core/moment/pause/pause_collaborators.h"

#include <memory>

#include "common/hook.h"
#include "core/flow/notifier.h"
#include "core/moment/decide/decide_act.h"
#include "core/moment/decide/hold_gates.h"
#include "core/moment/face/layout_memory.h"
#include "core/moment/hold/held_count.h"
#include "core/moment/hold/hold_decisions.h"
#include "core/moment/hold/resolve_feed_line.h"
#include "core/moment/pause/decoy_trail.h"
#include "core/moment/pause/pause_fast.h"
#include "core/moment/pause/pause_script.h"
#include "core/moment/pause/pause_sensors.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/pc/focus.h"
#include "core/sense/trap/trap.h"
#include "core/tissue/camera_need.h"
#include "core/tissue/progression.h"
#include "core/trackers/verdict/money_trust.h"
#include "core/trackers/verdict/session_allow.h"
#include "core/voice/kiv_voice_card.h"
#include "platform/window_system.h"

namespace kiv::moment {

// A checklist alone is enough to make the lines count as present. A field added to DecoyLines has
// to be added here too, or a trail that fills just that field would read as empty.
bool DecoyLines::empty() const {
    return checklist.empty() && route_line.empty() && limit_line.empty() && headline.empty() &&
           education_line.empty() && plain.empty() && script_id.empty();
}

namespace {

// Both the surface_check and begin_moment callbacks go through this one object, so they work on
// the same focus state. It is built on the first call, which is also when the desktop window
// system is opened, and the shared_ptr takes ownership of what that returns.
sense::Focus& shared_focus() {
    static sense::Focus focus(
        std::shared_ptr<platform::WindowSystem>(platform::open_desktop_windows()));
    return focus;
}

// Makes a trap block for the domain, has it looked at, seals the result with the moment and keeps
// it. The return value is whatever keeping the record gives, which may be none.
std::optional<moment::BodyRecord> keep_body_record(std::string_view domain,
                                                   const std::optional<MomentSnapshot>& moment,
                                                   std::string_view band) {
    sense::TrapBlock block;
    block.host = std::string(domain);
    block.source = "check";
    std::optional<MomentSnapshot> sealed_with = moment;
    // Without a moment, a bare snapshot carrying just the band and the domain stands in, so the
    // record is still sealed with something. When a moment was given, its own band stands and the
    // band argument is not used.
    if (!sealed_with) {
        sealed_with = MomentSnapshot{};
        sealed_with->band = std::string(band);
        sealed_with->domain = std::string(domain);
    }
    moment::BodyRecord record = moment::body::with_moment(moment::body::look(block), sealed_with);
    // The host is set after the look, so the trap memory's form of the name replaces whatever the
    // look left there. An empty domain leaves the record's host alone.
    if (!domain.empty()) record.host = sense::trap_host(domain);
    return moment::body::keep(record);
}

// Hands the script chooser just the four details it takes and moves the texts out of its local
// result, so none of them is copied.
PauseScriptLines script_lines(std::string_view reason, std::string_view domain,
                              const PauseDetails& details) {
    PauseScript script = panic_script(reason, domain,
                                      {.start_host = details.start_host,
                                       .open_redirect_land = details.open_redirect_land,
                                       .land = details.land,
                                       .link_out = details.link_out});
    return {.headline = std::move(script.headline),
            .plain = std::move(script.plain),
            .script_id = std::move(script.script_id),
            .education_line = std::move(script.education_line),
            .route_line = std::move(script.route_line),
            .limit_line = std::move(script.limit_line)};
}

std::optional<DecoyLines> decoy_lines(std::string_view start_host, std::string_view land,
                                      std::string_view reason) {
    std::optional<DecoyExplanation> decoy = explain(start_host, land, reason);
    // None means the trail has nothing to explain. A result that is present can still hold blank
    // fields, which is what DecoyLines::empty tells apart.
    if (!decoy) return std::nullopt;
    DecoyLines lines{.route_line = std::move(decoy->route_line),
                     .limit_line = std::move(decoy->limit_line),
                     .headline = std::move(decoy->headline),
                     .education_line = std::move(decoy->education_line),
                     .plain = std::move(decoy->plain),
                     .script_id = std::move(decoy->script_id)};
    // The checklist is filled after the braces because its items are carried over one at a time,
    // id and label only, in their original order.
    for (ChecklistItem& item : decoy->checklist)
        lines.checklist.push_back({.id = std::move(item.id), .label = std::move(item.label)});
    return lines;
}

// The pause's own Check surface, else its details', else its Check result's.
std::string check_surface_of(const MoneyPause& pause) {
    if (!pause.check_surface.empty()) return pause.check_surface;
    if (!pause.details.check_surface.empty()) return pause.details.check_surface;
    // The first card present decides, even when its surface is blank: a pause with a kiv_check
    // whose surface is empty returns empty text and never looks at legit.
    if (pause.kiv_check) return pause.kiv_check->surface;
    if (pause.legit) return pause.legit->surface;
    return {};
}

// Reads the decision and the vault action from the pause itself, so both must be set on the record
// before this is called. Only the exact text "deny" is stored as a denial; any other text, an
// empty one included, is stored as an allow.
Status record_hold_decision(const MoneyPause& pause) {
    const std::optional<HoldDecisionRow> row =
        record_decision({.id = pause.id,
                         .hold_class = pause.hold_class,
                         .domain = pause.domain,
                         .vault_action = pause.vault_action,
                         .source = pause.source,
                         .check_surface = check_surface_of(pause)},
                        pause.decision == "deny" ? HoldDecision::deny : HoldDecision::allow);
    // The missing row is the only sign of a failed save, so it is turned into a Status here for
    // the caller to act on.
    if (!row) return Status::failure(ErrorCode::general_failure, "hold_decisions not saved");
    return Status::success();
}

// Either mark is enough, since a drill may be known by its details' flag or by the source it was
// opened with.
bool is_practice(const MoneyPause& pause) {
    return pause.details.fire_drill || pause.source == "fire_drill";
}

// Returns the earliest text that is not empty as a string of its own, so the views need to live
// only for the call. Text made of blanks counts as text. If all are empty the result is empty.
std::string first_text(std::initializer_list<std::string_view> texts) {
    for (std::string_view text : texts) {
        if (!text.empty()) return std::string(text);
    }
    return {};
}

// What the pause's hold row keeps of it, for the bank note composed from that row later.
check::HoldFacts hold_facts_of(const MoneyPause& pause, std::string_view verdict) {
    const PauseDetails& details = pause.details;
    std::vector<std::string> signals = pause.moment_signals;
    // The winning events are used only when the moment left no signals; the two lists are never
    // mixed. An event with rail "wire" and no reason adds "wire", while one with a reason adds the
    // reason.
    if (signals.empty()) {
        for (const WinningEvent& event : pause.why_held)
            signals.push_back(event.reason.empty() ? event.rail : event.reason);
    }
    // The order is the pause's check line, then its plain text, then the Check card's soft line.
    // The card is tested separately because it may be absent.
    std::string soft_line = first_text({pause.check_line, pause.plain});
    if (soft_line.empty() && pause.kiv_check) soft_line = pause.kiv_check->soft_line;
    std::vector<std::string> functions = details.functions;
    if (functions.empty() && details.trap) functions = details.trap->functions;
    // Remote counts as live only with access set and its kind exactly "remote". The site address
    // falls back from the pause to its details and then to the trap's address, and the passed
    // verdict is used only when the pause has no check verdict of its own.
    return {.id = pause.id,
            .created_at = pause.created_at,
            .resolved_at = pause.resolved_at,
            .surface = check_surface_of(pause),
            .display_host = pause.display_host,
            .domain = pause.domain,
            .ascii_host = pause.ascii_host,
            .reason = pause.reason,
            .rails = pause.rails,
            .script_id = pause.script_id,
            .band = pause.band,
            .soft_line = std::move(soft_line),
            .remote_live = pause.access && pause.access_kind == "remote",
            .clipboard_shape = std::string(),
            .fire_drill = is_practice(pause),
            .fire_drill_pack = details.fire_drill_pack,
            .signals = std::move(signals),
            .check_verdict = first_text({pause.check_verdict, verdict}),
            .source = pause.source,
            .you_ip = first_text({pause.you_ip, details.you_ip}),
            .site_ip = first_text({pause.site_ip, details.site_ip, details.trap_ip}),
            .site_url = std::string(),
            .destination_host = details.destination_host,
            .niche = details.niche,
            .program = std::string(),
            .route = details.route,
            .page_stack_hint = details.page_stack_hint,
            .functions = std::move(functions)};
}

std::string pause_feed_line(const MoneyPause& pause, std::string_view action) {
    // The verdict text saved on the pause wins; the legit card is turned into text only when that
    // is empty. With neither, the verdict stays empty.
    std::string verdict = pause.legit_verdict;
    if (verdict.empty() && pause.legit) verdict = to_text(pause.legit->verdict);
    // This must come before the return below, which moves the verdict away; the facts need it
    // while it still holds its text.
    check::HoldFacts hold = hold_facts_of(pause, verdict);
    std::optional<std::string> pack;
    // The pack is set for practice pauses alone, so a real pause passes none rather than an empty
    // name. A drill without a named pack goes in as "gift".
    if (is_practice(pause))
        pack = pause.details.fire_drill_pack.empty() ? "gift" : pause.details.fire_drill_pack;
    return resolve_feed_line({.domain = pause.domain,
                              .check_surface = check_surface_of(pause),
                              .legit_verdict = std::move(verdict),
                              .feed_check = pause.feed_check,
                              .fire_drill_pack = std::move(pack),
                              .hold = std::move(hold)},
                             action);
}

// Missing details become a default PauseDetails, so the opener receives a details record in either
// case.
std::optional<MoneyPause> emit_requested_check(const PauseRequest& request) {
    return emit_check({.source = request.source,
                       .domain = request.domain,
                       .reason = request.reason,
                       .details = request.details.value_or(PauseDetails{}),
                       .band = request.band,
                       .moment = request.moment,
                       .require_ritual = request.require_ritual});
}

// The slots are std::function, and calling an empty one throws, so a slot added to
// PauseCollaborators needs a default here.
PauseCollaborators build_defaults() {
    PauseCollaborators with;
    with.script = script_lines;
    with.chain_stages = [](std::string_view mode) { return compute_score(mode).chain_stages; };
    with.chain_line = [] { return chain_script_line(); };
    with.note_script = [](std::string_view id) { return note_script(id); };
    with.decoy = decoy_lines;
    with.note_kit_warn = [](std::string_view hash, std::string_view html) {
        layout_memory::note_kit_warn(hash, html);
    };
    // The pause is ignored: each call adds to the count in the same way, whatever was held.
    with.bump_held = [](const MoneyPause&) { bump_vault_score(); };
    with.notify_money_pause = [](std::string_view domain, std::string_view headline,
                                 std::string_view plain) {
        // The local shared_ptr keeps the notifier alive until the notice is handed over, even if
        // another thread replaces it meanwhile. With no notifier set, the notice is silently
        // dropped and the pause goes on.
        const std::shared_ptr<flow::Notifier> notifier = flow::get_notifier();
        if (notifier == nullptr) return;
        notifier->notify_money_pause(domain, headline, plain);
    };
    with.keep_body = keep_body_record;
    with.hide_sensors = [](std::string_view domain, std::string_view band,
                           const std::vector<std::string>& rails) {
        maybe_hide_sensors_for_check(domain, band, rails);
    };
    with.clear_sensors = [](std::string_view domain) { clear_sensors_for_check(domain); };
    // Not built yet: the screen look of Ask Kiv; meanwhile none is started.
    with.schedule_screen_look = [](std::string_view, std::string_view) {};

    with.check = [](std::string_view domain, const check::CheckRequest& request) {
        return check::check(domain, request);
    };
    with.forced_hold = [](MomentSnapshot& snapshot, std::string_view reason) {
        apply_forced_hold(snapshot, reason);
    };
    with.soft_gate = [](MomentSnapshot& snapshot, std::string_view mode, std::string_view reason,
                        const check::CheckCard& card) {
        apply_soft_leave_on(snapshot, mode, reason, {.legit = &card});
    };
    // An off-looking site whose sensor use calls for it has its sensors covered; failures are
    // only logged.
    with.camera_need = [](std::string_view domain) {
        // The steps run from question to action: does the host look off, does it call for the
        // camera, then cover, then the feed line. Each return leaves just this inner lambda. The
        // feed line comes last, so an exception while covering leaves no line saying the sensors
        // were hidden.
        hook::attempt({"money_pause", "the camera need", domain}, [&] {
            if (!tissue::host_looks_off(domain)) return;
            if (!tissue::site_wants_camera(domain, std::nullopt, true).needed) return;
            tissue::soft_hide_for_need(domain);
            tissue::note_feed_hide(domain, voice::sensors_hidden_line());
        });
    };
    // The focus gate's answer carries more than the pause needs; only its surface flag is passed
    // on.
    with.surface_check = [](std::string_view domain, bool stacked, std::string_view band) {
        return shared_focus().should_surface_check(domain, stacked, band).surface;
    };
    with.begin_moment = [](std::string_view domain) { shared_focus().begin_moment(domain); };
    with.emit_check = emit_requested_check;
    with.last_dns_ip = [](std::string_view host) {
        return sense::default_trap_sources().last_dns_ip(host);
    };
    with.pair = [](const sense::PairAsk& ask) { return sense::default_trap_sources().pair(ask); };

    with.grant_cool_allow = [](std::string_view host, double seconds) {
        return trackers::grant_cool_allow(host, seconds);
    };
    with.grant_go_on = [](std::string_view host) { return trackers::session_allow::grant(host); };
    with.note_check_miss = [](std::string_view domain, std::string_view reason,
                              std::string_view script_id, std::string_view band,
                              std::string_view action) {
        return note_check_miss(domain, reason, script_id, band, action);
    };
    with.cool_events = [](std::string_view domain) { cool_events(domain); };
    with.train_from_hold = [](const sense::HoldLesson& hold, std::string_view action) {
        return sense::train_from_hold(hold, action);
    };
    // The decision argument is left unused, because the row is written from the decision already
    // on the record. A caller must therefore set pause.decision first; passing it here alone has
    // no effect.
    with.record_decision = [](const MoneyPause& pause, std::string_view) {
        return record_hold_decision(pause);
    };
    // The line is wrapped as a value because the slot's type allows for failure; this default sets
    // no error of its own.
    with.feed_line = [](const MoneyPause& pause, std::string_view action) {
        return Result<std::string>{.value = pause_feed_line(pause, action)};
    };
    with.award_keep_safe = [] {
        const tissue::XpAward award = tissue::award_keep_secured();
        return PauseXp{.gained = static_cast<int>(award.gained),
                       .leveled_up = award.leveled_up,
                       .reason = award.reason};
    };
    with.flush_verdicts = [](std::string_view host) { pause_fast::flush(host); };
    return with;
}

}  // namespace

// The language guarantees that threads racing on the first call still build the table once. The
// reference stays valid until static objects are destroyed at exit, and the table is const, so
// callers may share it without a lock.
const PauseCollaborators& default_pause_collaborators() {
    static const PauseCollaborators with = build_defaults();
    return with;
}

}  // namespace kiv::moment
