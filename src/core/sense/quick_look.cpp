/*
 * Writes the record as a JSON object in two steps, the fixed keys and then the optional ones. A
 * reader must take a missing optional key as false or empty, since those values are left out and
 * not written.
 */
#include "core/sense/quick_look.h"

namespace kiv::sense {

Json TrapLook::to_json() const {
    Json out = {{"source", source},     {"host", host},         {"how", how},
                {"ask", ask},           {"audience", audience}, {"why_place", why_place},
                {"why_link", why_link}, {"hide", hide},         {"error", error},
                {"status", status}};
    if (forgotten) out["forgotten"] = true;
    if (learned) out["learned"] = true;
    if (!niche.empty()) out["niche"] = niche;
    if (!intents.empty()) out["intents"] = intents;
    if (!functions.empty()) out["functions"] = functions;
    if (!page_stack_hint.empty()) out["page_stack_hint"] = page_stack_hint;
    return out;
}

}  // namespace kiv::sense
