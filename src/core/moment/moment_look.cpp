/*
 * Packs a score snapshot into a look, deriving the decision from the band alone.
 */
#include "core/moment/moment_look.h"

namespace kiv::moment {

MomentLook from_snap(const MomentSnapshot& snapshot) {
    MomentLook look;
    look.tissue = "moment";
    look.band = snapshot.band.empty() ? "quiet" : snapshot.band;
    // One test feeds `decision`, `check` and `walk`, so they cannot disagree: "full" gives check,
    // while "whisper" or an empty band, read as "quiet", gives walk.
    const bool check = look.band == "hold" || look.band == "full";
    look.decision = check ? "check" : "walk";
    look.check = check;
    look.walk = !check;
    look.score = snapshot.score;
    look.mode = snapshot.mode;
    look.thresholds = snapshot.thresholds;
    look.unwanted_land = snapshot.unwanted_land;
    look.reason = snapshot.reason.value_or("");
    look.domain = snapshot.domain.value_or("");
    look.kicker = "YOU'RE GOOD";
    look.line = "You're good.";
    look.snapshot = snapshot;
    return look;
}

}  // namespace kiv::moment
