// Opening a money pause in the pause store: refuses a repeat, merges into an open pause of the
// same story or builds, words and stores a new one. Any thread; the store takes its own lock.
// Not built yet: the pause store's opening, brought by the money pause; meanwhile no pause opens.
#pragma once

#include <optional>
#include <string>

#include "core/moment/moment_score.h"
#include "core/moment/money_pause.h"

namespace kiv::moment {

// The details handed to the pause that the opening and the Check's kit warning read.
struct PauseDetails {
    bool kit_warn = false;  // a scam-kit page: the pause is its warning
    std::string scam_why;   // the kit's reason tags as one text
    std::string link_out;   // the host the kit page sends the person to
};

struct PauseOpenAsk {
    std::string source;  // pc_scan, view_scan, camera_need, dns, clipboard, ...
    std::string domain;
    std::string reason;
    PauseDetails details;
    std::string band = "full";
    std::optional<MomentSnapshot> moment;  // the moment behind the pause, when there is one
    bool require_ritual = true;
};

// The opened pause, or none when the store refused it (a repeat within its window, ...).
std::optional<MoneyPause> create_pause(const PauseOpenAsk& ask);

}  // namespace kiv::moment
