// Links in text a person pasted or copied: the link itself, whether it needs a Kiv Check now,
// and the pause or whisper that follows. The copied text lives only for the call; nothing of it
// is kept or logged. Any thread: the clipboard watcher's and the dashboard's. `inspect` and
// `pause_now` block while a short link is followed or a Check looks (never the engine loop).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/check/kiv_check.h"
#include "core/moment/alerts/site_alerts.h"
#include "core/moment/alerts/site_text_checks.h"
#include "core/moment/pause/money_pause.h"
#include "core/sense/brands/deception_hit.h"
#include "core/sense/links/link_text.h"

namespace kiv::moment {

// A deception hit of copied text with the marks of the pasted-link look.
struct PastedHit {
    sense::DeceptionHit hit;
    bool check_now = false;    // the person should see a Check before following the link
    bool pasted_link = false;  // the pasted-link look stands behind it
    bool could_not_see = false;
    std::string url;                            // the address the Check looked at
    std::optional<check::CheckCard> kiv_check;  // the card that deepened the hit
};

// The pause a pasted link opened, with the Check's lines for its card.
struct PastedHold {
    moment::MoneyPause hold;
    bool pasted_link = true;
    std::string check_kind;
    std::optional<check::CheckCard> kiv_check;
    std::optional<sense::ReachCopy> reach;
    std::string reach_line;
    std::string how;
    std::string check_surface;
    std::string check_line;
};

// The heads-up a pasted link raised instead of a pause.
struct PastedWhisper {
    moment::SiteAlert alert;
    bool pasted_link = true;
    bool whisper = true;
    bool soft_demoted = false;  // the soft mode turned a pause into this
};

using PastedAnswer = std::variant<PastedHold, PastedWhisper>;

// Who the look asks; the defaults are the site guard's short-link expansion and the Kiv Check.
struct PastedLinkCalls {
    moment::ShortLinkExpander expand = sense::expand_short_link;
    std::function<std::optional<check::CheckCard>(std::string_view, const check::CheckRequest&)>
        kiv_check = check::check;
    std::function<bool(const check::CheckCard*)> should_elevate = check::should_elevate;
    std::function<std::optional<moment::MoneyPause>(const moment::MomentSnapshot&,
                                                    std::string_view)>
        open_pause = moment::maybe_create_from_evaluation;
};

// The site guard's best hit of the copied text, deepened with a Kiv Check when the hit or the
// link calls for one; none for no hit, a practice host, or a link the Check finds nothing on.
std::optional<PastedHit> inspect(std::string_view text, const PastedLinkCalls& calls = {});

// Inspects the text, records the hit in the Moment Score and, as its band says, opens a pause
// or raises a heads-up with source "pasted_link"; none when neither is called for.
std::optional<PastedAnswer> pause_now(std::string_view text, const PastedLinkCalls& calls = {});

}  // namespace kiv::moment
