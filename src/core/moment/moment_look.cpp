#include "core/moment/moment_look.h"

namespace kiv::moment {

// Packs what the snapshot already says; the moment subsystem adds its kickers and lines.
Json from_snap(const MomentSnapshot& snapshot) {
    Json look = snapshot.is_object() ? snapshot : Json::object();
    const std::string band = look.value("band", std::string("quiet"));
    look["band"] = band;
    look["score"] = look.value("score", 0);
    look["check"] = band == "hold" || band == "full" || look.value("should_pause", false);
    look["reason"] = look.value("reason", std::string());
    look["kicker"] = "YOU'RE GOOD";
    look["line"] = "You're good.";
    look["fact_line"] = "";
    return look;
}

}  // namespace kiv::moment
