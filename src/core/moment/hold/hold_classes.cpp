/*
 * Maps an event's category to a weight, to a hold class and, with a quiet mode, to a surface, the
 * last by passing the question to the interrupt policy.
 */
#include "core/moment/hold/hold_classes.h"

#include <string>

#include "common/text.h"
#include "core/moment/decide/interrupt_policy.h"

namespace kiv::moment {

// Compares the category as given, unlike classify_network, so "Malware" finds no weight.
std::optional<int> severity_of(std::string_view category) {
    for (const CategorySeverity& row : SEVERITY) {
        if (row.category == category) return row.severity;
    }
    return std::nullopt;
}

std::string_view classify_network(std::string_view category) {
    const std::string word = to_lower_ascii(category);
    if (word == "malware" || word == "miner") return "whisper";
    if (word == "sensor") return "sensor";
    if (word == "money") return "money";
    return "network";
}

std::string_view should_surface(std::string_view hold_class, std::string_view category,
                                std::string_view mode) {
    return surface_for(hold_class, category, mode);
}

}  // namespace kiv::moment
