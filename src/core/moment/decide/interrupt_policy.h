// The interrupt policy: how loud an item may be (out of sight, listed in the feed, a desktop
// toast, or an ask to act), and the toast contract the desktop notifier obeys before every
// toast: which categories may toast at all (deny wins) and how long one toast of a category
// silences the next with the same key. Pure and stateless; any thread.
// Every text argument may be empty, which stands for "none".
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kiv::moment {

inline constexpr std::string_view SURFACE_SILENT = "silent";
inline constexpr std::string_view SURFACE_LOG = "log";  // listed in the feed only
inline constexpr std::string_view SURFACE_TOAST = "toast";
inline constexpr std::string_view SURFACE_ASK = "ask";  // the person is asked to act

inline constexpr std::array<std::string_view, 8> TOAST_ALLOW = {
    "info", "site", "miner", "money", "stuck", "sensor", "malware", "visible"};
// Never toast, even when also allowed. A category in neither set does not toast either.
inline constexpr std::array<std::string_view, 7> TOAST_DENY = {
    "ad", "ads", "custom", "anomaly", "tracker", "dns_block", "proxy_block"};

struct CategoryCooldown {
    std::string_view category;
    int seconds;  // between two toasts with the same key
};
inline constexpr std::array<CategoryCooldown, 10> CATEGORY_COOLDOWN = {{
    {"malware", 90},
    {"miner", 90},
    {"anomaly", 300},
    {"money", 45},
    {"sensor", 120},
    {"site", 90},
    {"info", 180},
    {"stuck", 120},
    {"visible", 120},
    {"tracker", 99999},
}};
// The cooldown of a category missing from the table, unless the caller gives its own.
inline constexpr int DEFAULT_COOLDOWN_SECONDS = 300;

// The category trimmed and lower-cased; "info" when nothing is left.
std::string normalize_category(std::string_view category);

// False for a denied category, else whether the category is allowed (after normalising).
bool can_toast(std::string_view category);

// The table's cooldown of the normalised category, else `fallback`.
int cooldown_seconds(std::string_view category, int fallback = DEFAULT_COOLDOWN_SECONDS);

// The surface of an item of a hold class and category in a quiet mode ("soft" when empty):
// one of SURFACE_LOG, SURFACE_TOAST or SURFACE_ASK.
std::string_view surface_for(std::string_view hold_class, std::string_view category,
                             std::string_view mode = {});

}  // namespace kiv::moment
