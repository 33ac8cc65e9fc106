// The voice library's named lines. Other subsystems show them as they are and compare returned
// lines against them by value, so a text here is an interface: change one only on purpose.
// Typographic characters (’ … → × · —) are part of the text; everything else uses the straight
// apostrophe.
#pragma once

#include <string_view>

namespace kiv::voice {

// ---- Pause and companion lines ----
inline constexpr std::string_view HOLD_TITLE = "Hang on";
inline constexpr std::string_view HOLD_LINE = "Wait a second. This doesn't look right.";
inline constexpr std::string_view FREE_TITLE = "You're good";
inline constexpr std::string_view FREE_LINE = "Go on. Trackers can't land here.";
inline constexpr std::string_view LOOK_LINE = "That looks a bit off. I'm right here.";
inline constexpr std::string_view CTA_GO = "Go on";
inline constexpr std::string_view KICKER_CHECK = "KIV";
inline constexpr std::string_view SITE_NOT_TRUSTED = "This site is not trusted.";
inline constexpr std::string_view COMPANION = "No rush. I got you.";
inline constexpr std::string_view COMPANION_GOOD = "You're good. Go ahead.";
inline constexpr std::string_view COMPANION_NOT_WATCHING =
    "I'm not covering this PC right now. One tap to fix.";
inline constexpr std::string_view COMPANION_QUIET = "That tracker didn't get through. You're fine.";

// ---- Ask Kiv ----
inline constexpr std::string_view ASK_KIV_CLOSE =
    "This site is not trusted. Go on if you started this.";
inline constexpr std::string_view ASK_KIV_NOTHING = "You're good. Nothing needs you right now.";
inline constexpr std::string_view ASK_KIV_COULD_NOT_SEE_PUBLIC =
    "Kiv tried the public page and didn't get it back.";
inline constexpr std::string_view ASK_KIV_COULD_NOT_SEE_SCREEN =
    "Kiv couldn't read the screen just now.";

// ---- Looking at a link ----
inline constexpr std::string_view LOOKING_TITLE = "Looking";
inline constexpr std::string_view LOOKING_LINE = "I'm looking at the name.";
inline constexpr std::string_view LOOKED_LINE = "I looked at the name. You're good.";
inline constexpr std::string_view LOOK_STEP_NAME = "Looking at the name";
inline constexpr std::string_view LOOK_STEP_SHORT = "Following the short link";
inline constexpr std::string_view LOOK_STEP_TAB = "Not opening your tab";

// ---- How far Kiv looked ----
inline constexpr std::string_view REACH_NAME = "Kiv looked at the name. HTTPS stays locked.";
inline constexpr std::string_view REACH_PUBLIC = "Kiv opened the public page itself. Not your tab.";
inline constexpr std::string_view REACH_COULD_NOT_SEE = "Couldn't get a clear look";
inline constexpr std::string_view REACH_COULD_NOT_SEE_HOW =
    "Kiv tried to open the public page and didn't get it back. That's not a pass.";

// ---- Links that are not links, fog and short links ----
inline constexpr std::string_view ACTUAL_LINKS_LINE = "That doesn't look like a website.";
// The sample sits under .example, a name reserved for documentation, so it never names a real
// site.
inline constexpr std::string_view ACTUAL_LINKS_PLAIN =
    "Paste a full link, like https://shop.example/checkout. Kiv can't check a scrap of letters.";
inline constexpr std::string_view FOG_NEXT_LINE =
    "If you have the full link, paste it. If someone is rushing you, hang on.";
inline constexpr std::string_view SHORT_HIDE_LINE =
    "This short link hides where you'll land. Paste the full link, or Go on.";
inline constexpr std::string_view SHORT_PASTE_HINT =
    "Paste the full short link so Kiv can Check the land.";

// ---- Camera, mic and location ----
inline constexpr std::string_view SENSORS_HARD_LINE =
    "I turned camera, mic, and location off for this site. Hang on.";
inline constexpr std::string_view SENSORS_EAVES_LINE =
    "This site wanted your camera or mic. That can listen in, so I turned it off.";
inline constexpr std::string_view SENSORS_DRAIN_LINE =
    "This tab is lagging your PC with camera/mic on. I turned them off.";
inline constexpr std::string_view DEVICE_FACT_QUIET =
    "I only step in when camera or mic is actually on.";
inline constexpr std::string_view DEVICE_FACT_CALL = "Meet and Zoom stay on.";

// ---- Moment cards ----
inline constexpr std::string_view MOMENT_FACT_QUIET =
    "I only step in when a link or pay page looks rushed.";
inline constexpr std::string_view MOMENT_FACT_STACK =
    "Kiv stacks what happened in the last few minutes. Not one beep.";
inline constexpr std::string_view SORRY_TITLE = "Hang on";
inline constexpr std::string_view GLAD_LINE = "You're okay. I got you.";

// ---- First run, limits and coming back ----
inline constexpr std::string_view FIRST_RUN =
    "Hey. I'm Kiv. You can go. I'll tap you if a rush looks fake.";
inline constexpr std::string_view FIRST_RUN_HINT = "That's it. You can go.";
inline constexpr std::string_view FIRST_RUN_LIMIT =
    "HTTPS stays locked. Kiv cannot cancel a bank or hear a phone call. A real site name in the "
    "address bar does not prove the next page is safe. Kiv reads the link, not your logged-in "
    "tab.";
inline constexpr std::string_view DECOY_LIMIT =
    "Kiv read the link address, not your logged-in tab. A trusted name in the link does not "
    "vouch for where it sends you.";
inline constexpr std::string_view WELCOME_BACK = "Welcome home. I kept an eye out.";

// ---- The sealed event list ----
inline constexpr std::string_view SEAL_LIMIT =
    "Sealed on this PC. Someone using this Windows account could still re-seal it. Kiv is not "
    "antivirus.";

// ---- Mood words behind the tray title ----
inline constexpr std::string_view MOOD_WITH = "with_you";
inline constexpr std::string_view MOOD_HOLD = "hold";
inline constexpr std::string_view MOOD_SORRY = "sorry";
inline constexpr std::string_view MOOD_GLAD = "glad";

}  // namespace kiv::voice
