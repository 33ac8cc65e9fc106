/*
 * Turns the two heads-ups into the JSON objects that carry them onward, copying their fields
 * unchanged.
 */
#include "core/moment/intake/ingest_tips.h"

namespace kiv::moment {

// Every key is written even when its text is empty, so a missing reason arrives as "" and not as
// an absent key.
Json WhisperTip::to_json() const {
    return Json{{"id", id},
                {"hold_class", hold_class},
                {"action", action},
                {"status", status},
                {"domain", domain},
                {"reason", reason},
                {"band", band},
                {"kicker", kicker},
                {"headline", headline},
                {"plain", plain},
                {"moment_score", moment_score},
                {"moment_signals", moment_signals}};
}

// The verdict nests as an object built by its own to_json; this tip has no reason, band or score
// keys.
Json QuietTip::to_json() const {
    return Json{{"id", id},
                {"hold_class", hold_class},
                {"domain", domain},
                {"category", category},
                {"action", action},
                {"status", status},
                {"blocked", blocked},
                {"cta_primary", cta_primary},
                {"headline", headline},
                {"plain", plain},
                {"verdict", verdict.to_json()}};
}

}  // namespace kiv::moment
