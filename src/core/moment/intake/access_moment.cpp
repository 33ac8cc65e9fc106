/*
 * Turns one batch of access signs into at most one visible outcome. raise_access reads the quiet
 * mode and the rush flag once, then score_sign builds a Scored for each sign before anything is
 * opened. A second pass tries open_access_hold in sign order and stops at the first pause that
 * opens. When none does, soft_notice asks the whisper budget, may show a toast, and writes the
 * line to the feed through note_in_feed. Outside calls on the moment go through
 * AccessMomentSources, so the same path runs with other collaborators.
 */
#include "core/moment/intake/access_moment.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/clock.h"
#include "common/logging.h"
#include "common/text.h"
#include "core/moment/alerts/whisper_budget.h"
#include "core/moment/decide/hold_gates.h"
#include "core/moment/intake/hold_engine.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/moment/score/moment_score.h"
#include "core/persist/app_state.h"
#include "core/sense/pc/remote_tools.h"
#include "core/voice/kiv_voice_lines.h"
#include "core/voice/kiv_voice_notices.h"

namespace kiv::moment {
namespace {

using namespace std::string_view_literals;

// A trap that backs a check adds this much to the score.
constexpr int TRAP_CHECK_POINTS = 18;
constexpr double ACCESS_TOAST_SECONDS = 12.0;

// Weakest first: a band's index is its rank, so the order here decides each band comparison below.
constexpr std::array BANDS = {"quiet"sv, "whisper"sv, "hold"sv, "full"sv};

// An unknown word ranks 0, the same as "quiet", so it can be lifted but cannot open a hold by
// itself.
int band_rank(std::string_view band) {
    const auto it = std::find(BANDS.begin(), BANDS.end(), band);
    return it == BANDS.end() ? 0 : static_cast<int>(it - BANDS.begin());
}

// Only raises: "whisper" (1) becomes "hold" (2), while "full" (3) stays. The actions are synced
// last so that they follow the new band and pause flag.
void lift_to_hold(moment::MomentSnapshot& snap) {
    if (band_rank(snap.band) < band_rank("hold")) snap.band = "hold";
    snap.should_pause = true;
    moment::sync_band_actions(snap);
}

// `sign` points into the vector given to raise_access, so a Scored must not outlive that call.
struct Scored {
    const sense::AccessSign* sign;
    moment::MomentSnapshot snap;
    bool shown;
};

// Evaluates the sign first and then applies the signer and trap findings on top, since both amend
// the evaluated snapshot.
Scored score_sign(const sense::AccessSign& sign, const std::string& mode, bool rush,
                  const AccessMomentSources& sources) {
    // The label names a program: the trap is told so through the source and never resolves it.
    const std::optional<sense::TrapResult> trap =
        sources.trap({.host = sign.label, .source = "process", .process_name = sign.label});
    const std::string_view kind = sign.reason == "rush_download" ? "download" : "remote";
    // A whisper-only label is still scored outside a rush, but `shown` is then false and
    // raise_access passes over it.
    Scored scored{&sign, sources.evaluate(sign.label, sign.reason, mode, kind),
                  rush || !sense::is_whisper_only_label(sign.label)};
    moment::MomentSnapshot& snap = scored.snap;
    if (!sign.path.empty()) {
        const platform::SignerCheck signer = sources.check_signer(sign.path);
        // Lifts only when the check worked and found the signer untrusted; a check that is not ok
        // leaves the moment as it was.
        if (signer.ok && !signer.trusted) {
            snap.authenticode_mismatch = true;
            lift_to_hold(snap);
        }
    }
    // A backed trap is recorded in the snapshot even when it asks for no check; the points and the
    // lift need `check` as well.
    if (trap && trap->backed) {
        snap.trap = *trap;
        if (trap->check) {
            // Capped at 100: a score of 60 becomes 78, and 90 becomes 100 instead of 108.
            snap.score = std::min(100, snap.score + TRAP_CHECK_POINTS);
            lift_to_hold(snap);
            // Runs after the lift, so open_access_hold later reads the band and pause flag as this
            // call leaves them.
            sources.soft_leave_on(snap, mode, sign.reason);
        }
    }
    return scored;
}

// Gives nothing when the moment is too weak or open_pause refuses, and raise_access then tries the
// next sign.
std::optional<moment::MoneyPause> open_access_hold(const Scored& scored,
                                                   const AccessMomentSources& sources) {
    const moment::MomentSnapshot& snap = scored.snap;
    // Both conditions are needed, and an unset should_pause counts as no.
    if (band_rank(snap.band) < band_rank("hold") || !snap.should_pause.value_or(false))
        return std::nullopt;
    const std::optional<moment::MoneyPause> opened = sources.open_pause(snap, "pc_clear");
    if (!opened) return std::nullopt;
    const sense::AccessSign& sign = *scored.sign;
    // Fills only empty wording, so a headline or text set by open_pause survives. It captures
    // locals by reference, so amend_pause has to run it during the call and not keep it.
    const auto write = [&](moment::MoneyPause& hold) {
        hold.access = true;
        hold.access_kind = sign.reason.starts_with("remote") ? "remote" : "download";
        if (hold.headline.empty()) hold.headline = voice::HOLD_TITLE;
        if (hold.plain.empty() && sign.reason == "remote_process")
            hold.plain = "Someone else (" + sign.label + ") is on this PC. Hang on. Was that you?";
        if (hold.plain.empty() && sign.reason == "rush_download")
            hold.plain = "A fresh installer landed (" + sign.label +
                         ") while a rush was already on. Hang on. Was that you?";
    };
    // The opened pause is a copy: the access keys must reach the stored one.
    if (std::optional<moment::MoneyPause> amended = sources.amend_pause(opened->id, write))
        return amended;
    // With no amended pause to return, the local copy is marked the same way, so the caller still
    // gets an access hold.
    moment::MoneyPause hold = *opened;
    write(hold);
    return hold;
}

// The notice's line goes first in the feed, replacing an older line for the same name.
void note_in_feed(const AccessAlert& alert, bool allowed) {
    Json row = {{"line", alert.plain},
                {"surface", "access"},
                {"outcome", allowed ? "noticed" : "quiet"},
                {"domain", alert.domain},
                {"category", "remote"},
                {"at", now()}};
    const persist::StateSave saved = persist::update_state([&](const Json& document) {
        // The new row is already counted when older ones are added, so the total stays within
        // FEED_HIGHLIGHTS_KEEP. Rows that are not objects have no domain to compare and are kept
        // while there is room.
        Json rows = Json::array({row});
        const Json* stored = persist::member(document, persist::state::FEED_HIGHLIGHTS);
        // A missing or malformed list is replaced by one holding just the new row.
        if (stored != nullptr && stored->is_array())
            for (const Json& kept : *stored)
                if (rows.size() < persist::FEED_HIGHLIGHTS_KEEP &&
                    !(kept.is_object() && kept.value("domain", Json()) == alert.domain))
                    rows.push_back(kept);
        return persist::StateUpdates()
            .set(persist::state::FEED_HIGHLIGHTS, std::move(rows))
            .set(persist::state::LAST_FEED_LINE, alert.plain)
            .json();
    });
    // A failed save is only logged; the notice itself still counts.
    if (!saved.ok)
        kiv::log::get("pc_clear")->debug("access line not kept in the feed: {}", saved.error);
}

// The alert is returned and noted in the feed even when the budget refuses the toast; the feed row
// then says "quiet" instead of "noticed".
AccessAlert soft_notice(const sense::AccessSign& sign, const AccessMomentSources& sources) {
    std::string name = trim(sign.label);
    // The fallback name also becomes the domain and the toast key, so notices without a label
    // share one feed row.
    if (name.empty()) name = "someone else";
    const voice::ToastText copy = voice::notify_remote_access(name, sign.reason);
    AccessAlert alert{
        .reason = sign.reason, .domain = name, .headline = copy.title, .plain = copy.body};
    // A budget that cannot be asked lets the notice through.
    const Result<bool> whisper = sources.consume_whisper();
    const bool allowed = !whisper.ok() || whisper.value;
    if (allowed)
        sources.show_toast({.title = copy.title,
                            .line = copy.body,
                            .key = "access:" + name,
                            .category = "site",
                            .seconds = ACCESS_TOAST_SECONDS});
    note_in_feed(alert, allowed);
    return alert;
}

}  // namespace

AccessMomentSources default_access_moment_sources() {
    return {
        .trap = sense::notice_or_none,
        .quiet_mode = moment::get_quiet_mode,
        .rush_signs = sense::rush_signs,
        .evaluate =
            [](std::string_view host, std::string_view reason, std::string_view mode,
               std::string_view kind) { return moment::evaluate_host(host, reason, mode, kind); },
        .check_signer = platform::check_signer,
        .soft_leave_on =
            [](moment::MomentSnapshot& snap, std::string_view mode, std::string_view reason) {
                moment::apply_soft_leave_on(snap, mode, reason);
            },
        .open_pause = moment::maybe_create_from_evaluation,
        .amend_pause = moment::amend_pending,
        .consume_whisper = [] { return Result<bool>{.value = moment::consume_whisper()}; },
        .show_toast =
            [](const flow::Toast& toast) {
                // Without a notifier the toast reads as not shown, and nothing is dereferenced.
                const std::shared_ptr<flow::Notifier> notifier = flow::get_notifier();
                return notifier && notifier->show_toast(toast);
            },
    };
}

std::optional<AccessAlert> raise_access(const std::vector<sense::AccessSign>& signs,
                                        const AccessMomentSources& sources) {
    if (signs.empty()) return std::nullopt;
    const std::string mode = sources.quiet_mode();
    const bool rush = sources.rush_signs();
    std::vector<Scored> scored;
    for (const sense::AccessSign& sign : signs)
        scored.push_back(score_sign(sign, mode, rush, sources));
    for (const Scored& one : scored) {
        if (!one.shown) continue;
        // Braced initializers run in order: the strings are copied out of `hold` before the last
        // one moves it away.
        if (std::optional<moment::MoneyPause> hold = open_access_hold(one, sources))
            return AccessAlert{.soft = false,
                               .reason = one.sign->reason,
                               .domain = hold->domain,
                               .headline = hold->headline,
                               .plain = hold->plain,
                               .hold = std::move(hold)};
    }
    // A whisper-only label gets no soft notice even in a rush; a pause is the one way it surfaces
    // here.
    for (const Scored& one : scored)
        if (one.shown && !sense::is_whisper_only_label(one.sign->label))
            return soft_notice(*one.sign, sources);
    return std::nullopt;
}

std::optional<AccessAlert> pc_clear_tick() {
    // Static, so the PcClear state carries over from one tick to the next. Nothing here locks
    // tick(), which is why a single calling thread is required.
    static sense::PcClear clear;
    static const AccessMomentSources sources = default_access_moment_sources();
    return raise_access(clear.tick(), sources);
}

}  // namespace kiv::moment
