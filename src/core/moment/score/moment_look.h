// The moment look: a Moment Score snapshot given the shared look form of the device, tracker
// and moment sides, with the voice library's kicker and lines, for the body record and the
// intake's whisper tips.
//
// Any thread. `from_snap` changes nothing: besides the snapshot it reads the rush stack (the
// remote-tool probe and the Moment Score's window); the others record into or read the window.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/moment/score/moment_score.h"
#include "core/sense/brands/site_guard.h"
#include "core/tissue/pipeline.h"

namespace kiv::moment {

inline constexpr std::string_view TISSUE = "moment";
inline constexpr std::string_view KIN =
    "timed friction on this PC. Same job as a bank APP delay or a wallet cooling-off, not those "
    "rails";
inline constexpr std::array<std::string_view, 6> FOLLOWS = {
    "rolling window",  "exponential half-life decay", "stacked features",
    "band thresholds", "soft leave-on gate",          "immediate address on unwanted land"};
inline constexpr std::string_view HONEST =
    "Moment Score is not a fraud verdict and not a bank decision. Kiv Checks or walks from facts "
    "on this PC. Kiv does not claim the whole internet.";
inline constexpr std::string_view MOMENT_SCHEMA = "kiv.moment.v1";
inline constexpr std::size_t LOOK_MAX_FACTS = 8;
inline constexpr std::size_t LOOK_MAX_FEATURES = 8;

// The moment's tissue look: the decision is check for the bands hold and full, else walk.
struct MomentLook : tissue::TissueLook {
    int score = 0;
    std::string band = "quiet";
    std::string mode;
    BandThresholds thresholds;
    std::vector<tissue::FeatureRow> features;  // at most 8
    std::string schema;
    bool unwanted_land = false;
    std::string reason;  // empty when the snapshot has none
    std::string domain;  // empty when the snapshot has none
    std::string kicker;
    std::string line;
    std::string fact_line;
    MomentSnapshot snapshot;  // the snapshot the look was made from, for its other keys

    // The look's own keys, then the moment's, then every snapshot key not served yet, in the
    // snapshot's order.
    Json to_json() const;
};

// The look of a snapshot. Any snapshot will do: the defaults give a quiet walk with no facts.
MomentLook from_snap(const MomentSnapshot& snapshot);

// The Moment Score's answer whether a reason (with the site guard's finding) is always held.
bool is_unwanted(std::string_view reason, const sense::DeceptionHit* deception = nullptr);

// Records one sign in the Moment Score, as `record_signal` does.
MomentEvent observe(std::string_view kind, std::string_view domain, std::string_view reason = {},
                    std::string_view rail = {});

// The look of the window's score in a quiet mode. Records nothing.
MomentLook score(std::string_view quiet_mode = "soft");

// With a host and a reason: the look of the Moment Score's host evaluation (which records the
// sign). Otherwise the look of the window's score, its domain set to the host when one is given.
MomentLook look_host(std::string_view host = {}, std::string_view reason = {},
                     std::string_view quiet_mode = "soft");

}  // namespace kiv::moment
