#include "core/trackers/verdict/tracker.h"

#include "common/hook.h"

#include "core/trackers/pac/repel.h"
#include "core/trackers/verdict/host_match.h"

namespace kiv::trackers::tracker {

// The trap's list check asks these with the trap's own check: an unanswerable one is no listing.
Classified classify(std::string_view host, const CheckFn& check) {
    return hook::attempt({"tracker", "classify", host}, [&]() -> Classified {
        const NormalHost normal(host);
        if (normal.empty() || !normal.has_dot()) return {};
        if (hostname_shaped_tracker(normal.view())) return {true, "tracker"};
        if (check) {
            const BlockVerdict verdict = check(normal.view());
            if (verdict.blocked)
                return {true, verdict.category.empty() ? "tracker" : verdict.category};
        }
        return {};
    });
}

std::optional<CloakHit> uncloak(std::string_view host, std::string_view wire,
                                const CheckFn& check) {
    return hook::attempt({"tracker", "uncloak", host}, [&]() -> std::optional<CloakHit> {
        const CheckFn never = [](std::string_view) { return BlockVerdict{}; };
        const CheckFn& asked = check ? check : never;
        if (!wire.empty()) {
            if (auto hit = hidden_tracker(host, wire, asked)) return hit;
        }
        return probe_slipped_tracker(host, asked);
    });
}

std::vector<std::string> starve(const std::vector<std::string>& hosts) {
    return repel::starve(hosts, "tracker");
}

}  // namespace kiv::trackers::tracker
