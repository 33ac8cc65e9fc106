// The moment look: a Moment Score snapshot packed for the body record and the Check views.
// Pure; any thread.
// Not built yet: the moment look's voice lines and feature rows, brought by the moment subsystem.
#pragma once

#include <string>
#include <vector>

#include "core/moment/moment_score.h"
#include "core/tissue/pipeline.h"

namespace kiv::moment {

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
};

// Until the voice lines are built, the calm kicker and line with an empty fact line.
MomentLook from_snap(const MomentSnapshot& snapshot);

}  // namespace kiv::moment
