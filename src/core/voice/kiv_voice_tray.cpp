// The tray's mood and title, the inbox kickers, the repeat suffix and the welcome-back line.
#include "core/voice/kiv_voice_tray.h"

#include <array>

#include "common/text.h"
#include "core/voice/kiv_voice_text.h"

namespace kiv::voice {
namespace {

struct Kicker {
    std::string_view kind;
    std::string_view word;
};

// Kinds must be lower case, because alert_kicker lowers its input before comparing. Keep the size
// equal to the number of rows: a larger one would leave a blank row, which an empty kind would
// then match.
constexpr std::array<Kicker, 6> ALERT_KICKERS{{
    {"note", "FROM KIV"},
    {"check", KICKER_CHECK},
    {"quiet", "QUIET"},
    {"unsafe", "YOU'RE OKAY"},
    {"device", "DEVICE"},
    {"look", "QUICK LOOK"},
}};

}  // namespace

// The order of the tests is the ranking. With malware_recent 2 and held_recent 5 the mood is
// MOOD_SORRY, and pending money outranks both.
std::string mood(const MoodFacts& facts) {
    if (facts.money_pending) return std::string(MOOD_HOLD);
    if (facts.malware_recent != 0) return std::string(MOOD_SORRY);
    if (facts.held_recent != 0) return std::string(MOOD_GLAD);
    return std::string(MOOD_WITH);
}

// The suffix is joined straight after "Kiv", so it must bring its own leading space. A mood that
// is not one of the three tested reads "You're good".
std::string tray_title(std::string_view mood, std::string_view suffix, bool watching) {
    if (!watching) return "Kiv isn't watching";
    std::string_view words = ". You're good";
    if (mood == MOOD_HOLD) {
        words = ". Hang on";
    } else if (mood == MOOD_SORRY || mood == MOOD_GLAD) {
        words = ". You're okay";
    }
    return voice_text::cat({"Kiv", suffix, words});
}

std::string alert_kicker(std::string_view kind) {
    const std::string word = to_lower_ascii(kind);
    for (const auto& row : ALERT_KICKERS) {
        if (row.kind == word) return std::string(row.word);
    }
    return "NOTE";
}

std::string catch_times(long long n) {
    if (n <= 1) return {};
    return " ×" + std::to_string(n);
}

// Only the gravest kind is told: malware 1 with trackers 40 gives the malware line alone.
std::string away_line(const AwayCounts& counts) {
    std::string line;
    if (counts.malware != 0) {
        line = "Something tried while you were out. Kiv blocked it. You're okay. Welcome home.";
    } else if (counts.money != 0) {
        line = "I held something while you were out. I got you.";
    } else if (counts.trackers != 0) {
        line = "I stopped trackers while you were out. Welcome home.";
    } else {
        // Returns at once, so `top` is left out when nothing was counted.
        return std::string(WELCOME_BACK);
    }
    if (!counts.top.empty()) line += voice_text::cat({" Mostly ", counts.top, "."});
    return line;
}

}  // namespace kiv::voice
