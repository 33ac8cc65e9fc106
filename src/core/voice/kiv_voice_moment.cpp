// The moment card's kicker, line and fact line.
#include <array>
#include <initializer_list>

#include "common/text.h"
#include "core/voice/kiv_voice_card.h"
#include "core/voice/kiv_voice_text.h"

namespace kiv::voice {
namespace {

using voice_text::is_any_of;
using voice_text::or_else;

// A line for a leading reason: `before`, the host when `names_host`, then `after`.
struct ReasonRung {
    // Reason words in lower case, because moment_line trims and lower-cases the reason before
    // comparing.
    std::initializer_list<std::string_view> reasons;
    std::string_view before;
    // When set, the host is placed directly between the two texts, so they must carry their own
    // spaces and punctuation.
    bool names_host;
    std::string_view after;
};

// The first rung that matches supplies the whole line. The sensor rung has no text before the
// host, so with "shop.example" it reads "shop.example wanted camera or mic while things looked
// rushed."
const std::array<ReasonRung, 7> REASON_RUNGS{{
    {{"clone"}, "This looks like a copy of another site: ", true, "."},
    {{"lookalike", "punycode", "ip_literal", "deception"},
     "This link doesn't look like the real site: ",
     true,
     "."},
    {{"short_hide", "shortener_cloaked"}, "That short link hid where it goes. Hang on.", false, ""},
    {{"email_scam", "email_site"}, "This doesn't look like a real sign-in page: ", true, "."},
    {{"trap", "cname_hide"}, "Something odd is hiding behind ", true, "."},
    {{"bank_during_remote", "bank_during_rush"},
     "Your bank opened while remote control is live. Hang on.",
     false,
     ""},
    {{"sensor_stack", "sensor_eavesdrop", "sensor_drain"},
     "",
     true,
     " wanted camera or mic while things looked rushed."},
}};

// Gives the three card functions one reading of the band. Only case and emptiness are handled: an
// unknown word is passed on, matches no branch and so reads as quiet.
std::string band_of(const MomentCardFacts& moment) {
    const std::string band = to_lower_ascii(moment.band);
    return band.empty() ? std::string("quiet") : band;
}

// Expects the lower-case word from band_of; "Hold" straight from the facts would not match.
bool holds(std::string_view band) { return band == "hold" || band == "full"; }

}  // namespace

std::string moment_kicker(const MomentCardFacts& moment) {
    const std::string band = band_of(moment);
    // Tested first, so a moment with `check` set and band "full" shows KIV and not HANG ON.
    if (moment.require_ritual || band == "full") return std::string(KICKER_CHECK);
    if (moment.check || moment.unwanted || band == "hold") return "HANG ON";
    if (band == "whisper") return "HEADS UP";
    return "YOU'RE GOOD";
}

std::string moment_line(const MomentCardFacts& moment) {
    // A script line that is not blank replaces all other wording, returned without its outer
    // blanks.
    if (const std::string script = trim(moment.script_line); !script.empty()) return script;
    const std::string band = band_of(moment);
    const std::string reason = to_lower_ascii(trim(moment.reason));
    const std::string host = trim(moment.host);
    const std::string_view place = or_else(host, "this site");

    // Runs before the flags and the band are looked at, so a known reason keeps its specific line
    // in any band, and an unknown one falls through to the general lines.
    for (const auto& rung : REASON_RUNGS) {
        if (!is_any_of(reason, rung.reasons)) continue;
        std::string line(rung.before);
        if (rung.names_host) line += place;
        line += rung.after;
        return line;
    }
    if (moment.unwanted || moment.check || holds(band)) return "Hang on. This moment looks rushed.";
    if (band == "whisper") return "Just so you know. Something's worth a second look.";
    return "You're good.";
}

std::string moment_fact_line(const MomentCardFacts& moment) {
    const std::string band = band_of(moment);
    // An unwanted landing outranks stacking: with both set, this line is shown and not the stack
    // line.
    if (moment.unwanted) return "Kiv saw a sketchy land on this PC. Not a guess.";
    // `stacked` is enough by itself, so a whisper moment that is stacked gets the stack line
    // instead of the single-signal line below.
    if (moment.stacked || holds(band)) return std::string(MOMENT_FACT_STACK);
    if (band == "whisper") return "One signal alone isn't a full Check on Soft.";
    return std::string(MOMENT_FACT_QUIET);
}

}  // namespace kiv::voice
