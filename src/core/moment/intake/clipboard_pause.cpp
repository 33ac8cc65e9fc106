/*
 * Tries a fixed chain of looks on a copied text, where the first look that recognises the text
 * decides, even if it then opens nothing. A pasted-link answer is passed on as it is, a money
 * shape goes to pause_for_shape, and a link goes to pause_for_link, which needs
 * check_legit_clipboard to agree. Only a text with none of these reaches the wall notice. The
 * quiet mode is read once, after the pasted-link look, and shared by the later steps.
 */
#include "core/moment/intake/clipboard_pause.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/moment/decide/hold_gates.h"
#include "core/moment/intake/hold_engine.h"
#include "core/moment/score/band.h"
#include "core/sense/links/link_text.h"

namespace kiv::moment {
namespace {

// Shapes that pause in full whatever the score: money is on its way out right now.
constexpr std::array<std::string_view, 3> FULL_SHAPES = {
    "clipboard_phone_land", "clipboard_wire_shape", "clipboard_crypto_reported"};
// Reasons for which a cautious Check card is enough to pause.
constexpr std::array<std::string_view, 5> CAUTION_PAUSES = {"lookalike", "punycode", "shortener",
                                                            "deception", "clipboard_url"};
// Also listed in CAUTION_PAUSES, so for a plain copied link a cautious card is enough.
constexpr std::string_view LINK_REASON = "clipboard_url";

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Widens the variant: whichever alternative the answer holds is moved into a ClipboardHold.
ClipboardHold from_pasted(PastedAnswer answer) {
    return std::visit([](auto&& held) { return ClipboardHold(std::move(held)); },
                      std::move(answer));
}

std::optional<MoneyPause> pause_for_shape(const std::string& shape, std::string_view mode,
                                          const ClipboardPauseCalls& calls) {
    MomentSnapshot snapshot = evaluate_clipboard(shape, mode);
    // Overrides the evaluated band after scoring, so neither the score nor the quiet mode can
    // weaken these shapes before open_pause sees them.
    if (one_of(shape, FULL_SHAPES)) {
        snapshot.band = "full";
        snapshot.should_pause = true;
        snapshot.require_ritual = true;
        sync_band_actions(snapshot);
    }
    return calls.open_pause(snapshot, "clipboard");
}

std::optional<MoneyPause> pause_for_link(std::string_view link, std::string_view mode,
                                         const ClipboardPauseCalls& calls) {
    const std::string host = sense::link_host(link);
    if (host.empty()) return std::nullopt;
    MomentSnapshot snapshot = evaluate_host(host, LINK_REASON, mode);
    snapshot.hit = true;
    // A starting value: check_legit_clipboard replaces it when the card names another host.
    snapshot.domain = host;
    snapshot.reason = std::string(LINK_REASON);
    if (!check_legit_clipboard(host, LINK_REASON, link, snapshot, mode, calls)) return std::nullopt;
    std::optional<MoneyPause> pause = calls.open_pause(snapshot, "pasted_link");
    if (pause) pause->pasted_link = true;
    return pause;
}

}  // namespace

std::optional<ClipboardHold> maybe_pause_from_clipboard(std::string_view text) {
    return open_from_clipboard(text, {});
}

std::optional<ClipboardHold> open_from_clipboard(std::string_view text,
                                                 const ClipboardPauseCalls& calls) {
    // An answer here ends the road, so the same text cannot open a second pause further down.
    if (std::optional<PastedAnswer> pasted = calls.pasted_pause(text))
        return from_pasted(std::move(*pasted));

    const std::string mode = get_quiet_mode();
    if (const ClipboardRisk risk = calls.risky(text); risk.risky) {
        std::optional<MoneyPause> pause = pause_for_shape(risk.shape, mode, calls);
        if (!pause) return std::nullopt;
        return ClipboardHold(std::move(*pause));
    }

    // A link that the Check finds no reason to pause also ends the road; the wall notice is not
    // asked about it.
    if (const std::optional<std::string> link = sense::url_from_text(text)) {
        std::optional<MoneyPause> pause = pause_for_link(*link, mode, calls);
        if (!pause) return std::nullopt;
        return ClipboardHold(std::move(*pause));
    }

    std::optional<MoneyPause> notice = calls.wall_notice(text);
    if (!notice) return std::nullopt;
    return ClipboardHold(std::move(*notice));
}

bool check_legit_clipboard(std::string_view host, std::string_view kind, std::string_view url,
                           MomentSnapshot& snapshot, std::string_view quiet_mode,
                           const ClipboardPauseCalls& calls) {
    if (host.empty()) return false;
    // No card (the Check could not run) counts as no reason to pause.
    snapshot.check_ran = true;
    // The signals found by the evaluation go along, so the Check judges the host together with
    // them.
    snapshot.legit = calls.kiv_check(
        host, {.reason = std::string(kind), .url = std::string(url), .signals = snapshot.signals});
    if (!snapshot.legit) return false;
    const check::CheckCard& card = *snapshot.legit;
    // Only the snapshot's domain changes, for example from a shortener's host to the host on the
    // card; `host` stays as copied.
    if (!card.domain.empty() && card.domain != host) snapshot.domain = card.domain;

    // Needs both a caution verdict and a listed reason; a caution for another kind pauses only if
    // should_elevate says so.
    const bool cautious =
        card.verdict == check::CheckVerdict::caution && one_of(kind, CAUTION_PAUSES);
    if (!calls.should_elevate(&card) && !cautious) return false;
    snapshot.should_pause = true;
    snapshot.require_ritual = true;
    // A band that already holds is kept, so a stronger one is not lowered to "hold".
    if (!band_holds(snapshot.band)) snapshot.band = "hold";
    sync_band_actions(snapshot);
    apply_soft_leave_on(snapshot, quiet_mode, kind, {.legit = &card});
    // Read again instead of returning true, because the soft leave-on gate may have withdrawn the
    // pause set above.
    return snapshot.should_pause.value_or(false);
}

}  // namespace kiv::moment
