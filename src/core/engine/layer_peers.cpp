/*
 * Fills the function tables through which trackers, sense, tissue and check call layers they do
 * not include themselves, and gives the moment engine its pause surface. The entries are thin
 * adapters: they forward the arguments, or reshape a moment type into the asking layer's own type,
 * so that layer needs no moment header. None of them captures anything, so the tables hold no
 * state and stay valid after this call returns.
 */
#include "core/engine/layer_peers.h"

#include "core/act/tray_app.h"
#include "core/check/check_sources.h"
#include "core/engine/check_looks.h"
#include "core/moment/decide/miss_learn.h"
#include "core/moment/decide/money_gates.h"
#include "core/moment/face/scam_look.h"
#include "core/moment/face/wall.h"
#include "core/moment/intake/hold_engine.h"
#include "core/moment/pause/hold_surface.h"
#include "core/moment/pause/pause_fast.h"
#include "core/moment/score/moment_rails.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/brands/site_guard.h"
#include "core/sense/pc/pc_clear.h"
#include "core/sense/upper_peers.h"
#include "core/tissue/upper_peers.h"
#include "core/trackers/feed/junk_burst.h"
#include "core/trackers/upper_peers.h"
#include "core/trackers/verdict/comfort.h"

namespace kiv::core {
namespace {

void record_signal(std::string_view kind, std::string_view domain, std::string_view reason,
                   std::string_view rail) {
    moment::record_signal(kind, domain, reason, rail);
}

// One adapter serves the trackers, sense and tissue tables, so all three get the same answer about
// the rush stack.
bool rush_stack_active() { return moment::rush_stack_active(); }

}  // namespace

void bind_layer_peers() {
    trackers::bind_upper_peers({
        .quiet_mode = [] { return moment::get_quiet_mode(); },
        .rush_stack_active = rush_stack_active,
        .record_signal = record_signal,
        .flush_pause_verdicts = [](std::string_view host) { moment::pause_fast::flush(host); },
        .note_quiet_fix = [](std::string_view host) { moment::note_quiet_fix(host); },
    });
    sense::bind_upper_peers({
        .hidden_trackers =
            [](std::string_view host, std::string_view text, std::size_t limit) {
                return moment::hidden_trackers(host, text, limit);
            },
        .face =
            [](std::string_view host, std::string_view text, std::string_view title,
               std::string_view final_host) { return moment::face(host, text, title, final_host); },
        .rush_stack_active = rush_stack_active,
        .rush_facts =
            [] {
                // Stages and signals are both taken from one snapshot, so they describe the same
                // state; two calls could straddle a change.
                const moment::MomentSnapshot snap = moment::snapshot("soft");
                return sense::RushFacts{snap.chain_stages, snap.signals};
            },
        .is_familiar = moment::is_familiar,
        .trusted_money_host = moment::is_trusted_money_host,
        .record_signal = record_signal,
    });
    // Tissue gets reduced answers here: the look-alike check hands over only whether there was a
    // match, not which one.
    tissue::bind_upper_peers({
        .lookalike = [](std::string_view host) { return sense::check_lookalike(host).has_value(); },
        .safe_tail = sense::is_safe_tail,
        .rush_stack_active = rush_stack_active,
        .remote_host = moment::match_remote_host,
        .rush_snapshot =
            [] {
                const moment::MomentSnapshot snap = moment::snapshot("soft");
                tissue::RushSnapshot rush{.rails = snap.rails, .signals = snap.signals};
                // A winning event without a rail is skipped, so winning_rails can be shorter than
                // the snapshot's winning list and its positions do not match that list. A rail
                // that won twice appears twice.
                for (const moment::WinningEvent& won : snap.winning)
                    if (!won.rail.empty()) rush.winning_rails.push_back(won.rail);
                return rush;
            },
        .pc_rush_live = [] { return sense::rush_live(); },
        .junk_count = trackers::burst_count,
        .host_eased = trackers::is_host_eased,
    });
    check::bind_check_peers({
        .payment_site =
            [](std::string_view host, const check::PaymentAsk& ask) {
                return payment_site_for_check(host, ask);
            },
        .kit_look = [](std::string_view host, std::string_view url,
                       std::string_view) -> std::optional<check::KitOverlay> {
            // The entry's third argument is left unnamed because the look does not use it. The
            // look always runs as a "clipboard" one here, whatever the check was started from.
            const auto look = moment::scam_look::look(host, url, "clipboard", false);
            if (!look) return std::nullopt;
            // No look at all gives no overlay, and a look that does not warn still gives one, with
            // the action "walk". The caller therefore has to read the action and not just test for
            // a value.
            return check::KitOverlay{.action = look->warn ? "warn" : "walk", .why = look->why};
        },
        .wallet_check = wallet_for_check,
    });
    moment::bind_hold_surface(act::surface_hold);
}

}  // namespace kiv::core
