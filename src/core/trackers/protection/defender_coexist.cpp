/*
 * Turns one health snapshot into a yes-or-no guess, and fills the status with fixed texts only
 * when the guess is yes.
 */
#include "core/trackers/protection/defender_coexist.h"

#include "common/hook.h"
#include "core/trackers/protection/kiv_health.h"

namespace kiv::trackers {
namespace {

constexpr const char* GUIDANCE =
    "Windows Security may have blocked Kiv. Open Windows Security, check Protection history, "
    "and allow Kiv on this PC. Kiv never turns Defender off for you.";
constexpr const char* PLAIN = "Kiv needs a quick fix. Windows Security may have blocked Kiv.";

}  // namespace

bool kiv_quarantined() {
    return hook::attempt(
        {"defender_coexist", "quarantine guess"},
        [] {
            const HealthSnapshot health = snapshot();
            if (health.unbound || health.watching) return false;
            // Both must be silent: with the DNS server down but the proxy still listening, the
            // answer is false.
            return !health.dns_listening && !health.proxy_listening;
        },
        false);
}

Json DefenderStatus::to_json() const {
    return {{"quarantined", quarantined}, {"guidance", guidance}, {"plain", plain}};
}

DefenderStatus defender_status() {
    DefenderStatus out;
    // Asked once and stored, so the flag and the texts agree even if the probes change in between.
    out.quarantined = kiv_quarantined();
    if (out.quarantined) {
        out.guidance = GUIDANCE;
        out.plain = PLAIN;
    }
    return out;
}

}  // namespace kiv::trackers
