/*
 * Writes a trap result as JSON, and answers each `notice` call with none, whatever the block
 * holds.
 */
#include "core/sense/trap.h"

namespace kiv::sense {

Json TrapResult::to_json() const {
    Json out = {{"decision", decision}, {"act", act},       {"surface", surface},
                {"starve", starve},     {"check", check},   {"starve_hosts", starve_hosts},
                {"reasons", reasons},   {"backed", backed}, {"look", look.to_json()}};
    if (!cloaked_as.empty()) out["cloaked_as"] = cloaked_as;
    if (!category.empty()) out["category"] = category;
    if (foresee) out["foresee"] = true;
    if (!functions.empty()) out["functions"] = functions;
    // Niche, intents and both addresses are written even when empty, unlike the conditional fields
    // around them, so a reader finds these keys in every result.
    out["niche"] = niche;
    out["intents"] = intents;
    if (!page_stack_hint.empty()) out["page_stack_hint"] = page_stack_hint;
    out["you_ip"] = you_ip;
    out["site_ip"] = site_ip;
    if (!alone_line.empty()) out["alone_line"] = alone_line;
    if (repel) out["repel"] = true;
    return out;
}

std::optional<TrapResult> notice(const TrapBlock&) { return std::nullopt; }

}  // namespace kiv::sense
