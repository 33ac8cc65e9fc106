// What the tray makes of the hold feed: its state word, its hover title, the pending hold its
// menu and title lead with, and the label of the menu's default item. Pure functions over the
// feed's JSON as GET /api/hold/feed serves it (pending rows first); any thread.
#pragma once

#include <optional>
#include <string>

#include "common/json.h"

namespace kiv::act {

// How long the last block the person was told about shapes the title and default item.
inline constexpr double VISIBLE_STOP_FRESH_SECONDS = 600.0;
inline constexpr std::string_view TRAY_START_TITLE = "Kiv, you're good";

struct VisibleStop {
    std::string host;
    double at = 0.0;  // Unix seconds
};

// At most VISIBLE_STOP_FRESH_SECONDS old, and naming a host.
bool fresh(const VisibleStop& stop, double now);

// The feed the tray shows when the API gives nothing usable: `blind`, "Kiv isn't watching".
Json offline_feed();

// The feed's `pulse` when it is a record, else an empty record.
Json pulse_of(const Json& feed);
// `pulse.state`, or "clear" when missing or empty.
std::string state_of(const Json& feed);

// The first pending item; with `money_only`, the first whose class is "money" or unset.
std::optional<Json> pending_item(const Json& feed, bool money_only);

// The hover title, first rule that applies: the pending money hold, a fresh visible stop, the
// pulse's own titles, "Kiv".
std::string title_of(const Json& feed, const VisibleStop& stop, double now);

// The first money hold (or any hold with an id) of a GET /api/check/pending answer.
std::optional<Json> pending_from_list(const Json& answer);

// The default menu item's label for that pending hold and visible stop.
std::string default_label(const std::optional<Json>& pending, const VisibleStop& stop, double now);

}  // namespace kiv::act
