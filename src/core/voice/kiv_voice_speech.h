// The voice library's labels: the quiet modes' names and the decision and button labels of the
// surfaces. Constants and pure functions; any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"

namespace kiv::voice {

// One quiet mode's text.
struct ModeText {
    std::string_view mode;  // soft, normal or strict
    std::string_view text;
};

// Each table lists soft, normal and strict in that order; soft is the default.
inline constexpr std::array<ModeText, 3> MODE_LABELS{{
    {"soft", "Stay safe"},
    {"normal", "Balanced"},
    {"strict", "Hardcore"},
}};
inline constexpr std::array<ModeText, 3> MODE_DETAILS{{
    {"soft", "Only when it stacks."},
    {"normal", "A bit more tapping."},
    {"strict", "More Hang on."},
}};
inline constexpr std::array<ModeText, 3> MODE_TIPS{{
    {"soft", "Kiv stays quiet on this PC. It only taps you when a few warning signs stack."},
    {"normal", "Kiv taps a bit sooner when a rush looks fake, still soft by default."},
    {"strict", "Kiv hangs on more often so you get a clear pause before you go."},
}};

// Decision and button labels, offered to the surfaces.
inline constexpr std::string_view DECISION_HANG_ON = "Hang on";
inline constexpr std::string_view DECISION_KEEP_SAFE = "Keep me safe";
inline constexpr std::string_view DECISION_GO_ON = "Go on";
inline constexpr std::string_view DECISION_ASK_KIV = "Ask Kiv";
inline constexpr std::string_view DECISION_YOURE_GOOD = "You're good";
inline constexpr std::string_view DECISION_COULDNT_SEE = "Couldn't see";
inline constexpr std::string_view KICKER_KIV = "KIV";
inline constexpr std::string_view EASE_LET_LOAD = "Let this load";
inline constexpr std::string_view EASE_STILL_STUCK = "Still stuck?";
inline constexpr std::string_view EASE_ALWAYS = "Always let this load";
inline constexpr std::string_view LOOK_QUICK = "Quick look";
inline constexpr std::string_view LOOK_CLOSER = "Closer look";
inline constexpr std::string_view EDGE_SIDE_NOTE = "Side note";
inline constexpr std::string_view REWARDS_LOOKS = "Looks";
inline constexpr std::string_view STARVE_KEPT_QUIET = "Blocked";

// One quiet mode as the hold controls offer it.
struct ModeChoice {
    std::string id;  // the mode word
    std::string label;
    std::string detail;
    std::string tip;

    Json to_json() const {
        return Json{{"id", id}, {"label", label}, {"detail", detail}, {"tip", tip}};
    }
};

// The mode word is trimmed and lower-cased (ASCII); an empty or unknown word reads as soft.
std::string mode_label(std::string_view mode);
std::string mode_detail(std::string_view mode);
std::string mode_tip(std::string_view mode);

// soft, normal and strict, in that order.
std::vector<ModeChoice> mode_choices();

}  // namespace kiv::voice
