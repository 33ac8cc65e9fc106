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
            {"decision", decision},
            {"starve", starve},
            {"check", check},
            {"walk", walk},
            {"could_not_see", could_not_see},
            {"facts", facts},
            {"honest", honest},
            {"industry_standard", industry_standard}};
}

std::string_view decision_for_band(std::string_view band) {
    return band == "hold" || band == "full" ? CHECK : WALK;
}

TissueLook look(TissueLook fields) {
    const std::string_view word = fields.decision;
    const bool known = word == STARVE || word == CHECK || word == WALK || word == COULD_NOT_SEE;
    if (!known) fields.decision = WALK;
    fields.starve = fields.decision == STARVE;
    fields.check = fields.decision == CHECK;
    fields.walk = fields.decision == WALK;
    fields.could_not_see = fields.decision == COULD_NOT_SEE;
    std::erase_if(fields.facts, [](const std::string& fact) { return fact.empty(); });
    fields.industry_standard = false;
    return fields;
}

FeatureRow feature(std::string id, std::string value, std::string evidence) {
    const bool backed = !evidence.empty();
    return {std::move(id), std::move(value), std::move(evidence), backed};
}

}  // namespace kiv::tissue
