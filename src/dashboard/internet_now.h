// The status board of what this PC is doing now: whether Kiv covers it, the pending Kiv Check,
// what was stopped today, who calls out and loads the PC, sensors in use, updates, the privacy
// stance, repair steps and the fixed honest limits. Every section is read at the call from the
// part that owns it; a section whose read fails gives its own empty form and the rest of the
// board still answers. A status read never acts: nothing here scans, covers, opens a Check or
// sends a notice. The reads block (the PC's process and sensor tables, the event store), so
// build it off the API's handler threads. Any thread; no state.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "core/act/ask_kiv/ask_compose.h"
#include "core/act/ask_kiv/hold_facts.h"
#include "core/act/while_away.h"
#include "core/moment/pause/money_pause.h"
#include "core/persist/event_store.h"
#include "core/sense/pc/connection_scan.h"
#include "core/sense/pc/cover_view.h"
#include "core/sense/pc/pc_update.h"
#include "core/tissue/device_privacy.h"
#include "core/trackers/feed/live_feed.h"
#include "core/trackers/protection/defender_coexist.h"
#include "core/trackers/protection/kiv_health.h"

namespace kiv::dashboard::internet_now {

enum class Mode { summary, full };

inline constexpr std::string_view TRUST_LINE =
    "This PC stays yours. Not companies, not governments, not hackers.";

// What the board reads; default_sources gives the program's.
struct BoardSources {
    std::function<std::vector<moment::MoneyPause>()> pending;  // newest first
    std::function<long long()> quiet_today;                    // trackers stopped since midnight
    std::function<trackers::ExtendedHealth()> health;
    std::function<bool()> coverage;
    std::function<trackers::DefenderStatus()> defender;
    std::function<act::ask_kiv::HoldFacts(const moment::MoneyPause&)> hold_facts;
    std::function<std::vector<std::string>()> never_starve;
    std::function<std::vector<act::FixableBlock>()> fixable;  // the newest 6
    std::function<sense::CoverView()> cover;
    std::function<std::vector<sense::FeederRow>()> feeders;         // the last scan's, no new scan
    std::function<std::vector<trackers::LiveCutItem>()> live_cuts;  // the newest 8
    std::function<std::vector<std::string>()> remote_tools;         // running, by program name
    std::function<tissue::DeviceStatus()> device_status;
    std::function<sense::PcUpdateView()> update;
    std::function<std::string()> privacy_headline;
};

// The program's sources; `store` (may be null) gives today's count and the recent blocks.
BoardSources default_sources(persist::EventStore* store);

// The board, sections in their served order. In summary mode the long lists are cut short.
Json snapshot(Mode mode, const BoardSources& sources);

// What Ask speaks from: the check and overall sections of a board.
act::ask_kiv::BoardGlance glance_of(const Json& board);

// The time label of a moment on the local clock: "Today · 14:05", "Tue · 14:05" within six days,
// else "03 Jan · 14:05".
std::string time_label(double at, double now);

}  // namespace kiv::dashboard::internet_now
