/*
 * Turns a hit into JSON in two shapes: to_json adds a key only when its field carries something,
 * while look_json writes a fixed set of keys whatever they hold. Both only read the hit, so they
 * can be called in any order and more than once.
 */
#include "core/sense/brands/deception_hit.h"

namespace kiv::sense {

Json DeceptionHit::to_json() const {
    Json out = {{"kind", kind}, {"brand", brand}, {"domain", domain}, {"signal", signal}};
    if (!strength.empty()) out["strength"] = strength;
    out["headline"] = headline;
    out["plain"] = plain;
    if (who) out["who"] = *who;
    // Presence decides here, not the value: a glass of false is still written, and only an unset
    // one is left out. The same goes for backed below.
    if (glass) out["glass"] = *glass;
    if (!clone_kind.empty()) {
        out["clone_kind"] = clone_kind;
        out["original"] = original;
    }
    if (backed) out["backed"] = *backed;
    if (pasted_host) out["pasted_host"] = true;
    if (short_link) {
        out["short_link"] = short_link->to_json();
        out["via"] = via;
    }
    if (!why.empty()) out["why"] = why;
    if (!surface.empty()) out["surface"] = surface;
    if (foresee) {
        out["foresee"] = true;
        out["functions"] = functions;
        // A foreseen page has a niche key even when no niche was found.
        out["niche"] = niche.empty() ? "unknown" : niche;
        if (!page_stack_hint.empty()) out["page_stack_hint"] = page_stack_hint;
    }
    if (!intents.empty()) out["intents"] = intents;
    if (!you_ip.empty()) out["you_ip"] = you_ip;
    if (!site_ip.empty()) out["site_ip"] = site_ip;
    return out;
}

Json DeceptionHit::look_json() const {
    return {{"kind", kind},         {"clone_kind", clone_kind},
            {"brand", brand},       {"original", original},
            {"domain", domain},     {"signal", signal},
            {"strength", strength}, {"backed", backed.value_or(false)},
            {"headline", headline}, {"plain", plain}};
}

}  // namespace kiv::sense
