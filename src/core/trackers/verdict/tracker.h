// The small tracker facade the trap's list check uses: classify a host, uncloak it, starve it.
// Any thread; never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/trackers/verdict/tracker_cloak.h"

namespace kiv::trackers::tracker {

struct Classified {
    bool listed = false;
    std::string category;  // "" when not listed
    bool operator==(const Classified&) const = default;
};

// Tracker-shaped names first, then the check function's verdict.
Classified classify(std::string_view host, const CheckFn& check = {});

// The hidden tracker behind a DNS answer; else the host itself when it is tracker-shaped.
std::optional<CloakHit> uncloak(std::string_view host, std::string_view wire = {},
                                const CheckFn& check = {});

// Starves the hosts as trackers through the fire list; gives the hosts starved.
std::vector<std::string> starve(const std::vector<std::string>& hosts);

}  // namespace kiv::trackers::tracker
