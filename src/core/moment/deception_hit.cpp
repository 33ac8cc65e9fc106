/*
 * Writes a deception hit as JSON, leaving out optional parts that are unset or empty, so a reader
 * must test whether those keys are present.
 */
#include "core/moment/deception_hit.h"

namespace kiv::moment {

Json DeceptionHit::to_json() const {
    Json out = {{"kind", kind}, {"brand", brand}, {"domain", domain}, {"signal", signal}};
    if (!strength.empty()) out["strength"] = strength;
    out["headline"] = headline;
    out["plain"] = plain;
    if (who) out["who"] = *who;
    if (glass) out["glass"] = *glass;
    if (!clone_kind.empty()) {
        out["clone_kind"] = clone_kind;
        out["original"] = original;
    }
    if (backed) out["backed"] = *backed;
    // Written only when true; a missing key means false.
    if (pasted_host) out["pasted_host"] = true;
    if (short_link) {
        out["short_link"] = short_link->to_json();
        out["via"] = via;
    }
    return out;
}

}  // namespace kiv::moment
