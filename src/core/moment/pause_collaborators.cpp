#include "core/moment/pause_collaborators.h"

#include <memory>

#include "core/act/notifier.h"
#include "core/moment/moment_score.h"
#include "core/moment/money_trust.h"
#include "core/moment/session_allow.h"
#include "core/sense/focus.h"
#include "core/sense/trap.h"
#include "platform/window_system.h"

namespace kiv::moment {

bool DecoyLines::empty() const {
    return checklist.empty() && route_line.empty() && limit_line.empty() && headline.empty() &&
           education_line.empty() && plain.empty() && script_id.empty();
}

namespace {

sense::Focus& shared_focus() {
    static sense::Focus focus(
        std::shared_ptr<platform::WindowSystem>(platform::open_desktop_windows()));
    return focus;
}

std::optional<core::BodyRecord> keep_body_record(std::string_view domain,
                                                 const std::optional<MomentSnapshot>& moment,
                                                 std::string_view band) {
    sense::TrapBlock block;
    block.host = std::string(domain);
    block.source = "check";
    std::optional<MomentSnapshot> sealed_with = moment;
    if (!sealed_with) {
        sealed_with = MomentSnapshot{};
        sealed_with->band = std::string(band);
        sealed_with->domain = std::string(domain);
    }
    core::BodyRecord record = core::body::with_moment(core::body::look(block), sealed_with);
    if (!domain.empty()) record.host = sense::trap_host(domain);
    return core::body::keep(record);
}

PauseCollaborators build_defaults() {
    PauseCollaborators with;
    // Not built yet: the pause scripts; meanwhile no wording, so the card keeps its own lines.
    with.script = [](std::string_view, std::string_view, const PauseDetails&) {
        return PauseScriptLines{};
    };
    with.chain_stages = [](std::string_view mode) { return compute_score(mode).chain_stages; };
    with.chain_line = [] { return chain_script_line(); };
    with.note_script = [](std::string_view id) { return note_script(id); };
    // Not built yet: the decoy trail; meanwhile it says nothing.
    with.decoy = [](std::string_view, std::string_view, std::string_view) {
        return std::optional<DecoyLines>{};
    };
    // Not built yet: the kit layout memory; meanwhile nothing is remembered.
    with.note_kit_warn = [](std::string_view, std::string_view) {};
    // Not built yet: the held counters; meanwhile nothing is counted.
    with.bump_held = [](const MoneyPause&) {};
    with.notify_money_pause = [](std::string_view domain, std::string_view headline,
                                 std::string_view plain) {
        const std::shared_ptr<act::Notifier> notifier = act::get_notifier();
        if (notifier == nullptr) return;
        notifier->show_toast({.title = std::string(headline),
                              .line = std::string(plain),
                              .key = "money_pause:" + std::string(domain),
                              .category = "money"});
    };
    with.keep_body = keep_body_record;
    // Not built yet: the sensor cover of a pause; meanwhile no sensor is hidden or shown.
    with.hide_sensors = [](std::string_view, std::string_view, const std::vector<std::string>&) {};
    with.clear_sensors = [](std::string_view) {};
    // Not built yet: the screen look of Ask Kiv; meanwhile none is started.
    with.schedule_screen_look = [](std::string_view, std::string_view) {};

    with.check = [](std::string_view domain, const check::CheckRequest& request) {
        return check::check(domain, request);
    };
    // Not built yet: the forced hold and the soft leave-on gate of the money host gates;
    // meanwhile the snapshot is left as it is.
    with.forced_hold = [](MomentSnapshot&, std::string_view) {};
    with.soft_gate = [](MomentSnapshot&, std::string_view, std::string_view,
                        const check::CheckCard&) {};
    // Not built yet: the camera-need host test; meanwhile no host looks off.
    with.camera_need = [](std::string_view) {};
    with.surface_check = [](std::string_view domain, bool stacked, std::string_view band) {
        return shared_focus().should_surface_check(domain, stacked, band).surface;
    };
    with.begin_moment = [](std::string_view domain) { shared_focus().begin_moment(domain); };
    // Not built yet: the decision fusion; meanwhile no pause is opened from an evaluation.
    with.emit_check = [](const PauseRequest&) { return std::optional<MoneyPause>{}; };
    with.last_dns_ip = [](std::string_view host) {
        return sense::default_trap_sources().last_dns_ip(host);
    };
    with.pair = [](const sense::PairAsk& ask) { return sense::default_trap_sources().pair(ask); };

    with.grant_cool_allow = [](std::string_view host, double seconds) {
        return grant_cool_allow(host, seconds);
    };
    with.grant_go_on = [](std::string_view host) { return session_allow::grant(host); };
    with.note_check_miss = [](std::string_view domain, std::string_view reason,
                              std::string_view script_id, std::string_view band,
                              std::string_view action) {
        return note_check_miss(domain, reason, script_id, band, action);
    };
    with.cool_events = [](std::string_view domain) { cool_events(domain); };
    with.train_from_hold = [](const sense::HoldLesson& hold, std::string_view action) {
        return sense::train_from_hold(hold, action);
    };
    // Not built yet: the decision rows, the feed line and the experience award; meanwhile
    // nothing is written and nothing is gained.
    with.record_decision = [](const MoneyPause&, std::string_view) { return Status::success(); };
    with.feed_line = [](const MoneyPause&, std::string_view) { return Result<std::string>{}; };
    with.award_keep_safe = [] { return PauseXp{}; };
    // Not built yet: the pause question's verdict cache; meanwhile there is nothing to flush.
    with.flush_verdicts = [](std::string_view) {};
    return with;
}

}  // namespace

const PauseCollaborators& default_pause_collaborators() {
    static const PauseCollaborators with = build_defaults();
    return with;
}

}  // namespace kiv::moment
