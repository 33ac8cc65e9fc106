// What a copied text alone opens: the pause or heads-up of the pasted-link look first, then a
// money pause when the text has the shape of a money move, else a pause when a Kiv Check finds
// its link off, else the page wall's notice. The text lives only for the call; nothing of it is
// kept or logged. Any thread but the engine loop: the Check on a copied link fetches the page
// on the caller's thread.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "core/check/kiv_check.h"
#include "core/moment/face/wall_notice.h"
#include "core/moment/intake/pasted_link.h"
#include "core/moment/pause/clipboard_shapes.h"
#include "core/moment/pause/money_pause.h"
#include "core/moment/score/moment_score.h"

namespace kiv::moment {

// A pause of the copied text, or the pasted-link look's pause or heads-up.
using ClipboardHold = std::variant<MoneyPause, PastedHold, PastedWhisper>;

// Who the road asks; the defaults are the program's parts.
struct ClipboardPauseCalls {
    std::function<std::optional<PastedAnswer>(std::string_view text)> pasted_pause =
        [](std::string_view text) { return pause_now(text); };
    std::function<ClipboardRisk(std::string_view text)> risky = clipboard_metadata_risky;
    std::function<std::optional<check::CheckCard>(std::string_view, const check::CheckRequest&)>
        kiv_check = check::check;
    std::function<bool(const check::CheckCard*)> should_elevate = check::should_elevate;
    std::function<std::optional<MoneyPause>(const MomentSnapshot&, std::string_view source)>
        open_pause = maybe_create_from_evaluation;
    std::function<std::optional<MoneyPause>(std::string_view text)> wall_notice =
        [](std::string_view text) { return notice_from_text(text); };
};

// The road with the program's parts. A money shape whose pause is refused (a repeat, the focus
// gate) gives none, and its link is then not looked at.
std::optional<ClipboardHold> maybe_pause_from_clipboard(std::string_view text);
// The same with the given collaborators.
std::optional<ClipboardHold> open_from_clipboard(std::string_view text,
                                                 const ClipboardPauseCalls& calls);

// Runs a Kiv Check on the host of a copied link (`kind` its reason, `url` the page) and keeps
// its card in the snapshot, which takes the Check's host when the link lands elsewhere. A card
// that elevates, or a cautious one for a lookalike, punycode, shortener, deception or copied
// link, raises the snapshot to at least hold and passes it through the soft leave-on gate.
// Gives whether the snapshot should now pause; no host or no card gives false.
bool check_legit_clipboard(std::string_view host, std::string_view kind, std::string_view url,
                           MomentSnapshot& snapshot, std::string_view quiet_mode,
                           const ClipboardPauseCalls& calls = {});

}  // namespace kiv::moment
