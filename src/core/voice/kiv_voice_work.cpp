// The work panel's and the pulse's summary lines: stopped trackers, holds, unsafe stops.
#include <algorithm>
#include <vector>

#include "common/text.h"
#include "core/voice/kiv_voice.h"
#include "core/voice/kiv_voice_text.h"

namespace kiv::voice {

using voice_text::cat;

// Labels that differ only in case count as one, and the first spelling met is the one shown. Two
// labels are both named; from three on, two are named and the rest counted, so labels A, a, B, C,
// D give "Stopped A, B, and 2 more".
std::string work_named_quiet(std::span<const NamedTracker> named) {
    std::vector<std::string> labels;
    std::vector<std::string> seen;  // lower case
    for (const auto& row : named) {
        std::string label = quiet_label(row.who, row.domain);
        // The key is taken before the label is moved into the list.
        std::string key = to_lower_ascii(label);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(std::move(key));
        labels.push_back(std::move(label));
    }
    switch (labels.size()) {
        case 0:
            return work_quiet_watching();
        case 1:
            return "Stopped " + labels[0];
        case 2:
            return cat({"Stopped ", labels[0], " and ", labels[1]});
        default:
            return cat({"Stopped ", labels[0], ", ", labels[1], ", and ",
                        std::to_string(labels.size() - 2), " more"});
    }
}

std::string why_daily() { return "You can live your day. A rush can't walk you from this PC."; }

std::string work_quiet() { return "You're good. Keep going."; }

std::string work_quiet_watching() { return "Blocking is on. No trackers yet"; }

std::string work_quiet_clears() { return "Stopped trackers on this PC"; }

std::string trust_story() {
    return "You can go. HTTPS can stay locked. I watch the rush on this PC. Trackers stay off this "
           "PC, and I ask sites not to sell or share. If a pasted login code, lookalike name, or "
           "someone else on this PC looks fake, I'll tap you once.";
}

std::string session_free() { return "You're good. Keep going."; }

std::string still_here() { return "I'm still here. Kiv's in the tray."; }

// Zero and negative counts also read as "once". From 2 to 5 the number is told; from 6 on the line
// drops it.
std::string work_held(long long n) {
    if (n <= 1) return "Hung on once when a link looked fake";
    if (n <= 5) return cat({"Hung on ", std::to_string(n), " times when links looked fake"});
    return "Hung on when links looked fake";
}

// The count is printed as given, so 0 reads "0 times"; unlike work_held, there is no floor and no
// upper cut-off.
std::string work_unsafe(long long n) {
    return cat(
        {"Stopped something unsafe on this PC ", std::to_string(n), n == 1 ? " time" : " times"});
}

}  // namespace kiv::voice
