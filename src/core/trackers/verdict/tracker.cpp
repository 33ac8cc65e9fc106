#include "core/trackers/verdict/tracker.h"

#include "core/trackers/pac/repel.h"
#include "core/trackers/verdict/host_match.h"

namespace kiv::trackers::tracker {

Classified classify(std::string_view host, const CheckFn& check) {
    try {
        const NormalHost normal(host);
        if (normal.empty() || !normal.has_dot()) return {};
        if (hostname_shaped_tracker(normal.view())) return {true, "tracker"};
        if (check) {
            const BlockVerdict verdict = check(normal.view());
            if (verdict.blocked)
                return {true, verdict.category.empty() ? "tracker" : verdict.category};
        }
    } catch (...) {
        // An unanswerable check is no listing.
    }
    return {};
}

std::optional<CloakHit> uncloak(std::string_view host, std::string_view wire,
                                const CheckFn& check) {
    try {
        const CheckFn never = [](std::string_view) { return BlockVerdict{}; };
        const CheckFn& asked = check ? check : never;
        if (!wire.empty()) {
            if (auto hit = hidden_tracker(host, wire, asked)) return hit;
        }
        return probe_slipped_tracker(host, asked);
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<std::string> starve(const std::vector<std::string>& hosts) {
    return repel::starve(hosts, "tracker");
}

}  // namespace kiv::trackers::tracker
