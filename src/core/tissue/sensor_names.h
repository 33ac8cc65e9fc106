// How a sensor record names its apps and words its rows: the display name of a consent-store
// entry, whether it is a browser, a game or an app, the times Windows wrote, and the sentence of
// each row. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace kiv::tissue {

// Executable name to display name, in the order the browser tests try them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> BROWSER_HINTS = {{
    {"chrome.exe", "Chrome"},
    {"msedge.exe", "Microsoft Edge"},
    {"firefox.exe", "Firefox"},
    {"brave.exe", "Brave"},
    {"opera.exe", "Opera"},
    {"vivaldi.exe", "Vivaldi"},
    {"iexplore.exe", "Internet Explorer"},
    {"arc.exe", "Arc"},
    {"safari.exe", "Safari"},
}};

// Lower-case fragments that mark a game anywhere in an entry's id or name.
inline constexpr std::array<std::string_view, 14> GAME_HINTS = {
    "steam",     "epicgames", "gog",      "origin",   "uplay",           "battle.net", "riot",
    "minecraft", "roblox",    "fortnite", "valorant", "leagueoflegends", "unity",      "unreal"};

// The entry's last "#" part, else the part before its first "!", else the trimmed id.
std::string raw_leaf(std::string_view id);

// The display name of a consent-store entry id; never empty.
std::string friendly_app_name(std::string_view id);

// "browser", "game" or "app" (plain substring tests over the id and the name).
std::string classify_actor(std::string_view id, std::string_view name);

// A FILETIME (100 ns ticks since 1601) as Unix seconds; none for a missing or non-positive one.
std::optional<double> filetime_to_unix(std::optional<std::int64_t> filetime);

// The sentence of one row, for the record's label (camera, microphone, screen, location).
std::string actor_plain(std::string_view name, std::string_view label, bool in_use,
                        std::string_view actor);
// The sentence of a browser row that names the site the person was on; with no site, the
// sentence of actor_plain.
std::string plain_with_site(std::string_view name, std::string_view label, bool in_use,
                            std::string_view actor, std::string_view site);

// Whether a location entry's app is running, from the lower-case executable names running now.
bool location_actor_alive(std::string_view id, std::string_view name,
                          const std::set<std::string>& running);

}  // namespace kiv::tissue
