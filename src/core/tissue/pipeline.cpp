/*
 * Turns a few flags or a band word into one of four decisions, and shapes looks and facts for
 * JSON. A look assembled by hand goes through look(), which makes the flags agree with the
 * decision before it is served.
 */
#include "core/tissue/pipeline.h"

#include <algorithm>
#include <utility>

namespace kiv::tissue {

Json FeatureRow::to_json() const {
    return {{"id", id}, {"value", value}, {"evidence", evidence}, {"backed", backed}};
}

Json TissueLook::to_json() const {
    return {{"tissue", tissue},
            {"kin", kin},
            {"follows", follows},
            {"decision", std::string(to_text(decision))},
            {"starve", starve},
            {"check", check},
            {"walk", walk},
            {"could_not_see", could_not_see},
            {"facts", facts},
            {"honest", honest},
            {"industry_standard", industry_standard}};
}

Decision decide(const DecideFlags& flags) {
    // Tested first, so known_ok and needed count for nothing when the look could not see.
    if (!flags.seen) return Decision::could_not_see;
    if (flags.known_ok || !flags.needed) return Decision::walk;
    return flags.stacked ? Decision::check : Decision::starve;
}

Decision decision_for_band(std::string_view band) {
    return band == "hold" || band == "full" ? Decision::check : Decision::walk;
}

TissueLook look(TissueLook fields) {
    set_decision(fields, fields.decision);
    std::erase_if(fields.facts, [](const std::string& fact) { return fact.empty(); });
    fields.industry_standard = false;
    return fields;
}

FeatureRow feature(std::string id, std::string value, std::string evidence) {
    // Read before the return moves evidence away; a test placed after the move could find the
    // string already emptied.
    const bool backed = !evidence.empty();
    return {std::move(id), std::move(value), std::move(evidence), backed};
}

}  // namespace kiv::tissue
