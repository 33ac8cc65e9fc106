// A pause's "Hang on." ask for its surface and reason, and the acknowledgements after a decision.
#include "common/text.h"
#include "core/voice/kiv_voice_card.h"
#include "core/voice/kiv_voice_text.h"

namespace kiv::voice {

using voice_text::contains;
using voice_text::contains_any;

// Tests run in order and the first match decides. Reason words match as substrings, so "payment"
// counts as "pay", and a reason holding both "remote" and "gift" gets the money line because that
// test comes earlier. When neither surface nor reason matches, the general last line is used.
std::string ask_surface_line(std::string_view surface_in, std::string_view reason_in) {
    const std::string surface = to_lower_ascii(surface_in);
    const std::string reason = to_lower_ascii(reason_in);
    // "clipboard" or "code" alone is not enough for this line; both must appear, whereas "otp"
    // suffices by itself.
    if (contains(reason, "otp") || (contains(reason, "clipboard") && contains(reason, "code")))
        return "Hang on. Something wants a code from you.";
    if (surface == "pay" || surface == "money" || contains_any(reason, {"pay", "wire", "gift"}))
        return "Hang on. This is trying to get money moving.";
    if (contains_any(reason, {"remote", "bank_during"}))
        return "Hang on. Someone else is on this PC near your bank.";
    if (surface == "download" || contains_any(reason, {"download", "program"}))
        return "Hang on. This wants a program on this PC.";
    if (contains(reason, "miner"))
        return "Hang on. Something tried to use this PC hard. I cut it. You're okay.";
    return "Hang on. Someone’s trying to get something.";
}

std::string after_keep_safe() { return "I got you. You're okay. Go on."; }

std::string after_this_was_me() { return "Got it. I won't tap you like that here again."; }

std::string after_trust() { return "Alright. This one's with you."; }

std::string after_continue() { return "Okay. You can go."; }

}  // namespace kiv::voice
