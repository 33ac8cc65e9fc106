// The site brief: the part of a Kiv Check card a person reads first, built from the card so far:
// one story line, a verdict line with its tone, up to eight facts with a status each, four device
// cells, the site's icon (URLs built, never fetched here) and the reputation service's advice.
// It never fetches the page; it may wait for the domain-age and reputation looks, both cached by
// their modules (workers only). Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/sense/site/domain_look.h"
#include "core/sense/site/site_reach.h"
#include "core/sense/site/site_reputation.h"
#include "core/sense/site/site_summary.h"

namespace kiv::check {

struct BriefFact {
    std::string id;
    std::string label;
    std::string detail;
    std::string status;  // ok, warn or bad

    Json to_json() const;
    bool operator==(const BriefFact&) const = default;
};

struct DeviceCell {
    std::string id;     // performance, camera, location or microphone
    std::string label;  // Performance, Camera, Location, Microphone
    std::string state;  // live, heavy, required, asks or idle
    std::string detail;

    Json to_json() const;
};

// What the site asks of one sensor and whether the sensor is live in a browser now.
struct SensorNeed {
    bool asks = false;
    bool live = false;
    std::string need;  // none, optional or required; empty counts as none
};

// The device side of a site's health, which the device cells read.
struct BriefDevices {
    SensorNeed camera;
    SensorNeed microphone;
    SensorNeed location;
    bool heavy = false;  // the site feels heavy on this PC
};

struct SiteBrief {
    std::string host;
    std::string about;  // served also as `summary`
    std::string verdict;
    std::string verdict_id;        // impersonator, blocked, risky, legit, careful, unknown or calm
    std::string tone;              // stop, ok, warn or fog
    std::vector<BriefFact> facts;  // at most 8
    std::vector<DeviceCell> devices;
    std::string logo;
    std::string logo_fallback;
    sense::Recommendation recommend;
    std::optional<sense::TrustCard> trust;

    Json to_json() const;
};

inline constexpr std::size_t MAX_BRIEF_FACTS = 8;

// What the brief reads of the card.
struct BriefCard {
    std::string domain;
    std::vector<std::string> signals;
    std::optional<sense::ReachCopy> reach;
    std::string alias_note;
    std::vector<std::string> hops;
    std::string verdict;  // "unknown" when empty
    std::string title;
    std::string site_name;
    std::string description;
    std::optional<BriefDevices> devices;  // none: every device cell is idle
};

// Who the brief asks; the defaults are the program's looks.
struct BriefSources {
    std::function<sense::NameDate(std::string_view host)> name_date;
    std::function<std::optional<sense::ScamRating>(std::string_view host)> rating;
    std::function<std::string(std::string_view host, const sense::CheckPage& page)> about;
    std::function<std::string(std::string_view host)> logo;
    std::function<std::string(std::string_view host)> logo_fallback;
    // The block-list category of the exact host, or none.
    std::function<std::optional<std::string>(std::string_view host)> blocked;
};

const BriefSources& default_brief_sources();

// The brief for `host` (else the card's domain).
SiteBrief build_brief(std::string_view host, const BriefCard& card,
                      const BriefSources& sources = default_brief_sources());

}  // namespace kiv::check
