// The hold feed's three labels for a recent event: the hold class of a network event's
// category, the surface of a hold class in a quiet mode, and the weight of a category.
// Pure and stateless; any thread.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kiv::moment {

struct CategorySeverity {
    std::string_view category;
    int severity;
};
// Categories missing here are weighed by the feed itself.
inline constexpr std::array<CategorySeverity, 8> SEVERITY = {{
    {"malware", 90},
    {"miner", 85},
    {"money", 80},
    {"agent", 70},
    {"sensor", 55},
    {"custom", 50},
    {"anomaly", 40},
    {"tracker", 20},
}};

// The table's weight of the category, or nullopt when it is missing.
std::optional<int> severity_of(std::string_view category);

// The hold class of a network event's category, compared lower-cased: "whisper" for malware
// and miner, "sensor", "money", else "network".
std::string_view classify_network(std::string_view category);

// The surface the feed gives an item: the interrupt policy's answer for the same three.
std::string_view should_surface(std::string_view hold_class, std::string_view category,
                                std::string_view mode);

}  // namespace kiv::moment
