/*
 * Opens a pause for an address whose reason counts as unwanted and gives it its wording.
 * address_unwanted cleans host and reason, has the host evaluated, opens a pause from the snapshot
 * when one is due, and then writes kicker and plain line into the stored pause by its id. The
 * steps go through AddressSources, whose defaults call the program's own functions.
 */
#include "core/moment/pause/unwanted_land.h"

#include "common/host_name.h"
#include "common/text.h"
#include "core/moment/decide/hold_gates.h"
#include "core/moment/pause/pending_pauses.h"
#include "core/moment/score/moment_rails.h"
#include "core/voice/kiv_voice_card.h"

namespace kiv::moment {

const AddressSources& default_address_sources() {
    static const AddressSources sources{
        .evaluate =
            [](std::string_view host, std::string_view reason, std::string_view mode,
               const sense::DeceptionHit* deception) {
                return evaluate_host(host, reason, mode, "host", deception);
            },
        .soft_leave_on =
            [](MomentSnapshot& snapshot, std::string_view mode, std::string_view reason) {
                // Points into the snapshot itself, so it holds no longer than the snapshot's
                // deception stays in place.
                const sense::DeceptionHit* deception =
                    snapshot.deception ? &*snapshot.deception : nullptr;
                apply_soft_leave_on(snapshot, mode, reason, {.deception = deception});
            },
        .open_pause =
            [](const MomentSnapshot& snapshot, std::string_view source) {
                return maybe_create_from_evaluation(snapshot, source);
            },
        .amend_pause = amend_pending,
    };
    return sources;
}

std::optional<MoneyPause> address_unwanted(std::string_view raw_host, std::string_view raw_reason,
                                           std::string_view source, std::string_view quiet_mode,
                                           const sense::DeceptionHit* deception,
                                           const AddressSources& sources) {
    const std::string host = normalize_host(raw_host);
    const std::string reason = trim(raw_reason);
    if (host.empty() || reason.empty()) return std::nullopt;
    if (!unwanted_reason(reason, {}, deception)) return std::nullopt;

    MomentSnapshot snapshot = sources.evaluate(host, reason, quiet_mode, deception);
    // This call's host and reason replace what the evaluation filled in. The deception is replaced
    // when the caller has one; otherwise the evaluated one stays.
    snapshot.hit = true;
    snapshot.domain = host;
    snapshot.reason = reason;
    if (deception != nullptr) snapshot.deception = *deception;
    // An unset should_pause counts as no. soft_leave_on changes the snapshot in place and may turn
    // it to yes, hence the second look.
    if (!snapshot.should_pause.value_or(false)) {
        sources.soft_leave_on(snapshot, quiet_mode, reason);
        if (!snapshot.should_pause.value_or(false)) return std::nullopt;
    }

    const std::optional<MoneyPause> opened = sources.open_pause(snapshot, source);
    if (!opened) return std::nullopt;
    // Used on the stored pause, where amend_pending runs it under the table's lock, so it must not
    // block or reach the table again. A kicker already set is kept, and a blank plain or script
    // line replaces nothing.
    const auto write = [&](MoneyPause& pause) {
        if (pause.kicker.empty()) {
            pause.kicker = voice::moment_kicker({
                .band = snapshot.band.empty() ? std::string_view("hold") : snapshot.band,
                .check = true,
                .unwanted = true,
                .require_ritual = snapshot.require_ritual.value_or(false),
            });
        }
        if (deception != nullptr && !trim_view(deception->plain).empty())
            pause.plain = deception->plain;
        // The chain's line tells the whole road, so it wins over the finding's own words.
        if (snapshot.script_line && !trim_view(*snapshot.script_line).empty())
            pause.plain = *snapshot.script_line;
    };
    std::optional<MoneyPause> amended = sources.amend_pause(opened->id, write);
    if (amended) return amended;
    // Answered or expired meanwhile: the caller still gets the worded copy.
    MoneyPause pause = *opened;
    write(pause);
    return pause;
}

}  // namespace kiv::moment
