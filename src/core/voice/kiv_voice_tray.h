// The voice library's tray and inbox words: the mood behind the tray title, the title itself,
// the inbox kickers, the repeat suffix and the welcome-back line. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/voice/kiv_voice_lines.h"

namespace kiv::voice {

struct MoodFacts {
    bool money_pending = false;
    int malware_recent = 0;
    int held_recent = 0;
};

// One of MOOD_HOLD, MOOD_SORRY, MOOD_GLAD, MOOD_WITH.
std::string mood(const MoodFacts& facts);

// The tray tooltip: "Kiv" + suffix + the mood's words, or "Kiv isn't watching".
std::string tray_title(std::string_view mood, std::string_view suffix = {}, bool watching = true);

// The inbox kicker for an alert kind (note, check, quiet, unsafe, device, look), in capitals.
std::string alert_kicker(std::string_view kind);

// " ×n" for a thing caught n times, empty for once or never.
std::string catch_times(long long n = 0);

struct AwayCounts {
    int money = 0;
    int malware = 0;
    int trackers = 0;
    std::string_view top;  // the name seen most, added when anything happened
};

std::string away_line(const AwayCounts& counts);

}  // namespace kiv::voice
