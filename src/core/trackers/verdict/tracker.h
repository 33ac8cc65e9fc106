// The small tracker facade the trap's list check uses: classify a host, uncloak it, starve it,
// and the whole tracker look of one host. Any thread; never throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/tissue/pipeline.h"
#include "core/trackers/protection/ad_opt_outs.h"
#include "core/trackers/verdict/tracker_cloak.h"

namespace kiv::trackers::tracker {

inline constexpr std::string_view TISSUE = "tracker";
inline constexpr std::string_view SCHEMA = "kiv.tracker.v1";
inline constexpr std::string_view HONEST =
    "Kiv stops known trackers on this PC. Kiv does not decrypt HTTPS, does not stop first-party "
    "ads, fingerprinting, or encrypted API bodies, and cannot erase broker lists.";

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

// The advertising opt-out status; a status that cannot be read says only the honest line.
AdIdStatus signal();

// One host's tracker look: the decision is starve when the host hides a tracker or is listed.
struct TrackerLook : tissue::TissueLook {
    std::string host;         // as asked
    std::string category;     // "" when none
    std::string starve_host;  // "" when none
    std::vector<std::string> cut;
    AdIdStatus gpc;

    // The look's own keys, then host, category, starve_host, cut, gpc and the schema.
    Json to_json() const;
};

// Classifies and uncloaks `host` (with its DNS answer when given) and starves what it finds.
TrackerLook look_host(std::string_view host, std::string_view wire = {}, const CheckFn& check = {});

}  // namespace kiv::trackers::tracker
